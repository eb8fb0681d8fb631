// Runs a built program on small files at a fixed instant and collects its whole standard output,
// its error output and how it ended; shared by the end-to-end tests of every program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

// 2026-12-25 12:00:00 UTC.
inline constexpr long christmas_noon_utc = 1798200000;

inline std::string escaped(const std::string &s) {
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

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  bool core_dumped = false;
  bool timed_out = false;
};

struct run_options {
  std::vector<std::string> args;
  long instant = christmas_noon_utc;
  // When set, libfaketime's setting instead of `instant` (an offset such as "+1000000s").
  std::string faketime;
  // Without libfaketime: the real clock. libfaketime opens a descriptor of its own at start,
  // which takes the place of any of 0, 1 or 2 that was closed.
  bool real_clock = false;
  std::string tz = "UTC0";
  std::string input;  // standard input
  // Standard input stays open after `input` until the program ends, as a terminal or a slow
  // writer would leave it.
  bool keep_input_open = false;
  // Preloaded after libfaketime.
  std::vector<std::string> preload;
  std::vector<std::string> extra_env;
  // Standard output goes to a terminal (a pseudo-terminal in raw mode) instead of a pipe, or
  // to the file at `stdout_path` (opened for writing), or nowhere: closed.
  bool stdout_terminal = false;
  std::string stdout_path;
  bool stdout_closed = false;
  // Standard output is a pipe whose reading end is closed before the program starts.
  bool stdout_unread = false;
  // The working directory; the test's own when empty.
  std::string cwd;
  // A run that takes longer is killed, with the commands it started, and fails.
  std::chrono::seconds timeout{60};
};

inline void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pseudo-terminal as a pair like pipe()'s: [0] the side to read, [1] the program's side. Raw
// mode keeps line feeds as they are written.
inline bool open_terminal(int fds[2]) {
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

inline run_result run_program(const std::string &binary, const run_options &opt) {
  // Input the program leaves unread must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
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
  std::vector<std::string> args = {binary};
  args.insert(args.end(), opt.args.begin(), opt.args.end());

  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) return {};
  if (opt.stdout_terminal ? !open_terminal(out) : pipe(out) != 0) return {};
  if (opt.stdout_unread) {
    close(out[0]);
    out[0] = -1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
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
  close(in[0]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0) << "cannot start " << binary;

  run_result result;
  std::size_t written = 0;
  int to_child = in[1];
  set_nonblocking(to_child);
  if (opt.input.empty() && !opt.keep_input_open) {
    close(to_child);
    to_child = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + opt.timeout;
  bool out_open = out[0] >= 0, err_open = true;
  while (out_open || err_open) {
    const bool more_input = to_child >= 0 && written < opt.input.size();
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {more_input ? to_child : -1, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready = poll(fds, 3, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0) break;
    if (ready == 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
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
    if (more_input && fds[2].revents != 0) {
      const ssize_t n = write(to_child, opt.input.data() + written, opt.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || (written == opt.input.size() && !opt.keep_input_open)) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  if (out[0] >= 0) close(out[0]);
  close(err[0]);

  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
    result.core_dumped = WCOREDUMP(wstatus) != 0;
  }
  EXPECT_FALSE(result.timed_out) << binary << " ran longer than " << opt.timeout.count() << " s";
  return result;
}

class temp_dir {
 public:
  temp_dir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = tmp != nullptr ? tmp : "/tmp";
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

}  // namespace e2e
