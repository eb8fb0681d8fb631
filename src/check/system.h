// What korvidel-check asks of the operating system besides reading the file.
#pragma once

#include "check.h"

namespace korvidel::check {

/// Who besides the user may change the file at `path`, as far as the system tells.
file_access access_of(const char *path);
bool stdout_is_terminal();

}  // namespace korvidel::check
