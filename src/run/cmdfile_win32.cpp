#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <climits>

#include "cmdfile.h"

namespace korvidel {

bool command_file::open(const char *path) {
  // Binary, so that carriage returns and Ctrl-Z reach the reader's own rules untouched; not
  // inherited, so that the commands it lists never hold the file. Windows refuses to open a
  // directory this way.
  fd_ = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ >= 0;
}

long command_file::read(char *into, std::size_t capacity) {
  const auto count = static_cast<unsigned>(std::min<std::size_t>(capacity, INT_MAX));
  const int got = ::_read(fd_, into, count);
  return got < 0 ? -1 : got;
}

bool command_file::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::_close(fd) == 0;
}

}  // namespace korvidel
