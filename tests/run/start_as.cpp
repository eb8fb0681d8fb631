// A test helper: starts a program as korvidel's callers may start it, with signals ignored,
// at their defaults or blocked, and descriptors left open; or, with --system, runs a command
// through the C library's system() from such a start, which is the yardstick for how korvidel
// starts its commands.
//
//   korvidel_start_as [SETTING]... -- PROGRAM [ARGUMENT]...
//   korvidel_start_as [SETTING]... --system COMMAND
//
// SETTING: --ignore SIG, --default SIG, --block SIG (SIG as in "INT", "CHLD"), --open-fd N (a
// descriptor N open on /dev/null that a program inherits).

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int signal_number(const char *name) {
  const struct {
    const char *name;
    int number;
  } known[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"PIPE", SIGPIPE},
               {"TERM", SIGTERM}, {"CHLD", SIGCHLD}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
               {"ALRM", SIGALRM}, {"XFSZ", SIGXFSZ}};
  for (const auto &k : known) {
    if (std::strcmp(k.name, name) == 0) return k.number;
  }
  std::fprintf(stderr, "korvidel_start_as: unknown signal %s\n", name);
  std::exit(2);
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: korvidel_start_as [SETTING]... (-- PROGRAM [ARG]... | --system COMMAND)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      if (i + 1 >= argc) usage();
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      execv(argv[i + 1], argv + i + 1);
      std::perror(argv[i + 1]);
      return 127;
    }
    if (i + 1 >= argc) usage();
    const char *value = argv[++i];
    if (arg == "--system") {
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      return std::system(value) == 0 ? 0 : 1;
    }
    if (arg == "--ignore") {
      std::signal(signal_number(value), SIG_IGN);
    } else if (arg == "--default") {
      std::signal(signal_number(value), SIG_DFL);
    } else if (arg == "--block") {
      sigaddset(&blocked, signal_number(value));
    } else if (arg == "--open-fd") {
      const int fd = open("/dev/null", O_RDONLY);
      const int wanted = std::atoi(value);
      if (fd < 0 || dup2(fd, wanted) != wanted) {
        std::perror("korvidel_start_as: /dev/null");
        return 2;
      }
      if (fd != wanted) close(fd);
    } else {
      usage();
    }
  }
  usage();
}
