#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>

#include "catchup/state.h"

namespace korvidel::catchup {

namespace {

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
    default:
      return EIO;
  }
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

state_lock::~state_lock() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

state_lock::result state_lock::take(const char *path) {
  // Not inheritable (the default of CreateFile): the commands do not get the lock's handle.
  const HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = error_number(GetLastError());
    return result::failed;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  OVERLAPPED whole{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole)) {
    return result::held;
  }
  const DWORD code = GetLastError();
  error_ = error_number(code);
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? result::busy : result::failed;
}

state_read read_state(const char *path, std::span<char> into, std::size_t &size, int &error) {
  size = 0;
  const HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = error_number(GetLastError());
    return error == ENOENT ? state_read::missing : state_read::failed;
  }
  while (size < into.size()) {
    DWORD got = 0;
    if (!ReadFile(h, into.data() + size, static_cast<DWORD>(into.size() - size), &got, nullptr)) {
      error = error_number(GetLastError());
      CloseHandle(h);
      return state_read::failed;
    }
    if (got == 0) break;
    size += got;
  }
  CloseHandle(h);
  return state_read::found;
}

bool write_state(const char *path, const char *temporary, std::string_view text, int &error) {
  // Only the holder of the lock writes, so the temporary file's fixed name is its alone.
  const HANDLE h = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = error_number(GetLastError());
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(h);
  if (!ok) error = error_number(GetLastError());
  CloseHandle(h);
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
  if (!ok || !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (ok) error = error_number(GetLastError());
    DeleteFileA(temporary);
    return false;
  }
  return true;
}

}  // namespace korvidel::catchup
