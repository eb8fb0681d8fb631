#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/cmdfile.h"

namespace korvidel {

bool command_file::open(const char *path) {
  // Close-on-exec keeps the file away from the commands it lists.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error_ = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  regular_ = S_ISREG(info.st_mode);
  // A regular file opened through /dev/stdin has an offset of its own; a pipe has only one
  // stream of bytes, whoever reads it.
  struct stat input {};
  standard_input_ = S_ISFIFO(info.st_mode) && ::fstat(STDIN_FILENO, &input) == 0 &&
                    S_ISFIFO(input.st_mode) && input.st_dev == info.st_dev &&
                    input.st_ino == info.st_ino;
  opened_ = {info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  return true;
}

// A write through any name or descriptor changes the modification time (to the nanosecond
// where the file system keeps it, and a changed size tells the rest); a rename or an unlink
// does not touch the open file at all.
bool command_file::current(version &now) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    error_ = errno;
    return false;
  }
  now = {info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  return true;
}

long command_file::read_raw(std::span<char> into) {
  for (;;) {
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

bool command_file::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0) return true;
  error_ = errno;
  return false;
}

}  // namespace korvidel
