// korvidel-check's findings as SARIF 2.1.0 (--format=sarif), for code scanning and editors:
// one result for each finding, written as it is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access.h"
#include "finding.h"
#include "format.h"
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
/// With Windows' syntax each backslash is a '/', `C:\x` is `file:///C:/x` and
/// `\\server\share\x` is `file://server/share/x`; a name that is neither absolute nor
/// relative (`\x` on the current drive, `C:x` in that drive's current directory) is named by
/// `real_path` too.
artifact_uri artifact_of(std::string_view file_name, std::string_view real_path = {},
                         path_syntax syntax = path_syntax::posix);
/// The absolute directory that relative names start from, as the file URI of a base: ending
/// in a slash.
std::string base_uri_of(std::string_view directory, path_syntax syntax = path_syntax::posix);

/// The log: the tool with every rule, then a result for each finding. It lists no days. A
/// relative file name is a reference against %SRCROOT%, the directory of the check
/// (check_options::directory).
class sarif_report final : public report_writer {
 public:
  sarif_report(const check_options &options, output &out);
  void begin() override;
  void found(const finding &f) override;
  bool end(const report_end &e) override;

  void heading(output & /*out*/, std::string_view /*before*/, civil_date /*date*/,
               bool /*nothing*/) override {}
  void entry(std::string & /*text*/, civil_date /*date*/, const day_command & /*c*/,
             bool /*first*/) override {}
  void closing(output & /*out*/, civil_date /*date*/, bool /*nothing*/) override {}
  void since_begin(output & /*out*/, const since_heading & /*h*/) override {}
  void since_entry(std::string & /*text*/, const since_line & /*l*/, bool /*first*/) override {}
  void since_end(output & /*out*/, bool /*nothing*/) override {}

 private:
  const check_options &options_;
  output &out_;
  std::string location_;  // the artifactLocation, the same for every result
  // How many findings of each rule and text came before, for the fingerprints: the n-th of
  // the same kind keeps its fingerprint when lines come or go above it.
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
  bool first_ = true;
};

}  // namespace korvidel::check
