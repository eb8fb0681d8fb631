// korvidel-check's findings as SARIF 2.1.0 (--format=sarif), for code scanning and editors:
// one result for each finding, written as it is found.
#pragma once

#include <string>
#include <string_view>

#include "finding.h"
#include "format.h"
#include "output.h"

namespace korvidel::check {

/// The file name as a relative or absolute URI reference: every byte but the unreserved ones
/// and '/' percent-encoded.
std::string uri_of(std::string_view file_name);

/// The log: the tool with every rule, then a result for each finding. It lists no days.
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
  std::string uri_;
  bool first_ = true;
};

}  // namespace korvidel::check
