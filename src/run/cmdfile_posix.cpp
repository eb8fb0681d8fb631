/*
 * Opens, reads and closes the command file through POSIX descriptors, passing its bytes on
 * unchanged.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cmdfile.h"

namespace korvidel {

bool command_file::open(const char *path) {
  // Close-on-exec keeps the file away from the commands it lists.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // A read-only open succeeds on a directory, so the type needs its own check.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

long command_file::read(char *into, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, capacity);
    if (got >= 0) return static_cast<long>(got);
    // A signal before any data arrived is no failure; try again.
    if (errno != EINTR) return -1;
  }
}

bool command_file::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace korvidel
