// What korvidel-check finds wrong or surprising in one line.
#pragma once

#include <string>

#include "core/lines.h"

namespace korvidel::check {

enum class severity {
  error,    // korvidel will never run the line as written
  warning,  // the line runs or ran, but may surprise
};

struct finding {
  line_number line = 0;
  severity level = severity::error;
  std::string text;

  bool operator==(const finding &o) const {
    return line == o.line && level == o.level && text == o.text;
  }
};

}  // namespace korvidel::check
