// The reading rules of a command file applied one byte at a time, as plainly as they can be
// written: what the line reader, which looks at many bytes at once, must yield. The reader's
// unit tests and its fuzzer both hold it against this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/reader.h"
#include "core/test_source.h"

namespace korvidel::test {

struct reference_line {
  std::string text;
  bool cut = false;
  bool operator==(const reference_line &o) const { return text == o.text && cut == o.cut; }
};

struct reference_reading {
  std::vector<reference_line> lines;
  read_status last = read_status::end;
};

// The rules, one byte at a time: carriage returns vanish, a line feed ends a line, Ctrl-Z ends
// the file, a line holds 255 characters, and of a longer line only the first 255 count while
// the rest, through its line feed, is dropped. A fault ends the reading, and a line it cuts
// short (or whose end it hides) is lost.
inline reference_reading reference_read(std::string_view file, std::size_t error_at) {
  const bool faulted = error_at != no_error;
  const std::string_view before_fault = file.substr(0, faulted ? error_at : file.size());
  enum class phase { filling, full, dropping };

  reference_reading out;
  std::string line;
  phase at = phase::filling;
  bool ctrl_z_seen = false;
  for (const char c : before_fault) {
    if (c == ctrl_z) {
      ctrl_z_seen = true;
      break;
    }
    if (c == '\r') continue;
    switch (at) {
      case phase::filling:
        line += c;
        if (c == '\n') {
          out.lines.push_back({line, false});
          line.clear();
        } else if (line.size() == max_line_read) {
          at = phase::full;
        }
        break;
      case phase::full:
        if (c == '\n') {
          out.lines.push_back({line, false});
          line.clear();
          at = phase::filling;
        } else {
          at = phase::dropping;
        }
        break;
      case phase::dropping:
        if (c == '\n') {
          out.lines.push_back({line, true});
          line.clear();
          at = phase::filling;
        }
        break;
    }
  }
  if (faulted && !ctrl_z_seen) {
    out.last = read_status::error;
  } else if (!line.empty()) {
    out.lines.push_back({line, at == phase::dropping});
  }
  return out;
}

}  // namespace korvidel::test
