#include "e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace e2e {

std::string escaped(const std::string &s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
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

void expect_run(const run_result &r, const std::string &out, int status, int signal,
                const std::string &err, const char *name) {
  EXPECT_EQ(escaped(r.out), escaped(out)) << name << ": standard output";
  EXPECT_EQ(r.status, status) << name << ": exit status";
  EXPECT_EQ(r.signal, signal) << name << ": the signal that ended it";
  EXPECT_EQ(escaped(r.err), escaped(err)) << name << ": error output";
}

namespace {

// Step 1: the program's whole environment. Nothing of the test runner's own comes along but
// the sanitizers' settings, so that a run does not depend on who starts the tests.
std::vector<std::string> environment(const run_options &opt) {
  std::vector<std::string> libs;
  if (!opt.real_clock) libs.push_back(KORVIDEL_FAKETIME_LIB);
  libs.insert(libs.end(), opt.preload.begin(), opt.preload.end());
  std::string preload;
  for (const std::string &lib : libs) preload += (preload.empty() ? "" : ":") + lib;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=" + opt.tz};
  if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
  if (!opt.real_clock) {
    env.push_back("FAKETIME_FMT=%s");
    env.push_back("FAKETIME=" +
                  (opt.faketime.empty() ? "@" + std::to_string(opt.instant) : opt.faketime));
  }
  // A sanitizer build reports to the same place the tests were told to. Its allocator must not
  // read the clock: it does so holding a lock, and libfaketime's first call looks up the real
  // clock with an allocation of its own, which then waits for that lock for ever. Whether a
  // program gets there depends on the sizes of its first allocations, so it holds for all.
  std::string asan_options = "allocator_release_to_os_interval_ms=-1";
  if (const char *value = std::getenv("ASAN_OPTIONS")) asan_options += std::string(":") + value;
  env.push_back("ASAN_OPTIONS=" + asan_options);
  for (const char *name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), opt.extra_env.begin(), opt.extra_env.end());
  return env;
}

// The pointers that exec wants, into strings that outlive the call.
std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> result;
  for (auto &s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pseudo-terminal as a pair like pipe()'s: [0] the side to read, [1] the program's side. Raw
// mode keeps line feeds as they are written.
bool open_terminal(int fds[2]) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  fds[0] = master;
  fds[1] = slave;
  return true;
}

// The program's standard input, output and error: [0] of each is the end that reads, [1] the
// end that writes. A closed end is -1.
struct descriptors {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
};

// Step 2: the pipes, or the terminal, that the program's standard descriptors become.
bool open_descriptors(const run_options &opt, descriptors &fds) {
  if (pipe(fds.in) != 0 || pipe(fds.err) != 0) return false;
  if (opt.stdout_terminal ? !open_terminal(fds.out) : pipe(fds.out) != 0) return false;
  if (opt.stdout_unread) {
    close(fds.out[0]);
    fds.out[0] = -1;
  }
  return true;
}

// Step 3: starts the program on its ends of the descriptors, then closes them here, so that
// the program's end is the only writer left. Returns 0 when it cannot be started.
pid_t spawn(const std::string &binary, const run_options &opt, std::vector<std::string> env,
            const descriptors &fds) {
  std::vector<std::string> args = {binary};
  args.insert(args.end(), opt.args.begin(), opt.args.end());
  const std::vector<char *> argv = pointers(args);
  const std::vector<char *> envp = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds.in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fds.out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds.err[1], 2);
  for (const int fd : {fds.in[0], fds.in[1], fds.out[0], fds.out[1], fds.err[0], fds.err[1]}) {
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
  }
  if (!opt.stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, opt.stdout_path.c_str(), O_WRONLY, 0);
  } else if (opt.stdout_closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, opt.cwd.c_str());
  // The test runner may have been started with Ctrl-C ignored; the program must see the
  // terminal's defaults. Its own process group lets a run that hangs be killed whole.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds.in[0]);
  close(fds.out[1]);
  close(fds.err[1]);
  EXPECT_EQ(spawned, 0) << "cannot start " << binary;
  return pid;
}

