// What korvidel-check asks of the operating system besides reading the file.
#pragma once

#include "access.h"

namespace korvidel::check {

/// Who besides the user may change the file at `path`, as far as the system tells.
file_access access_of(const char *path);
bool stdout_is_terminal();
/// Lets a write to a pipe nobody reads, or past a limit of file size, fail with its error
/// instead of ending the program by a signal (and, past the limit, leaving a core file).
void survive_unwritable_output();

}  // namespace korvidel::check
