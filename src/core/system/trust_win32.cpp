// Windows keeps no owner or permission bits that the rule could be held to; what it has
// instead, access control lists, is left to the user, and a file under the user's own profile
// is the user's alone by default.
#include <cstdlib>

#include "core/trust.h"

namespace korvidel {

std::optional<access_facts> access_of_path(const char *) { return std::nullopt; }

std::optional<access_facts> access_of_descriptor(int) { return std::nullopt; }

bool real_path(const char *path, std::span<char> into) {
  return _fullpath(into.data(), path, into.size()) != nullptr;
}

}  // namespace korvidel
