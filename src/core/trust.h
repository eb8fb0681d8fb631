// Who besides the caller may change a file or a directory: the rule that korvidel-catchup holds
// its state to and korvidel-check warns of for a command file, as ssh's StrictModes and sudo
// hold their files to it. Only root and the caller may own what is trusted, and nobody else may
// write to it; in a directory that others may write to, the sticky bit keeps them from renaming
// or removing what they do not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace korvidel {

/// What the system tells of a file or directory: the bits that let others write to it, and its
/// owner when that is neither the caller nor root.
struct access_facts {
  bool group_writable = false;
  bool world_writable = false;
  bool sticky = false;
  std::optional<std::uint64_t> other_owner;
};

/// Whether others may write to the file itself (change it in place).
constexpr bool others_may_write(const access_facts &facts) {
  return facts.group_writable || facts.world_writable;
}

/// Whether others may put another file in the place of one the directory holds: rename, remove
/// or create its entries, which the sticky bit allows them only for their own.
constexpr bool others_may_replace(const access_facts &dir) {
  return others_may_write(dir) && !dir.sticky;
}

/// The facts of what `path` names, after every symbolic link; none when the system cannot tell
/// (the path names nothing, or the platform keeps no such bits).
std::optional<access_facts> access_of_path(const char *path);

/// The same of the file open as `fd`.
std::optional<access_facts> access_of_descriptor(int fd);

/// Whether others may change the file or directory itself, or its owner may, who is neither
/// the caller nor root: what a file the caller trusts, or the directory it makes files in, may
/// not allow.
constexpr bool others_may_change(const access_facts &facts) {
  return others_may_write(facts) || facts.other_owner.has_value();
}

/// The real path of `path` (no symbolic link, ".", ".." or double slash left) in `into`, ended
/// by a NUL; false when the system cannot tell it or it does not fit.
bool real_path(const char *path, std::span<char> into);

/// Calls `visit(dir)` for `real_dir`, a real path that the function cuts down in place, and for
/// each directory above it up to the root; ends early when `visit` returns false.
template <class Visit>
void for_each_directory_up(std::span<char> real_dir, Visit &&visit) {
  char *const path = real_dir.data();
  for (;;) {
    if (!visit(static_cast<const char *>(path))) return;
    char *slash = std::strrchr(path, '/');
    if (slash == nullptr) slash = std::strrchr(path, '\\');
    if (slash == nullptr || (slash == path && path[1] == '\0')) return;
    // The root keeps its slash.
    slash[slash == path ? 1 : 0] = '\0';
  }
}

}  // namespace korvidel
