// Where korvidel-check writes what it reports.
#pragma once

#include <string_view>

namespace korvidel::check {

/// Where the report goes: standard output, a string in tests, nowhere for the fuzzer.
class output {
 public:
  virtual void write(std::string_view text) = 0;

 protected:
  ~output() = default;
};

}  // namespace korvidel::check