// Step 4: feeds the program its input and reads its output and error output until it has
// closed both, or until the timeout, when its process group is killed. Closes the test's ends.
void collect(pid_t pid, const run_options &opt, const descriptors &fds, run_result &result) {
  std::size_t written = 0;
  int to_child = fds.in[1];
  set_nonblocking(to_child);
  if (opt.input.empty() && !opt.keep_input_open) {
    close(to_child);
    to_child = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + opt.timeout;
  bool out_open = fds.out[0] >= 0, err_open = true;
  while (out_open || err_open) {
    const bool more_input = to_child >= 0 && written < opt.input.size();
    pollfd polled[3] = {{out_open ? fds.out[0] : -1, POLLIN, 0},
                        {err_open ? fds.err[0] : -1, POLLIN, 0},
                        {more_input ? to_child : -1, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = poll(polled, 3, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0) break;
    if (ready == 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (polled[i].revents == 0) continue;
      const ssize_t n = read(polled[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
    }
    if (more_input && polled[2].revents != 0) {
      const ssize_t n = write(to_child, opt.input.data() + written, opt.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || (written == opt.input.size() && !opt.keep_input_open)) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  if (fds.out[0] >= 0) close(fds.out[0]);
  close(fds.err[0]);
}

// Step 5: how the program ended.
void wait_for(pid_t pid, run_result &result) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
    result.core_dumped = WCOREDUMP(wstatus) != 0;
  }
}

}  // namespace

run_result run_program(const std::string &binary, const run_options &opt) {
  // Input the program leaves unread must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  descriptors fds;
  if (!open_descriptors(opt, fds)) return {};
  const pid_t pid = spawn(binary, opt, environment(opt), fds);
  run_result result;
  collect(pid, opt, fds, result);
  wait_for(pid, result);
  EXPECT_FALSE(result.timed_out) << binary << " ran longer than " << opt.timeout.count() << " s";
  return result;
}

namespace {

std::string replaced(std::string text, const std::string &mark, const std::string &by) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

}  // namespace

std::string with_paths(const std::string &text, const std::string &file, const std::string &dir) {
  return replaced(replaced(text, file_mark, file), dir_mark, dir);
}

namespace {

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fills the FIFO at `path` with `bytes` once the program has opened it, and closes it; gives
// up when it never opens it or stops reading.
std::thread fifo_writer(const std::string &path, const std::string &bytes) {
  return std::thread([path, &bytes] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3000; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(10000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(fd);
  });
}

bool have_terminals() {
  const int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) return false;
  close(probe);
  return true;
}

}  // namespace

void run_case(const e2e_case &c) {
  ASSERT_TRUE(c.run.args.empty()) << "the arguments of a case are its `args`";
  if (c.run.stdout_terminal && !have_terminals()) {
    GTEST_SKIP() << "this machine has no pseudo-terminals";
  }
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/" + c.file_name;
  const auto fill = [&](const std::string &text) { return with_paths(text, path, dir.path()); };
  const auto fill_all = [&](std::vector<std::string> texts) {
    for (std::string &text : texts) text = fill(text);
    return texts;
  };

  const std::string bytes = c.file ? fill(*c.file) : "";
  if (c.file || c.fifo) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    ASSERT_FALSE(error) << path << ": " << error.message();
  }
  if (c.fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  } else if (c.file) {
    dir.write(c.file_name, bytes);
    ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0) << path;
  }
  for (const auto &[name, other] : c.other_files) dir.write(name, fill(other));
  if (c.prepare) {
    c.prepare(dir.path());
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
  }

  run_options opt = c.run;
  opt.args = fill_all(c.args);
  opt.extra_env = fill_all(opt.extra_env);
  opt.input = fill(opt.input);
  opt.stdout_path = fill(opt.stdout_path);
  opt.cwd = fill(opt.cwd);
  std::thread writer;
  if (c.fifo && c.file) writer = fifo_writer(path, bytes);
  const run_result r = run_program(c.binary, opt);
  if (writer.joinable()) writer.join();

  const std::string out = fill(c.out);
  run_result seen = r;
  if (c.out_is_start) seen.out = seen.out.substr(0, out.size());
  expect_run(seen, out, c.signal == 0 ? c.status : -1, c.signal, fill(c.err), c.name.c_str());
  EXPECT_FALSE(r.core_dumped);
  for (const auto &[name, expected] : c.files_after) {
    EXPECT_EQ(escaped(file_bytes(dir.path() + "/" + fill(name))), escaped(fill(expected)))
        << name << " after the run";
  }
}

std::string test_name(const std::string &row) {
  std::string name;
  bool gap = false;
  for (const char ch : row) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += ch;
  }
  return name;
}

TEST_P(E2E, Run) { run_case(GetParam()); }
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);

std::string golden(const std::string &name) {
  const std::string path = std::string(KORVIDEL_GOLDEN_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad() || text.empty()) {
    std::fprintf(stderr, "cannot read the golden text %s\n", path.c_str());
    std::abort();
  }
  const std::string mark = "@PROJECT_VERSION@";
  const std::string version = KORVIDEL_VERSION;
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + version.size())) {
    text.replace(at, mark.size(), version);
  }
  return text;
}

temp_dir::temp_dir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = tmp != nullptr ? tmp : "/tmp";
  pattern += "/korvidel-e2e-XXXXXX";
  path_ = mkdtemp(pattern.data()) ? pattern : "";
  // As the system names it, link-free, so that a program that names a directory by its real
  // path names it as the tests do.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path_, error);
  if (!path_.empty() && !error) path_ = real.string();
}

temp_dir::~temp_dir() {
  if (path_.empty()) return;
  // A directory left behind fails no test, but it is said, so that /tmp does not fill unseen.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), error.message().c_str());
}

std::string temp_dir::write(const std::string &name, const std::string &bytes) const {
  const std::string file = path_ + "/" + name;
  FILE *f = std::fopen(file.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return file;
}

}  // namespace e2e
