#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system.h"

namespace korvidel::check {

namespace {

dir_access access_of_dir(const struct stat &info) {
  return {(info.st_mode & S_IWGRP) != 0, (info.st_mode & S_IWOTH) != 0,
          (info.st_mode & S_ISVTX) != 0};
}

// The directory part of a path as written.
std::string parent_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string user_name(uid_t uid) {
  std::array<char, 4096> buffer{};
  struct passwd entry {};
  struct passwd *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "";
  }
  return found->pw_name;
}

// The directory that holds the file itself, after every symbolic link.
bool stat_real_directory(const char *path, struct stat &info) {
  std::array<char, PATH_MAX> real{};
  return ::realpath(path, real.data()) != nullptr &&
         ::stat(parent_of(real.data()).c_str(), &info) == 0;
}

// The directory that holds `path` when `path` is a symbolic link.
bool stat_link_directory(const char *path, struct stat &info) {
  struct stat link {};
  return ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) &&
         ::stat(parent_of(path).c_str(), &info) == 0;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

file_access access_of(const char *path) {
  struct stat file {};
  if (::stat(path, &file) != 0 || !S_ISREG(file.st_mode)) return {};
  file_access access;
  access.regular = true;
  access.group_writable = (file.st_mode & S_IWGRP) != 0;
  access.world_writable = (file.st_mode & S_IWOTH) != 0;
  if (file.st_uid != ::geteuid() && file.st_uid != 0) {
    access.other_owner = file.st_uid;
    access.other_owner_name = user_name(file.st_uid);
  }
  struct stat directory {};
  const bool directory_known = stat_real_directory(path, directory);
  if (directory_known) access.directory = access_of_dir(directory);
  struct stat link_directory {};
  if (stat_link_directory(path, link_directory) &&
      !(directory_known && same_file(directory, link_directory))) {
    access.link_directory = access_of_dir(link_directory);
  }
  return access;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// korvidel-check starts no process, so the ignored signals are inherited by none.
void survive_unwritable_output() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korvidel::check
