// Runs the built korvidel on small command files at a fixed instant and compares its whole
// standard output and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// 2026-12-25 12:00:00 UTC.
constexpr long christmas_noon_utc = 1798200000;

const std::string banner = "\n\nKORVIDEL Version 1.00 - Copyright (C) The KORVIDEL developers\n";
const std::string nothing = "\nNothing to execute.\n";
const std::string closing = "\n\nNormal termination.  Thank-you for using KORVIDEL.\n";
const std::string usage_text =
    "This program is used to execute instructions from a command file on a\n"
    "specified date.  The program checks the date on each line of the command\n"
    "file to see if it is the current date and processes the folling instruction\n"
    "if a match is found.  The program is called as follows:\n"
    "\n"
    "    KORVIDEL <command_file_name>\n"
    "\n"
    "The date MUST be in the format YYYY-MM-DD with the exception that any of\n"
    "the digits may be replaced with a wild card question mark (?).  Commands\n"
    "are limited to 128 characters.\n";

std::string current(const std::string &key) { return "\nCurrent Date: " + key + "\n"; }
std::string executing(const std::string &text) { return "\nExecuting '" + text + "'\n\n"; }
std::string usage(const std::string &failure_line) { return "\n\n" + failure_line + usage_text; }

const std::string open_failed = "Unable to open command file.\n\n";
const std::string close_failed = "Problem closing command file.\n\n";
const std::string command_failed = "Problem encountered during command processing.\n\n";
const std::string read_failed = "Problem reading command file.\n\n";

std::string escaped(const std::string &s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
};

struct run_options {
  std::vector<std::string> args;
  long instant = christmas_noon_utc;
  std::string tz = "UTC0";
  std::string input;  // standard input
  std::vector<std::string> extra_env;
};

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

