#include "sarif.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "check_file.h"
#include "json.h"

namespace korvidel::check {

std::string uri_of(std::string_view file_name) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : file_name) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4U];
      out += hex[u & 0xfU];
    }
  }
  return out;
}

sarif_report::sarif_report(const check_options &options, output &out)
    : options_(options), out_(out) {}

void sarif_report::begin() {
  uri_ = uri_of(options_.file_name);
  std::string text =
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\n\"runs\":[{\"tool\":{\"driver\":{\"name\":\"korvidel-check\",\"version\":" +
      json_string(options_.tool_version) + ",\"rules\":[";
  for (std::size_t i = 0; i < rule_count; ++i) {
    const auto r = static_cast<rule>(i);
    text += std::string(i == 0 ? "\n" : ",\n") + R"({"id":")" + std::string(rule_id(r)) +
            R"(","shortDescription":{"text":)" + json_string(rule_summary(r)) + "}}";
  }
  text += "]}},\n\"results\":[";
  out_.write(text);
}

void sarif_report::found(const finding &f) {
  std::string text = first_ ? "\n" : ",\n";
  first_ = false;
  text += R"({"ruleId":")" + std::string(rule_id(f.kind)) + R"(","ruleIndex":)" +
          std::to_string(static_cast<std::size_t>(f.kind)) +
          ",\"level\":" + (f.level == severity::error ? "\"error\"" : "\"warning\"") +
          R"(,"message":{"text":")";
  append_json_shown(text, f.text);
  text += R"("},"locations":[{"physicalLocation":{"artifactLocation":{"uri":)" + json_string(uri_) +
          R"(},"region":{"startLine":)" + std::to_string(f.line);
  if (f.column != 0) text += ",\"startColumn\":" + std::to_string(f.column);
  text += "}}}]}";
  out_.write(text);
}

bool sarif_report::end(const report_end & /*e*/) {
  out_.write("]}]}\n");
  return true;
}

std::unique_ptr<report_writer> make_sarif_report(const check_options &options, output &out) {
  return std::make_unique<sarif_report>(options, out);
}

}  // namespace korvidel::check
