#include <sys/stat.h>
#include <unistd.h>

#include "system.h"

namespace korvidel::check {

file_access access_of(const char *path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return {};
  return {S_ISREG(info.st_mode), (info.st_mode & S_IWGRP) != 0, (info.st_mode & S_IWOTH) != 0};
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace korvidel::check