run_result run_korvidel(const run_options &opt) {
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin", "LC_ALL=C",
      "TZ=" + opt.tz,       "LD_PRELOAD="s + KORVIDEL_FAKETIME_LIB,
      "FAKETIME_FMT=%s",    "FAKETIME=@" + std::to_string(opt.instant),
  };
  env.insert(env.end(), opt.extra_env.begin(), opt.extra_env.end());
  std::vector<std::string> args = {KORVIDEL_BINARY};
  args.insert(args.end(), opt.args.begin(), opt.args.end());

  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  // The test runner may have been started with Ctrl-C ignored; the program must see the
  // terminal's defaults.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, KORVIDEL_BINARY, &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0) << "cannot start " << KORVIDEL_BINARY;

  run_result result;
  std::size_t written = 0;
  int to_child = in[1];
  set_nonblocking(to_child);
  if (opt.input.empty()) {
    close(to_child);
    to_child = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {to_child, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) break;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(to_child, opt.input.data() + written, opt.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == opt.input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  close(out[0]);
  close(err[0]);

  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

class temp_dir {
 public:
  temp_dir() {
    std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    pattern += "/korvidel-e2e-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~temp_dir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  std::string write(const std::string &name, const std::string &bytes) const {
    const std::string file = path_ + "/" + name;
    FILE *f = std::fopen(file.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return file;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

struct e2e_case {
  const char *name;
  std::string file;  // the command file's bytes
  std::string expected;
  int status;
  long instant = christmas_noon_utc;
  std::string tz = "UTC0";
  int signal = 0;
  bool stderr_expected = false;
};

std::string xs(std::size_t n) { return std::string(n, 'x'); }

const std::string today = "2026-12-25";
const std::string start = banner + current(today);

const std::vector<e2e_case> &file_cases() {
  static const std::vector<e2e_case> cases = {
      {"empty file", "", start + nothing + closing, 0},
      {"only comments, empty lines and other dates",
       ";2026-12-25 echo comment\n\n2026-12-24 echo other\n   \n26-12-25 echo short\n"
       " 2026-12-25 echo indented\n2026/12/25 echo slashes\n",
       start + nothing + closing, 0},
      {"every matching line runs in file order, announced first",
       "????-??-?? echo every day\n????-12-25 echo yearly\n????-??-01 echo monthly\n"
       "2026?12?25 echo any separator\n2026-12-25echo no space\n",
       start + executing("echo every day") + "every day\n" + executing("echo yearly") + "yearly\n" +
           executing("echo any separator") + "any separator\n" + executing("echo no space") +
           "no space\n" + closing,
       0},
      {"empty command texts are neither run nor counted", "2026-12-25\n2026-12-25    \r\n",
       start + nothing + closing, 0},
      {"dos text: crlf, a carriage return inside, ctrl-z ends the file",
       "2026-12-25 echo A\r\n2026-12-25 ec\rho B\r\n\x1a"
       "2026-12-25 echo C\r\n",
       start + executing("echo A") + "A\n" + executing("echo B") + "B\n" + closing, 0},
      {"nul ends a line's text", "2026-12-25 echo X\0ABC\n2026-12-25 \0echo no\n"s,
       start + executing("echo X") + "X\n" + closing, 0},
      {"a failed command does not stop the run",
       "2026-12-25 false\n2026-12-25 exit 3\n2026-12-25 echo after\n",
       start + executing("false") + executing("exit 3") + executing("echo after") + "after\n" +
           usage(command_failed),
       4},
      {"a command killed by another signal is a failure",
       "2026-12-25 kill -TERM $$\n2026-12-25 echo after\n",
       start + executing("kill -TERM $$") + executing("echo after") + "after\n" +
           usage(command_failed),
       4},
      {"a command that cannot be started is a failure", "2026-12-25 /nonexistent/command\n",
       start + executing("/nonexistent/command") + usage(command_failed), 4, christmas_noon_utc,
       "UTC0", 0, true},
      {"ctrl-c in a command stops the run", "2026-12-25 kill -INT $$\n2026-12-25 echo after\n",
       start + executing("kill -INT $$"), -1, christmas_noon_utc, "UTC0", SIGINT},
      {"ctrl-\\ in a command stops the run", "2026-12-25 kill -QUIT $$\n2026-12-25 echo after\n",
       start + executing("kill -QUIT $$"), -1, christmas_noon_utc, "UTC0", SIGQUIT},
      {"a line of 255 characters and its line feed is whole",
       "2026-12-25 echo " + xs(239) + "\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + xs(239) + "\n" + executing("echo next") + "next\n" +
           closing,
       0},
      {"an overlong line is announced, refused, and its rest never read",
       "2026-12-25 echo " + xs(239) + "2026-12-25 echo tail\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
           usage(command_failed),
       4},
      {"the tail of an overlong comment is never a line", ";" + xs(254) + "2026-12-25 echo tail\n",
       start + nothing + closing, 0},
      {"the local date decides, not the utc date",
       "2026-12-24 echo utc date\n2026-12-25 echo local date\n",
       start + executing("echo local date") + "local date\n" + closing, 0,
       christmas_noon_utc - 86400, "NZST-12NZDT,M9.5.0,M4.1.0/3"},
      {"a leap day", "????-02-29 echo leap\n2024-03-01 echo no\n",
       banner + current("2024-02-29") + executing("echo leap") + "leap\n" + closing, 0, 1709208000},
  };
  return cases;
}

}  // namespace

TEST(Korvidel, RunsCommandFiles) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const e2e_case &c : file_cases()) {
    run_options opt;
    opt.args = {dir.write("commands.txt", c.file)};
    opt.instant = c.instant;
    opt.tz = c.tz;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.signal, c.signal) << c.name;
    if (!c.stderr_expected) {
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

TEST(Korvidel, ArgumentsAndFilesItCannotUse) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo no\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string expected;
    int status;
  } const cases[] = {
      {"no argument", {}, banner + usage(""), 1},
      {"two arguments", {file, file}, banner + usage(""), 1},
      {"a file that does not exist", {dir.path() + "/missing.txt"}, banner + usage(open_failed), 2},
      {"a directory", {dir.path()}, banner + usage(open_failed), 2},
      {"a file that fails at its first read", {"/proc/self/mem"}, start + usage(read_failed), 5},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = c.args;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(Korvidel, ReadsAPipe) {
  run_options opt;
  opt.args = {"/dev/stdin"};
  opt.input = "2026-12-25 echo from a pipe\r\n";
  const run_result r = run_korvidel(opt);
  EXPECT_EQ(escaped(r.out),
            escaped(start + executing("echo from a pipe") + "from a pipe\n" + closing));
  EXPECT_EQ(r.status, 0);
}
