#pragma once

namespace korvidel {

/// Prints the failure line for `status`, if it has one, and the usage text, then ends the
/// process with `status`.
[[noreturn]] void helpscrn(int status);

}  // namespace korvidel
