// What the bytes of a command file show that korvidel's reading of it hides: the reader's own
// facts (core/reader.h), under the names lint gives them.
#pragma once

#include "core/reader.h"

namespace korvidel::check {

using raw_line = line_facts;
using raw_file = file_facts;

}  // namespace korvidel::check
