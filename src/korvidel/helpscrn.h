// The usage screen, and the line in front of it that names a failure.
//
// helpscrn is the name this function has always had in the program.
#pragma once

namespace korvidel {

/// Prints the failure line for `status`, if it has one, and the usage text, then ends the
/// process with `status`.
[[noreturn]] void helpscrn(int status);

}  // namespace korvidel
