// What the bytes of a command file show that korvidel's reading of it hides.
#pragma once

#include <cstdint>
#include <optional>

#include "core/lines.h"

namespace korvidel::check {

/// What the bytes of one physical line show that korvidel's reading of it hides.
struct raw_line {
  // Characters in front of its line feed, carriage returns not counted; given only for a line
  // longer than one read, 0 for the others.
  std::uint64_t length = 0;
  // The byte of the first NUL, counted from 1 with the carriage returns; 0 for none.
  std::uint64_t nul_column = 0;
  // It ends in a line feed, not at the end of the file or at a Ctrl-Z.
  bool line_feed = false;
  // A carriage return with more of the line behind it.
  bool cr_before_text = false;
};

/// What the bytes of the file show as a whole.
struct raw_file {
  std::optional<line_number> ctrl_z_line;  // the line that holds the first Ctrl-Z
  // Text besides line ends and Ctrl-Z among the bytes read together with that Ctrl-Z; what
  // follows them is never read.
  bool text_behind_ctrl_z = false;
};

}  // namespace korvidel::check
