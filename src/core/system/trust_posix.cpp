#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "core/trust.h"

namespace korvidel {

namespace {

access_facts facts_of(const struct stat &info) {
  access_facts facts;
  facts.group_writable = (info.st_mode & S_IWGRP) != 0;
  facts.world_writable = (info.st_mode & S_IWOTH) != 0;
  facts.sticky = (info.st_mode & S_ISVTX) != 0;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) facts.other_owner = info.st_uid;
  return facts;
}

}  // namespace

std::optional<access_facts> access_of_path(const char *path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return std::nullopt;
  return facts_of(info);
}

std::optional<access_facts> access_of_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return facts_of(info);
}

bool real_path(const char *path, std::span<char> into) {
  std::array<char, PATH_MAX> real{};
  if (::realpath(path, real.data()) == nullptr) return false;
  const std::size_t n = std::strlen(real.data());
  if (n >= into.size()) return false;
  std::memcpy(into.data(), real.data(), n + 1);
  return true;
}

}  // namespace korvidel
