// What korvidel-check asks of the system about its standard output.
#pragma once

namespace korvidel::check {

bool stdout_is_terminal();
/// Lets a write to a pipe nobody reads, or past a limit of file size, fail with its error
/// instead of ending the program by a signal (and, past the limit, leaving a core file).
void survive_unwritable_output();

}  // namespace korvidel::check
