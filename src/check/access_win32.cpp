// Windows keeps no owner or permission bits that the checks of who may change the file could
// read; what it has instead, access control lists, is left to the user. Only whether the file is
// a regular one is asked here, so that the access checks see the same file as on POSIX.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "access.h"

namespace korvidel::check {

path_syntax native_path_syntax() { return path_syntax::windows; }

file_access access_of(const char *path) {
  // No access rights asked: the handle serves queries only, and a file that is open elsewhere
  // without sharing still answers. Without FILE_FLAG_BACKUP_SEMANTICS a directory does not
  // open, and a symbolic link is followed as stat follows it.
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  // A device such as NUL or CON opens too, but is no file on a disk.
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &info) != 0 &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  file_access access{};
  access.regular = regular;
  return access;
}

}  // namespace korvidel::check
