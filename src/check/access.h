// Who besides the user may change the command file or a directory on its way, and how the
// system spells its path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "finding.h"

namespace korvidel::check {

/// Who besides the user may change a directory on the way to the command file.
struct dir_access {
  bool group_writable = false;
  bool world_writable = false;
  bool sticky = false;  // then only a file's owner may rename or remove it
  // The owner, when it is neither the user who runs the check nor root.
  std::optional<std::uint64_t> other_owner;
  std::string other_owner_name;  // empty when the system knows no name
  std::string path;              // as the system names it, after every symbolic link
};

/// Who besides the user may change the command file, as far as the system tells; a
/// default-constructed value knows nothing, and all is left so for anything but a regular file.
struct file_access {
  bool regular = false;
  bool group_writable = false;
  bool world_writable = false;
  // The owner, when it is neither the user who runs the check nor root.
  std::optional<std::uint64_t> other_owner;
  std::string other_owner_name;  // empty when the system knows no name
  // The directories from the one that holds the file itself, after every symbolic link, up to
  // the root: whoever may change any of them may put another file in its place.
  std::vector<dir_access> directories;
  // The directory that holds the symbolic link named on the command line, when it is none of
  // `directories`.
  std::optional<dir_access> link_directory;
};

/// Who besides the user may change the file at `path`, as far as the system tells; the rule is
/// core/trust.h's, which korvidel-catchup holds its state to.
file_access access_of(const char *path);

/// How a system spells a path: with '/' alone, or as Windows does, with a backslash and '/'
/// alike, drive letters and UNC names (\\server\share).
enum class path_syntax { posix, windows };
/// This system's.
path_syntax native_path_syntax();

/// Warnings on line 1 about who else may change the file.
std::vector<finding> access_findings(const file_access &access);

}  // namespace korvidel::check
