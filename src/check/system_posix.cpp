#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system.h"

namespace korvidel::check {

namespace {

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

// Neither the user who runs the check nor root.
bool other_owner(uid_t uid) { return uid != ::geteuid() && uid != 0; }

dir_access access_of_dir(const struct stat &info, std::string path) {
  dir_access dir;
  dir.group_writable = (info.st_mode & S_IWGRP) != 0;
  dir.world_writable = (info.st_mode & S_IWOTH) != 0;
  dir.sticky = (info.st_mode & S_ISVTX) != 0;
  if (other_owner(info.st_uid)) {
    dir.other_owner = info.st_uid;
    dir.other_owner_name = user_name(info.st_uid);
  }
  dir.path = std::move(path);
  return dir;
}

std::string real_path(const char *path) {
  std::array<char, PATH_MAX> real{};
  return ::realpath(path, real.data()) != nullptr ? std::string(real.data()) : std::string();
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
  if (other_owner(file.st_uid)) {
    access.other_owner = file.st_uid;
    access.other_owner_name = user_name(file.st_uid);
  }

  // Every directory from the file's own up to the root, as sudo and ssh look at them: the
  // real path has no symbolic link, ".", ".." nor double slash left.
  std::vector<struct stat> seen;
  const std::string real = real_path(path);
  if (!real.empty()) {
    for (std::string dir = parent_of(real);; dir = parent_of(dir)) {
      struct stat info {};
      if (::stat(dir.c_str(), &info) != 0) break;
      seen.push_back(info);
      access.directories.push_back(access_of_dir(info, dir));
      if (dir == "/") break;
    }
  }

  struct stat link {};
  struct stat link_dir {};
  const std::string written_dir = parent_of(path);
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) &&
      ::stat(written_dir.c_str(), &link_dir) == 0) {
    bool known = false;
    for (const struct stat &s : seen) known = known || same_file(s, link_dir);
    if (!known) {
      const std::string named = real_path(written_dir.c_str());
      access.link_directory = access_of_dir(link_dir, named.empty() ? written_dir : named);
    }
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
