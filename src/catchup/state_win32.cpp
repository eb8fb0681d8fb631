// The state on Windows: the lock is LockFileEx on STATEFILE.lock, and the state is replaced by
// MoveFileEx with write-through. Windows keeps no owner or permission bits that the checks of
// core/trust.h could read: the state belongs under the user's own profile, whose access
// control lists keep other users out. What is not a regular file on a disk, or is a reparse
// point (a symbolic link or a junction), is refused as on POSIX.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catchup/state.h"

namespace korvidel::catchup {

namespace {

constexpr int temporary_tries = 100;

// The error numbers the diagnostics name, for the few errors of files that matter here.
int error_number(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

void name_path(state_problem &problem, const char *path, const char *suffix = "") {
  (void)std::snprintf(problem.path.data(), problem.path.size(), "%s%s", path, suffix);
}

// A regular file on a disk, not a directory, a device or a reparse point.
bool regular_file(HANDLE h, bool &directory) {
  BY_HANDLE_FILE_INFORMATION info{};
  directory = false;
  if (GetFileType(h) != FILE_TYPE_DISK || GetFileInformationByHandle(h, &info) == 0) return false;
  directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return !directory && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool reparse_point(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

state_store::~state_store() {
  if (lock_ != -1) CloseHandle(as_handle(lock_));
}

state_store::lock_result state_store::lock(const char *path, state_problem &problem) {
  path_ = path;
  name_path(problem, path, ".lock");
  // Not inheritable (the default of CreateFile): the commands do not get the lock's handle.
  // FILE_FLAG_OPEN_REPARSE_POINT: a link under the name is opened itself, to be refused.
  const HANDLE h = CreateFileA(problem.path.data(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    problem.first = "cannot lock ";
    problem.error = error_number(GetLastError());
    return lock_result::failed;
  }
  lock_ = reinterpret_cast<std::intptr_t>(h);
  bool directory = false;
  if (!regular_file(h, directory)) {
    problem.first = "the lock file ";
    problem.after = reparse_point(h) ? " is a symbolic link" : " is not a regular file";
    return lock_result::failed;
  }
  OVERLAPPED whole{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole)) {
    return lock_result::held;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return lock_result::busy;
  problem.first = "cannot lock ";
  problem.error = error_number(code);
  return lock_result::failed;
}

state_store::read_result state_store::read(std::span<char> into, std::size_t &size,
                                           state_problem &problem) {
  size = 0;
  name_path(problem, path_);
  const HANDLE h = CreateFileA(
      path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = error_number(GetLastError());
    if (error == ENOENT) return read_result::missing;
    problem.first = "cannot read the state file ";
    problem.error = error;
    return read_result::unreadable;
  }
  bool directory = false;
  if (!regular_file(h, directory)) {
    const bool link = reparse_point(h);
    CloseHandle(h);
    problem.first = directory && !link ? "cannot read the state file " : "the state file ";
    problem.after = link ? " is a symbolic link, which the catch-up does not follow: name its "
                           "target instead"
                         : (directory ? "" : " is not a regular file");
    problem.error = directory && !link ? EISDIR : 0;
    return read_result::unreadable;
  }
  while (size < into.size()) {
    DWORD got = 0;
    if (!ReadFile(h, into.data() + size, static_cast<DWORD>(into.size() - size), &got, nullptr)) {
      problem.first = "cannot read the state file ";
      problem.error = error_number(GetLastError());
      CloseHandle(h);
      return read_result::unreadable;
    }
    if (got == 0) break;
    size += got;
  }
  CloseHandle(h);
  found_ = true;
  old_size_ = std::min(size, old_.size());
  std::memcpy(old_.data(), into.data(), old_size_);
  return read_result::found;
}

bool state_store::save(std::string_view text, state_problem &problem) {
  problem.first = "cannot save the state file ";
  name_path(problem, path_);
  // A temporary file of its own: CREATE_NEW takes only a name under which nothing stands.
  std::array<char, 4096 + 32> temporary{};
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0;
       h == INVALID_HANDLE_VALUE && code == ERROR_FILE_EXISTS && attempt < temporary_tries;
       ++attempt) {
    (void)std::snprintf(temporary.data(), temporary.size(), "%s.new-%lu-%d", path_,
                        static_cast<unsigned long>(GetCurrentProcessId()), attempt);
    h = CreateFileA(temporary.data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) code = GetLastError();
  }
  if (h == INVALID_HANDLE_VALUE) {
    problem.after = ": making the new state";
    problem.error = error_number(code);
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  if (!ok) {
    problem.after = ": writing the new state";
    problem.error = error_number(GetLastError());
  } else if (written != text.size()) {
    problem.after = ": the system wrote only part of the new state";
    ok = false;
  } else if (!FlushFileBuffers(h)) {
    problem.after = ": flushing the new state to the disk";
    problem.error = error_number(GetLastError());
    ok = false;
  }
  CloseHandle(h);
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
  if (ok &&
      !MoveFileExA(temporary.data(), path_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem.after = ": renaming the new state over it";
    problem.error = error_number(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileA(temporary.data());
  return ok;
}

}  // namespace korvidel::catchup
