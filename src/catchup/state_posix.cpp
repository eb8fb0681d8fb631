#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catchup/state.h"

namespace korvidel::catchup {

state_lock::~state_lock() {
  if (handle_ >= 0) (void)::close(static_cast<int>(handle_));
}

state_lock::result state_lock::take(const char *path) {
  // Close-on-exec: a command that outlives the run (started in the background) must not keep
  // the next run out.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = errno;
    return result::failed;
  }
  handle_ = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return result::held;
  error_ = errno;
  return error_ == EWOULDBLOCK ? result::busy : result::failed;
}

state_read read_state(const char *path, std::span<char> into, std::size_t &size, int &error) {
  size = 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return errno == ENOENT ? state_read::missing : state_read::failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    (void)::close(fd);
    return state_read::failed;
  }
  while (size < into.size()) {
    const ssize_t n = ::read(fd, into.data() + size, into.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      (void)::close(fd);
      return state_read::failed;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  (void)::close(fd);
  return state_read::found;
}

namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The directory of `path`, so that the rename itself reaches the disk.
void flush_directory(const char *path) {
  const char *slash = std::strrchr(path, '/');
  std::array<char, 4096> dir{'.'};
  if (slash != nullptr) {
    const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (n >= dir.size()) return;
    std::memcpy(dir.data(), path, n);
    dir[n] = '\0';
  }
  const int fd = ::open(dir.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

}  // namespace

bool write_state(const char *path, const char *temporary, std::string_view text, int &error) {
  // Only the holder of the lock writes, so the temporary file's fixed name is its alone; one
  // that a killed run left behind is overwritten.
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  if (!written) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && written) {
    error = errno;
    (void)::unlink(temporary);
    return false;
  }
  if (!written || std::rename(temporary, path) != 0) {
    if (written) error = errno;
    (void)::unlink(temporary);
    return false;
  }
  flush_directory(path);
  return true;
}

}  // namespace korvidel::catchup
