// A preload library for tests only: in the command interpreter ("sh -c ..."), before the
// interpreter runs a line of its own, it prints how the interpreter was started, to standard
// output: the signal lines of /proc/self/status (ignored, blocked, caught, at the exec), the open
// descriptors, the file mode mask, the signal its end is reported by, and the environment. The
// shell's own start-up changes some of these (dash clears the mask and catches SIGCHLD), so
// only here can a test see them as korvidel or system() left them.
//
//   KORVIDEL_START_REPORT=1   turns it on
//
// Every other process the library is loaded into is left alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

std::string file_text(const char *path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool is_interpreter() {
  const std::string cmdline = file_text("/proc/self/cmdline");
  return cmdline.compare(0, 6, std::string("sh\0-c\0", 6)) == 0;
}

__attribute__((constructor)) void report_start() {
  const char *on = std::getenv("KORVIDEL_START_REPORT");
  if (on == nullptr || std::strcmp(on, "1") != 0 || !is_interpreter()) return;

  // Descriptors first, before this library opens any of its own.
  std::string fds = "descriptors:";
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) fds += " " + std::to_string(fd);
  }
  std::string report = "[start of the interpreter]\n";
  const std::string status = file_text("/proc/self/status");
  for (const char *tag : {"SigIgn:", "SigBlk:", "SigCgt:"}) {
    const std::size_t at = status.find(std::string("\n") + tag);
    if (at != std::string::npos) report += status.substr(at + 1, status.find('\n', at + 1) - at);
  }
  report += fds + "\n";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  report += "umask: " + std::to_string(mask) + "\n";
  // Field 38 of /proc/self/stat, the 36th after the parenthesised command name.
  const std::string stat = file_text("/proc/self/stat");
  std::size_t at = stat.rfind(')') + 1;
  for (int field = 4; field <= 38 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at != std::string::npos) {
    report += "exit signal: " + stat.substr(at + 1, stat.find(' ', at + 1) - at - 1) + "\n";
  }
  for (char **variable = environ; *variable != nullptr; ++variable) {
    report += std::string("env: ") + *variable + "\n";
  }
  report += "[end]\n";
  for (std::size_t written = 0; written < report.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, report.data() + written, report.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace
