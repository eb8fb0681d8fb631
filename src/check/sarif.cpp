#include "sarif.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "check_file.h"
#include "json.h"

namespace korvidel::check {

namespace {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 14695981039346656037ULL) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

std::string hex_of(std::uint64_t h) {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; h >>= 4U) out[i] = hex[h & 0xfU];
  return out;
}

// The help without its Markdown: the code spans' backticks go.
std::string plain_of(std::string_view markdown) {
  std::string out;
  for (const char c : markdown) {
    if (c != '`') out += c;
  }
  return out;
}

// Whether a path holds a segment "." or "..".
bool has_dot_segment(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string_view level_name(severity level) {
  return level == severity::error ? "\"error\"" : "\"warning\"";
}

std::string rule_object(rule r) {
  const std::string help = rule_help(r);
  const std::string description = rule_description(r);
  return R"({"id":")" + std::string(rule_id(r)) + R"(","shortDescription":{"text":)" +
         json_string(rule_summary(r)) + R"(},"fullDescription":{"text":)" +
         json_string(plain_of(description)) + R"(,"markdown":)" + json_string(description) +
         R"(},"help":{"text":)" + json_string(plain_of(help)) + R"(,"markdown":)" +
         json_string(help) + R"(},"defaultConfiguration":{"level":)" +
         std::string(level_name(rule_level(r))) + "}}";
}

}  // namespace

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

namespace {

artifact_uri posix_artifact_of(std::string_view file_name, std::string_view real_path) {
  if (file_name.empty() || file_name[0] != '/') return {uri_of(file_name), true};
  if (has_dot_segment(file_name) && !real_path.empty() && real_path[0] == '/' &&
      !has_dot_segment(real_path))
    file_name = real_path;
  const std::size_t text = file_name.find_first_not_of('/');
  const std::string_view path =
      file_name.substr(text == std::string_view::npos ? file_name.size() - 1 : text - 1);
  return {"file://" + uri_of(path), false};
}

// A Windows path with '/' for each backslash, and without the prefix of an extended-length
// name (\\?\C:\x, \\?\UNC\server\share\x), which the system may give as a real path.
std::string with_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.starts_with("//?/UNC/")) return "//" + out.substr(8);
  if (out.starts_with("//?/")) return out.substr(4);
  return out;
}

enum class windows_path { relative, drive_absolute, unc, partial };

windows_path kind_of(std::string_view path) {
  const char letter = path.empty() ? '\0' : static_cast<char>(path[0] | 0x20);
  const bool drive = path.size() >= 2 && path[1] == ':' && letter >= 'a' && letter <= 'z';
  if (drive)
    return path.size() > 2 && path[2] == '/' ? windows_path::drive_absolute : windows_path::partial;
  if (path.starts_with("//") && path.size() > 2 && path[2] != '/') return windows_path::unc;
  return path.starts_with('/') ? windows_path::partial : windows_path::relative;
}

artifact_uri windows_artifact_of(std::string_view file_name, std::string_view real_path) {
  std::string path = with_slashes(file_name);
  windows_path kind = kind_of(path);
  if (kind == windows_path::relative) return {uri_of(path), true};
  if (kind == windows_path::partial || has_dot_segment(path)) {
    const std::string real = with_slashes(real_path);
    const windows_path real_kind = kind_of(real);
    if ((real_kind == windows_path::drive_absolute || real_kind == windows_path::unc) &&
        !has_dot_segment(real)) {
      path = real;
      kind = real_kind;
    }
  }
  // The drive's colon is the path's own, not a character to encode.
  if (kind == windows_path::drive_absolute)
    return {"file:///" + path.substr(0, 2) + uri_of(path.substr(2)), false};
  if (kind == windows_path::unc) return {"file:" + uri_of(path), false};
  // Without a real path nothing says which drive or directory it starts from: a relative
  // reference of what follows them, which at least never starts with a slash.
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  return {uri_of(rest), true};
}

}  // namespace

artifact_uri artifact_of(std::string_view file_name, std::string_view real_path,
                         path_syntax syntax) {
  return syntax == path_syntax::windows ? windows_artifact_of(file_name, real_path)
                                        : posix_artifact_of(file_name, real_path);
}

std::string base_uri_of(std::string_view directory, path_syntax syntax) {
  std::string uri = artifact_of(directory, {}, syntax).uri;
  if (uri.back() != '/') uri += '/';
  return uri;
}

sarif_report::sarif_report(const check_options &options, output &out)
    : options_(options), out_(out) {}

void sarif_report::begin() {
  const path_syntax syntax = native_path_syntax();
  const artifact_uri where = artifact_of(options_.file_name, options_.real_path, syntax);
  location_ = R"({"uri":)" + json_string(where.uri) +
              (where.relative ? R"(,"uriBaseId":"%SRCROOT%"})" : "}");
  const std::string_view directory = options_.directory;
  std::string text =
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
      "\n\"runs\":[{\"tool\":{\"driver\":{\"name\":\"korvidel-check\",\"version\":" +
      json_string(options_.tool_version) + ",\"rules\":[";
  for (std::size_t i = 0; i < rule_count; ++i) {
    text += (i == 0 ? "\n" : ",\n") + rule_object(static_cast<rule>(i));
  }
  text += "]}},";
  if (where.relative) {
    text += R"(
"originalUriBaseIds":{"%SRCROOT%":)";
    // A base that is not known is described: SARIF leaves it to the reader.
    text += !artifact_of(directory, {}, syntax).relative
                ? R"({"uri":)" + json_string(base_uri_of(directory, syntax)) + "}},"
                : R"({"description":{"text":"The directory korvidel-check ran in."}}},)";
  }
  text += "\n\"columnKind\":\"utf16CodeUnits\",\n\"results\":[";
  out_.write(text);
}

void sarif_report::found(const finding &f) {
  std::string text = first_ ? "\n" : ",\n";
  first_ = false;
  const std::string_view id = rule_id(f.kind);
  const std::uint64_t kind = fnv1a(f.text, fnv1a(std::string(id) + '\0'));
  const std::uint32_t before = seen_[kind]++;
  const std::uint64_t fingerprint = fnv1a(std::to_string(before), kind);
  text += R"({"ruleId":")" + std::string(id) + R"(","ruleIndex":)" +
          std::to_string(static_cast<std::size_t>(f.kind)) +
          ",\"level\":" + std::string(level_name(f.level)) + R"(,"message":{"text":")";
  append_json_shown(text, f.text);
  text += R"("},"locations":[{"physicalLocation":{"artifactLocation":)" + location_ +
          R"(,"region":{"startLine":)" + std::to_string(f.line);
  // A finding made without the line's text is one of ASCII bytes.
  if (f.column != 0)
    text += ",\"startColumn\":" + std::to_string(f.utf16_column != 0 ? f.utf16_column : f.column);
  text += R"(}}}],"partialFingerprints":{"korvidelFinding/v1":")" + hex_of(fingerprint) + "\"}}";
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
