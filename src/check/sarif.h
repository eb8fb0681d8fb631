// korvidel-check's findings as SARIF 2.1.0 (--format=sarif), for code scanning and editors:
// one result for each finding, written as it is found.
#pragma once

#include <string>
#include <string_view>

#include "finding.h"
#include "output.h"

namespace korvidel::check {

/// The file name as a relative or absolute URI reference: every byte but the unreserved ones
/// and '/' percent-encoded.
std::string uri_of(std::string_view file_name);

class sarif_report {
 public:
  explicit sarif_report(output &out) : out_(out) {}
  /// The log up to its results: the tool with every rule.
  void begin(std::string_view file_name, std::string_view tool_version);
  void add(const finding &f);
  void end();

 private:
  output &out_;
  std::string uri_;
  bool first_ = true;
};

}  // namespace korvidel::check
