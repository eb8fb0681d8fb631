#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access.h"
#include "core/trust.h"

namespace korvidel::check {

using korvidel::access_facts;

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

// The facts as the findings name them: the owner's name too, and the path.
dir_access dir_access_of(const access_facts &facts, std::string path) {
  dir_access dir;
  dir.group_writable = facts.group_writable;
  dir.world_writable = facts.world_writable;
  dir.sticky = facts.sticky;
  if (facts.other_owner) {
    dir.other_owner = *facts.other_owner;
    dir.other_owner_name = user_name(static_cast<uid_t>(*facts.other_owner));
  }
  dir.path = std::move(path);
  return dir;
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

path_syntax native_path_syntax() { return path_syntax::posix; }

file_access access_of(const char *path) {
  struct stat file {};
  const std::optional<access_facts> facts = access_of_path(path);
  if (!facts || ::stat(path, &file) != 0 || !S_ISREG(file.st_mode)) return {};
  file_access access;
  access.regular = true;
  access.group_writable = facts->group_writable;
  access.world_writable = facts->world_writable;
  if (facts->other_owner) {
    access.other_owner = *facts->other_owner;
    access.other_owner_name = user_name(static_cast<uid_t>(*facts->other_owner));
  }

  // Every directory from the file's own up to the root, as sudo and ssh look at them: the
  // real path has no symbolic link, ".", ".." nor double slash left.
  std::vector<struct stat> seen;
  std::array<char, PATH_MAX> real{};
  if (real_path(path, real)) {
    // From the directory that holds the file; the root keeps its slash.
    char *const slash = std::strrchr(real.data(), '/');
    if (slash != nullptr) slash[slash == real.data() ? 1 : 0] = '\0';
    for_each_directory_up(real, [&](const char *dir) {
      struct stat info {};
      const std::optional<access_facts> dir_facts = access_of_path(dir);
      if (!dir_facts || ::stat(dir, &info) != 0) return false;
      seen.push_back(info);
      access.directories.push_back(dir_access_of(*dir_facts, dir));
      return true;
    });
  }

  struct stat link {};
  struct stat link_dir {};
  const std::string written_dir = parent_of(path);
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) &&
      ::stat(written_dir.c_str(), &link_dir) == 0) {
    bool known = false;
    for (const struct stat &s : seen) known = known || same_file(s, link_dir);
    const std::optional<access_facts> link_facts = access_of_path(written_dir.c_str());
    if (!known && link_facts) {
      std::array<char, PATH_MAX> named{};
      access.link_directory = dir_access_of(*link_facts, real_path(written_dir.c_str(), named)
                                                             ? std::string(named.data())
                                                             : written_dir);
    }
  }
  return access;
}

}  // namespace korvidel::check
