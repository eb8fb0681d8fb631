// korvidel-check's findings as SARIF 2.1.0 (--format=sarif), for code scanning and editors:
// one result for each finding, written as it is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "finding.h"
#include "output.h"

namespace korvidel::check {

/// Bytes as the path of a URI: every byte but the unreserved ones and '/' percent-encoded, so
/// that any name, UTF-8 or not, decodes back to its bytes.
std::string uri_of(std::string_view file_name);

/// Where the command file is, as a SARIF artifactLocation names it.
struct artifact_uri {
  std::string uri;
  bool relative = false;  // a relative reference against %SRCROOT%
};
/// An absolute path as a file URI (`file:///srv/f.txt`), with any run of slashes at its start
/// as one, which the system reads alike and which would otherwise name a host; a relative
/// path as a relative reference, which then never starts with a slash. A file URI holds no
/// "." or ".." segment, which a reader would drop with the segment before it whatever the
/// system makes of a symbolic link there: such a path is named by `real_path`, the file's
/// real path, when that is known.
artifact_uri artifact_of(std::string_view file_name, std::string_view real_path = {});
/// The absolute directory that relative names start from, as the file URI of a base: ending
/// in a slash.
std::string base_uri_of(std::string_view directory);

class sarif_report {
 public:
  explicit sarif_report(output &out) : out_(out) {}
  /// The log up to its results: the tool with every rule. `directory` is where a relative
  /// `file_name` starts from (%SRCROOT%), `real_path` the file's real path; either empty when
  /// unknown.
  void begin(std::string_view file_name, std::string_view real_path, std::string_view directory,
             std::string_view tool_version);
  void add(const finding &f);
  void end();

 private:
  output &out_;
  std::string location_;  // the artifactLocation, the same for every result
  // How many findings of each rule and text came before, for the fingerprints: the n-th of
  // the same kind keeps its fingerprint when lines come or go above it.
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
  bool first_ = true;
};

}  // namespace korvidel::check
