// Where a command file's bytes are UTF-8, for the forms that must show them as valid UTF-8.
#pragma once

#include "core/escape.h"

namespace korvidel::check {

/// The decoding of the display form (core/escape.h), so that both agree on what is UTF-8.
using korvidel::utf8_length_at;

}  // namespace korvidel::check
