#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/cmdfile.h"

namespace korvidel {

bool command_file::open(const char *path) {
  // Binary, so that carriage returns and Ctrl-Z reach the reader's own rules untouched; not
  // inherited, so that the commands it lists never hold the file. Windows refuses to open a
  // directory this way.
  fd_ = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands out handles as integers
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  regular_ = GetFileType(handle) == FILE_TYPE_DISK && current(opened_);
  return true;
}

// A write through any handle changes the last-write time (in steps of 100 ns), and a changed
// size tells the rest; a rename does not touch the open file.
bool command_file::current(version &now) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands out handles as integers
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) {
    error_ = EIO;
    return false;
  }
  now.size =
      static_cast<long long>(ULARGE_INTEGER{{info.nFileSizeLow, info.nFileSizeHigh}}.QuadPart);
  now.written = static_cast<long long>(
      ULARGE_INTEGER{{info.ftLastWriteTime.dwLowDateTime, info.ftLastWriteTime.dwHighDateTime}}
          .QuadPart);
  now.written_fraction = 0;
  return true;
}

long command_file::read_raw(std::span<char> into) {
  const auto count = static_cast<unsigned>(std::min<std::size_t>(into.size(), INT_MAX));
  const int got = ::_read(fd_, into.data(), count);
  if (got >= 0) return got;
  error_ = errno;
  return -1;
}

bool command_file::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::_close(fd) == 0) return true;
  error_ = errno;
  return false;
}

}  // namespace korvidel
