// The forms for machines and calendars: what each finding is called, how bytes of the file
// reach JSON and iCalendar text, and whole reports in those forms. The programs that read
// them (ajv, the SARIF multitool, ical.js, vim) read them in tests/check/formats_e2e.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "check_file.h"
#include "check_test_support.h"
#include "finding.h"
#include "ics.h"
#include "json.h"
#include "lint.h"
#include "raw_facts.h"
#include "sarif.h"

using namespace check_test;
using namespace std::string_literals;

TEST(CheckRules, IdsAreDistinctAndInOrder) {
  std::set<std::string> ids;
  for (std::size_t i = 0; i < rule_count; ++i) {
    const auto r = static_cast<rule>(i);
    const std::string id(rule_id(r));
    EXPECT_EQ(id, "KC" + std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1));
    EXPECT_FALSE(rule_summary(r).empty()) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), rule_count);
}

// Each kind of line draws the rule it is about; the column only where one character is to
// blame.
TEST(CheckRules, EachFindingNamesItsRule) {
  struct {
    std::string text;
    line_number number;
    rule kind;
    std::uint64_t column;
  } const cases[] = {
      {"  \n", 2, rule::only_blanks, 0},
      {"echo x\n", 2, rule::not_a_date_line, 0},
      {"2026/12/25 echo x\n", 2, rule::date_never_matches, 5},
      {"2026-13-25 echo x\n", 2, rule::date_never_matches, 0},
      {"2026-12-25\n", 2, rule::no_command, 0},
      {"2026-12-24 echo x\n", 2, rule::date_in_the_past, 0},
      {"2026-12-25\techo x\n", 2, rule::tab_before_command, 11},
      {"2026-12-25  \techo x\n", 2, rule::tab_before_command, 13},
      {"2026-12-25 echo \x1b\n", 2, rule::control_characters, 0},
      {"2026-12-25 echo " + xs(119) + "\n", 2, rule::command_too_long_for_dos, 0},
      {"\xef\xbb\xbf; x\n", 1, rule::byte_order_mark, 1},
  };
  for (const auto &c : cases) {
    std::vector<finding> found;
    raw_line raw;
    raw.line_feed = true;
    lint_line(c.number, line_read{read_status::line, c.text, false}, raw, christmas, found);
    ASSERT_EQ(found.size(), 1U) << c.text;
    EXPECT_EQ(found[0].kind, c.kind) << c.text;
    EXPECT_EQ(found[0].column, c.column) << c.text;
  }
  std::vector<finding> found;
  const std::string nul_command = "2026-12-25 echo x\0y\n"s;
  lint_line(2, line_read{read_status::line, nul_command, false}, raw_line{0, 18, true, false},
            christmas, found);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].kind, rule::nul_in_command);
  found.clear();
  const std::string nul_date = "2026\0-12-25 echo x\n"s;
  lint_line(2, line_read{read_status::line, nul_date, false}, raw_line{0, 5, true, false},
            christmas, found);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].kind, rule::nul_in_date);
  EXPECT_EQ(found[0].column, 5U);
  found.clear();
  raw_file behind_ctrl_z;
  behind_ctrl_z.ctrl_z_line = 4;
  behind_ctrl_z.text_behind_ctrl_z = true;
  lint_end(behind_ctrl_z, found);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].kind, rule::text_behind_ctrl_z);

  file_access access;
  access.regular = true;
  access.world_writable = true;
  access.other_owner = 1000;
  access.directories.push_back({true, false, false, 1001, "", "/d"});
  access.link_directory = dir_access{false, true, false, 1002, "", "/l"};
  std::vector<rule> kinds;
  for (const finding &f : access_findings(access)) kinds.push_back(f.kind);
  EXPECT_EQ(kinds,
            (std::vector<rule>{rule::file_writable_by_others, rule::file_of_another_owner,
                               rule::directory_writable_by_others, rule::directory_of_another_owner,
                               rule::link_directory_writable_by_others,
                               rule::link_directory_of_another_owner}));
}

TEST(CheckJson, BytesBecomeValidUtf8Text) {
  struct {
    const char *name;
    std::string bytes;
    std::string inside;  // of the JSON string
  } const cases[] = {
      {"plain text", "echo hi", "echo hi"},
      {"quotes", "echo \"x\"", "echo \\\"x\\\""},
      // escape_text's \\ first, then JSON's escaping of each backslash.
      {"a backslash", "a\\b", "a\\\\\\\\b"},
      {"control bytes in the text form's notation", "\t\n\r\x01\x7f",
       "\\\\t\\\\n\\\\r\\\\x01\\\\x7f"},
      {"utf-8 as it is", "\xc3\xbc\xe2\x80\x90\xf0\x9f\x98\x80",
       "\xc3\xbc\xe2\x80\x90\xf0\x9f\x98\x80"},
      {"a lone latin-1 byte", "caf\xe9", "caf\\\\xe9"},
      {"a lead byte at the end", "x\xc3", "x\\\\xc3"},
      {"an overlong form, byte by byte", "\xc0\xaf", "\\\\xc0\\\\xaf"},
      {"a surrogate, byte by byte", "\xed\xa0\x80", "\\\\xed\\\\xa0\\\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\\\xf4\\\\x90\\\\x80\\\\x80"},
      {"a broken character before a whole one", "\xe2\x80\xc3\xbc", "\\\\xe2\\\\x80\xc3\xbc"},
  };
  for (const auto &c : cases) {
    std::string out;
    append_json_text(out, c.bytes);
    EXPECT_EQ(out, c.inside) << c.name;
  }
  // The findings quote the file escaped already: only what is not UTF-8 and JSON's own
  // escaping are left.
  std::string shown;
  append_json_shown(shown, "'\\x1b' in '20\xe9\x36'");
  EXPECT_EQ(shown, "'\\\\x1b' in '20\\\\xe96'");
}

TEST(CheckSarif, FileNamesAsUris) {
  EXPECT_EQ(uri_of("dir/commands-1_2.~txt"), "dir/commands-1_2.~txt");
  EXPECT_EQ(uri_of("a b%#?\xc3\xbc"), "a%20b%25%23%3F%C3%BC");
  EXPECT_EQ(uri_of("C:\\x"), "C%3A%5Cx");
  // An absolute path is a file URI, whose host stays empty however many slashes lead; a
  // relative one never starts with a slash, and a colon in it cannot pass for a scheme.
  const struct {
    const char *name;
    const char *uri;
    bool relative;
  } cases[] = {
      {"/srv/cmds/faulty.txt", "file:///srv/cmds/faulty.txt", false},
      {"//srv/cmds/f.txt", "file:///srv/cmds/f.txt", false},
      {"///srv//f.txt", "file:///srv//f.txt", false},
      {"/", "file:///", false},
      {"//", "file:///", false},
      {"daily.txt", "daily.txt", true},
      {"./daily.txt", "./daily.txt", true},
      {"../cmds/a:b.txt", "../cmds/a%3Ab.txt", true},
      {"d\xc3\xa9j\xc3\xa0 vu/#1?.txt", "d%C3%A9j%C3%A0%20vu/%231%3F.txt", true},
      {"/tmp/\xff.txt", "file:///tmp/%FF.txt", false},
  };
  for (const auto &c : cases) {
    const artifact_uri got = artifact_of(c.name);
    EXPECT_EQ(got.uri, c.uri) << c.name;
    EXPECT_EQ(got.relative, c.relative) << c.name;
  }
  // A file URI with "." or ".." segments would be read without them: the real path stands in.
  EXPECT_EQ(artifact_of("/srv/link/../f.txt", "/data/f.txt").uri, "file:///data/f.txt");
  EXPECT_EQ(artifact_of("//srv/./f.txt", "/srv/f.txt").uri, "file:///srv/f.txt");
  EXPECT_EQ(artifact_of("/srv/..f/f.txt", "/data/f.txt").uri, "file:///srv/..f/f.txt");
  EXPECT_EQ(artifact_of("../f.txt", "/data/f.txt").uri, "../f.txt");
  EXPECT_EQ(base_uri_of("/home/\xc3\xbc"), "file:///home/%C3%BC/");
  EXPECT_EQ(base_uri_of("/"), "file:///");
  EXPECT_EQ(base_uri_of("//srv/"), "file:///srv/");
}

TEST(CheckSarif, WindowsFileNamesAsUris) {
  // Either slash separates; a drive's colon stays; a UNC name's server is the host. A name on
  // the current drive or in a drive's current directory is named by its real path, and where
  // that is unknown by a relative reference, never one that starts with a slash.
  const struct {
    const char *name;
    const char *real_path;
    const char *uri;
    bool relative;
  } cases[] = {
      {"C:\\Users\\me\\daily.txt", "", "file:///C:/Users/me/daily.txt", false},
      {"d:/cmds/a b.txt", "", "file:///d:/cmds/a%20b.txt", false},
      {"\\\\server\\share\\f.txt", "", "file://server/share/f.txt", false},
      {"cmds\\daily.txt", "C:\\work\\cmds\\daily.txt", "cmds/daily.txt", true},
      {"..\\daily.txt", "C:\\daily.txt", "../daily.txt", true},
      {"a:b.txt", "", "b.txt", true},
      {"\\cmds\\f.txt", "C:\\cmds\\f.txt", "file:///C:/cmds/f.txt", false},
      {"C:f.txt", "\\\\?\\C:\\work\\f.txt", "file:///C:/work/f.txt", false},
      {"\\cmds\\f.txt", "", "cmds/f.txt", true},
      {"C:\\cmds\\..\\f.txt", "C:\\f.txt", "file:///C:/f.txt", false},
      {"\\\\?\\UNC\\server\\share\\f.txt", "", "file://server/share/f.txt", false},
      {"C:\\d\xc3\xa9j\xc3\xa0\\#1.txt", "", "file:///C:/d%C3%A9j%C3%A0/%231.txt", false},
  };
  for (const auto &c : cases) {
    const artifact_uri got = artifact_of(c.name, c.real_path, path_syntax::windows);
    EXPECT_EQ(got.uri, c.uri) << c.name;
    EXPECT_EQ(got.relative, c.relative) << c.name;
  }
  EXPECT_EQ(base_uri_of("C:\\Users\\me", path_syntax::windows), "file:///C:/Users/me/");
  EXPECT_EQ(base_uri_of("Z:\\", path_syntax::windows), "file:///Z:/");
}

// Columns in UTF-16 code units: two for a character beyond U+FFFF, one for each byte that is
// no UTF-8, and one for each byte past what the line holds.
TEST(CheckSarif, ColumnsInUtf16CodeUnits) {
  const struct {
    const char *line;
    std::uint64_t column;
    std::uint64_t units;
  } cases[] = {
      {"2026-12-25 echo", 0, 0},
      {"2026-12-25 echo", 11, 11},
      {"\xc3\xbc\tx", 3, 2},
      {"\xf0\x9f\x98\x80x", 5, 3},
      {"\xe2\x82\xacx", 4, 2},
      {"\xff\xfe"
       "x",
       3, 3},
      {"\xc3x", 2, 2},
      {"ab", 6, 6},
  };
  for (const auto &c : cases) EXPECT_EQ(utf16_column_of(c.line, c.column), c.units) << c.line;
}

// Each rule says in full what it finds, how to mend it, in plain text and Markdown, and its
// level, which is the level of its findings.
TEST(CheckSarif, RulesDescribeThemselves) {
  std::vector<finding> found;
  raw_line raw;
  raw.line_feed = true;
  lint_line(1, line_read{read_status::line, "2026-12-25\n", false}, raw, christmas, found);
  lint_line(1, line_read{read_status::line, "2026-12-24 echo x\n", false}, raw, christmas, found);
  ASSERT_EQ(found.size(), 2U);
  for (const finding &f : found) EXPECT_EQ(rule_level(f.kind), f.level) << rule_id(f.kind);
  for (std::size_t i = 0; i < rule_count; ++i) {
    const auto r = static_cast<rule>(i);
    EXPECT_GT(rule_description(r).size(), rule_summary(r).size()) << rule_id(r);
    EXPECT_FALSE(rule_help(r).empty()) << rule_id(r);
    // Code spans alone: the plain text is the Markdown without its backticks.
    for (const std::string_view markdown : {rule_help(r), rule_description(r)}) {
      EXPECT_EQ(markdown.find_first_of("*_#<>["), std::string_view::npos) << rule_id(r);
      EXPECT_EQ(std::count(markdown.begin(), markdown.end(), '`') % 2, 0) << rule_id(r);
    }
  }
}

// A finding keeps its fingerprint when lines come before it; two alike are told apart by
// their order.
TEST(CheckSarif, FingerprintsStayWhenLinesMove) {
  const auto fingerprints = [](const std::vector<finding> &findings) {
    check_options options;
    options.file_name = "commands.txt";
    options.directory = "/srv";
    string_output out;
    sarif_report report(options, out);
    report.begin();
    for (const finding &f : findings) report.found(f);
    std::vector<std::string> prints;
    const std::string key = "\"korvidelFinding/v1\":\"";
    for (std::size_t at = out.text().find(key); at != std::string::npos;
         at = out.text().find(key, at + 1)) {
      prints.push_back(out.text().substr(at + key.size(), 16));
    }
    return prints;
  };
  const finding a{3, severity::error, "date without a command: nothing runs", 0, rule::no_command};
  finding b = a;
  b.line = 9;
  finding c = a;
  c.kind = rule::not_a_date_line;
  const std::vector<std::string> before = fingerprints({a, b, c});
  finding a2 = a;
  a2.line = 5;
  finding b2 = b;
  b2.line = 11;
  const std::vector<std::string> after = fingerprints({a2, b2, c});
  ASSERT_EQ(before.size(), 3U);
  EXPECT_EQ(before, after);
  EXPECT_NE(before[0], before[1]);
  EXPECT_NE(before[0], before[2]);
}

TEST(CheckIcs, TextAndFoldedLines) {
  EXPECT_EQ(ics_text("a,b;c\\d\ne"), "a\\,b\\;c\\\\d\\ne");
  EXPECT_EQ(ics_line("SUMMARY:x"), "SUMMARY:x\r\n");
  for (const std::string &line : {"SUMMARY:" + xs(67), "SUMMARY:" + xs(68), "SUMMARY:" + xs(300),
                                  [] {
                                    std::string s = "SUMMARY:e";
                                    for (int i = 0; i < 100; ++i) s += "\xc3\xbc";
                                    return s;
                                  }(),
                                  [] {
                                    std::string s = "SUMMARY:";
                                    for (int i = 0; i < 50; ++i) s += "\xf0\x9f\x98\x80";
                                    return s;
                                  }()}) {
    const std::string folded = ics_line(line);
    std::string unfolded;
    std::size_t start = 0;
    for (std::size_t end; (end = folded.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      std::string piece = folded.substr(start, end - start);
      EXPECT_LE(piece.size(), 75U) << line;
      if (start > 0) {
        ASSERT_EQ(piece[0], ' ') << line;
        piece.erase(0, 1);
      }
      // No piece starts inside a character.
      if (!piece.empty()) {
        EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xc0U, 0x80U) << line;
      }
      unfolded += piece;
    }
    EXPECT_EQ(start, folded.size()) << line;
    EXPECT_EQ(unfolded, line);
  }
}

namespace {

check_options in_format(std::string_view format, check_options options) {
  options.format = format_named(format);
  options.tool_version = "9.9";
  return options;
}

}  // namespace

TEST(CheckFile, ReportsInJsonSarifAndIcs) {
  const std::string file = "2026/12/25 echo a\n????-12-2? echo \"b\"\n2026-12-25\n";
  const std::string findings_json =
      "{\"tool\":\"korvidel-check\",\"version\":\"9.9\",\"file\":\"commands.txt\",\n"
      "\"findings\":[\n"
      "{\"line\":1,\"column\":5,\"level\":\"error\",\"rule\":\"KC005\",\"message\":\"date "
      "'2026/12/25' never matches: '/' stands where '-' (or '?') belongs\"},\n"
      "{\"line\":3,\"level\":\"error\",\"rule\":\"KC008\",\"message\":\"date without a command: "
      "nothing runs\"}],\n\"previews\":[";
  // From 9999-12-28 on, line 3's date lies in the past too.
  std::string findings_json_past = findings_json;
  findings_json_past.insert(
      findings_json_past.find("\n{\"line\":3,"),
      "\n{\"line\":3,\"level\":\"warning\",\"rule\":\"KC007\",\"message\":\"date "
      "'2026-12-25' last matches on 2026-12-25, before 9999-12-28: the line never runs again\"},");
  const std::string b_on =
      "\",\"commands\":[\n{\"line\":2,\"command\":\"echo \\\"b\\\"\","
      "\"refused\":false}]}";
  expect_reports({
      {"json, today", file, in_format("json", on_date(christmas)),
       findings_json +
           "\n{\"kind\":\"today\",\"days\":[\n{\"date\":\"2026-12-25\",\"weekday\":"
           "\"Friday" +
           b_on + "]}],\n\"passed\":false}\n",
       check_result::failed},
      {"json, nothing today", "", in_format("json", on_date(christmas)),
       "{\"tool\":\"korvidel-check\",\"version\":\"9.9\",\"file\":\"commands.txt\",\n"
       "\"findings\":[],\n\"previews\":[\n{\"kind\":\"today\",\"days\":[\n{\"date\":\"2026-12-"
       "25\",\"weekday\":\"Friday\",\"commands\":[]}]}],\n\"passed\":true}\n",
       check_result::passed},
      {"json, the next dates running out, then a month", file,
       in_format("json", next_dates(2, month_of({2027, 1, 1}, on_date({9999, 12, 28})))),
       findings_json_past +
           "\n{\"kind\":\"next\",\"from\":\"9999-12-28\",\"count\":2,\"days\":[\n{\"date\":"
           "\"9999-12-28\",\"weekday\":\"Tuesday" +
           b_on +
           ",\n{\"date\":\"9999-12-29\",\"weekday\":"
           "\"Wednesday" +
           b_on +
           "],\"exhausted\":false},\n{\"kind\":\"month\",\"month\":"
           "\"2027-01\",\"days\":[]}],\n\"passed\":false}\n",
       check_result::failed},
      {"json, fewer dates than asked for", "9999-12-31 echo last\n",
       in_format("json", next_dates(3, on_date({9999, 12, 30}))),
       "{\"tool\":\"korvidel-check\",\"version\":\"9.9\",\"file\":\"commands.txt\",\n"
       "\"findings\":[],\n\"previews\":[\n{\"kind\":\"next\",\"from\":\"9999-12-30\",\"count\":3,"
       "\"days\":[\n{\"date\":\"9999-12-31\",\"weekday\":\"Friday\",\"commands\":[\n{\"line\":1,"
       "\"command\":\"echo last\",\"refused\":false}]}],\"exhausted\":true}],\n\"passed\":true}\n",
       check_result::passed},
      // f31e24a59ad6acf5: FNV-1a of "commands.txt"; the day after 9999-12-31 has no date.
      {"ics, the last date of all", "9999-12-31 echo last\n",
       in_format("ics", next_dates(3, on_date({9999, 12, 30}))),
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//KORVIDEL//korvidel-check 9.9//EN\r\n"
       "CALSCALE:GREGORIAN\r\nBEGIN:VEVENT\r\nUID:line-1-0-f31e24a59ad6acf5@korvidel-check\r\n"
       "DTSTAMP:99991230T000000Z\r\nDTSTART;VALUE=DATE:99991231\r\nDURATION:P1D\r\n"
       "SUMMARY:echo last\r\nDESCRIPTION:commands.txt\\, line 1\r\nTRANSP:TRANSPARENT\r\n"
       "END:VEVENT\r\nEND:VCALENDAR\r\n",
       check_result::passed},
  });

  memory_source source(file, chunk);
  string_output out;
  EXPECT_EQ(check_file(source, in_format("sarif", on_date(christmas)), out), check_result::failed);
  const std::string &sarif = out.text();
  EXPECT_EQ(sarif.rfind("{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\","
                        "\"version\":\"2.1.0\",",
                        0),
            0U);
  EXPECT_NE(sarif.find("\n{\"ruleId\":\"KC005\",\"ruleIndex\":4,\"level\":\"error\",\"message\":"
                       "{\"text\":\"date '2026/12/25' never matches: '/' stands where '-' (or "
                       "'?') belongs\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":"
                       "{\"uri\":\"commands.txt\",\"uriBaseId\":\"%SRCROOT%\"},\"region\":{"
                       "\"startLine\":1,\"startColumn\":5}}}],\"partialFingerprints\":{"
                       "\"korvidelFinding/v1\":\""),
            std::string::npos);
  EXPECT_EQ(sarif.substr(sarif.size() - 5), "]}]}\n");
}

// A day of millions of lines goes through the temporary file in JSON as in the text: whole, in
// order, one comma between two entries.
TEST(CheckFile, ListsALongDayInJson) {
  std::string file;
  const int count = 110000;
  for (int i = 0; i < count; ++i) file += "????-12-25 echo " + xs(60) + std::to_string(i) + "\n";
  memory_source source(file, chunk);
  string_output out;
  EXPECT_EQ(check_file(source, in_format("json", on_date(christmas)), out), check_result::passed);
  const std::string &text = out.text();
  ASSERT_GT(text.size(), std::size_t{8} << 20U);
  std::size_t entries = 0;
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const std::string entry = "{\"line\":" + std::to_string(i + 1) + ",\"command\":\"echo " +
                              xs(60) + std::to_string(i) + "\",\"refused\":false}";
    const std::size_t found = text.find(entry, at);
    if (found == std::string::npos) break;
    // Each entry but the first follows a comma and a line feed.
    if (i > 0 && text.compare(found - 2, 2, ",\n") != 0) break;
    at = found + entry.size();
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(count));
  EXPECT_EQ(text.substr(at), "]}]}],\n\"passed\":true}\n");
}

namespace {

// Content lines as they were before folding.
std::string unfolded(std::string folded) {
  for (std::size_t at; (at = folded.find("\r\n ")) != std::string::npos;) folded.erase(at, 3);
  return folded;
}

check_options since_of(civil_date last_run, int cap, check_options options) {
  options.since = last_run;
  options.span_cap = cap;
  return options;
}

}  // namespace

// --since in JSON: the check's findings, then the span, the days beyond the cap and each line
// with its due days; lines of one field share their count, and the next field counts anew.
TEST(CheckFile, ReportsSinceInJsonAndIcs) {
  const std::string file =
      "????-12-2? echo a\n????-12-2? echo \"b\"\n????-12-?5 echo c\n"
      "2026-12-20 echo before\n2026-12-25\n????-12-26 echo " +
      xs(250) + "\n";
  const std::string head =
      "{\"tool\":\"korvidel-check\",\"version\":\"9.9\",\"file\":"
      "\"commands.txt\",\n\"findings\":[\n";
  const std::string findings =
      head +
      "{\"line\":4,\"level\":\"warning\",\"rule\":\"KC007\",\"message\":\"date '2026-12-20' "
      "last matches on 2026-12-20, before 2026-12-26: the line never runs again\"},\n"
      "{\"line\":5,\"level\":\"warning\",\"rule\":\"KC007\",\"message\":\"date '2026-12-25' "
      "last matches on 2026-12-25, before 2026-12-26: the line never runs again\"},\n"
      "{\"line\":5,\"level\":\"error\",\"rule\":\"KC008\",\"message\":\"date without a command: "
      "nothing runs\"},\n"
      "{\"line\":6,\"level\":\"error\",\"rule\":\"KC001\",\"message\":\"" +
      refused(266) + "\"}],\n\"previews\":[\n";
  const auto due = [](const char *first, const char *last, int days) {
    return std::string(",\"due\":{\"first\":\"") + first + "\",\"last\":\"" + last +
           "\",\"days\":" + std::to_string(days) + "}}";
  };
  expect_reports({
      {"json, three days of six", file,
       in_format("json", since_of({2026, 12, 20}, 3, on_date({2026, 12, 26}))),
       findings +
           "{\"kind\":\"since\",\"last_run\":\"2026-12-20\",\"today\":\"2026-12-26\",\"cap\":3,"
           "\"how\":\"catching_up\",\"span\":{\"first\":\"2026-12-24\",\"last\":\"2026-12-26\","
           "\"days\":3},\"beyond_cap\":{\"first\":\"2026-12-21\",\"last\":\"2026-12-23\","
           "\"days\":3},\"lines\":[\n"
           "{\"line\":1,\"command\":\"echo a\",\"refused\":false" +
           due("2026-12-24", "2026-12-26", 3) +
           ",\n{\"line\":2,\"command\":\"echo \\\"b\\\"\",\"refused\":false" +
           due("2026-12-24", "2026-12-26", 3) +
           ",\n{\"line\":3,\"command\":\"echo c\",\"refused\":false" +
           due("2026-12-25", "2026-12-25", 1) + ",\n{\"line\":6,\"command\":\"echo " + xs(239) +
           "\",\"refused\":true" + due("2026-12-26", "2026-12-26", 1) + "]}],\n\"passed\":false}\n",
       check_result::failed},
      {"json, already ran today", "????-??-?? echo daily\n",
       in_format("json", since_of({2026, 12, 26}, 31, on_date({2026, 12, 26}))),
       head.substr(0, head.size() - 1) +
           "],\n\"previews\":[\n{\"kind\":\"since\",\"last_run\":\"2026-12-26\",\"today\":"
           "\"2026-12-26\",\"cap\":31,\"how\":\"already_ran\",\"span\":null,\"beyond_cap\":null,"
           "\"lines\":[]}],\n\"passed\":true}\n",
       check_result::passed},
      {"json, a last run after today", "????-??-?? echo daily\n",
       in_format("json", since_of({2027, 1, 2}, 31, on_date({2026, 12, 26}))),
       head.substr(0, head.size() - 1) +
           "],\n\"previews\":[\n{\"kind\":\"since\",\"last_run\":\"2027-01-02\",\"today\":"
           "\"2026-12-26\",\"cap\":31,\"how\":\"after_today\",\"span\":{\"first\":\"2026-12-26\","
           "\"last\":\"2026-12-26\",\"days\":1},\"beyond_cap\":null,\"lines\":[\n{\"line\":1,"
           "\"command\":\"echo daily\",\"refused\":false" +
           due("2026-12-26", "2026-12-26", 1) + "]}],\n\"passed\":true}\n",
       check_result::passed},
  });

  // As events: each line once, recurring over its due days in the span, none beyond the cap;
  // the lines of --month keep their UIDs, over the month.
  string_output findings_out;
  const auto events_of = [&](check_options options) {
    options.findings_to = &findings_out;
    memory_source source(file, chunk);
    string_output out;
    EXPECT_EQ(check_file(source, options, out), check_result::failed);
    const std::string &ics = out.text();
    EXPECT_EQ(ics.rfind("BEGIN:VCALENDAR\r\n", 0), 0U);
    EXPECT_EQ(ics.substr(ics.size() - 15), "END:VCALENDAR\r\n");
    std::vector<std::string> events;
    for (std::size_t at = ics.find("BEGIN:VEVENT"); at != std::string::npos;
         at = ics.find("BEGIN:VEVENT", at + 1)) {
      events.push_back(unfolded(ics.substr(at, ics.find("END:VEVENT", at) - at)));
    }
    return events;
  };
  const auto uid_and_days = [](const std::vector<std::string> &events) {
    std::vector<std::string> out;
    for (const std::string &e : events) {
      const std::size_t uid = e.find("UID:") + 4;
      const std::size_t start = e.find("DTSTART;VALUE=DATE:") + 19;
      const std::size_t rule = e.find("RRULE:");
      out.push_back(
          e.substr(uid, e.find('@', uid) - uid) + " " + e.substr(start, 8) +
          (rule == std::string::npos ? "" : " " + e.substr(rule, e.find('\r', rule) - rule)));
    }
    return out;
  };
  const std::string hash = "-f31e24a59ad6acf5";
  const std::vector<std::string> since = uid_and_days(
      events_of(in_format("ics", since_of({2026, 12, 20}, 3, on_date({2026, 12, 26})))));
  EXPECT_EQ(since, (std::vector<std::string>{
                       "line-1-0" + hash +
                           " 20261224 RRULE:FREQ=YEARLY;UNTIL=20261226;BYMONTH=12;BYMONTHDAY=20,"
                           "21,22,23,24,25,26,27,28,29",
                       "line-2-0" + hash +
                           " 20261224 RRULE:FREQ=YEARLY;UNTIL=20261226;BYMONTH=12;BYMONTHDAY=20,"
                           "21,22,23,24,25,26,27,28,29",
                       "line-3-0" + hash + " 20261225", "line-6-0" + hash + " 20261226"}));
  const std::vector<std::string> month =
      events_of(in_format("ics", month_of({2026, 12, 1}, on_date({2026, 12, 26}))));
  EXPECT_NE(month.back().find("DESCRIPTION:commands.txt\\, line 6 (refused: line too long)"),
            std::string::npos);
  EXPECT_EQ(uid_and_days(month),
            (std::vector<std::string>{
                "line-1-0" + hash +
                    " 20261220 RRULE:FREQ=YEARLY;UNTIL=20261229;BYMONTH=12;BYMONTHDAY=20,21,22,23,"
                    "24,25,26,27,28,29",
                "line-2-0" + hash +
                    " 20261220 RRULE:FREQ=YEARLY;UNTIL=20261229;BYMONTH=12;BYMONTHDAY=20,21,22,23,"
                    "24,25,26,27,28,29",
                "line-3-0" + hash +
                    " 20261205 RRULE:FREQ=YEARLY;UNTIL=20261225;BYMONTH=12;BYMONTHDAY=5,15,25",
                "line-4-0" + hash + " 20261220", "line-6-0" + hash + " 20261226"}));
}

// Without a range, each line that can still run recurs from the date of the check to its
// last due day; a line of the past has none; the file's real path names the UIDs.
TEST(CheckFile, IcsWithoutARangeRecursUntilTheLastDay) {
  check_options options = in_format("ics", on_date(christmas));
  string_output findings_out;
  options.findings_to = &findings_out;
  options.real_path = "/srv/cmds/commands.txt";
  memory_source source("????-??-?? echo daily\n2026-12-24 echo past\n?0?0-02-29 echo leap\n",
                       chunk);
  string_output out;
  EXPECT_EQ(check_file(source, options, out), check_result::passed);
  const std::string ics = unfolded(out.text());
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = ics.find(what); at != std::string::npos; at = ics.find(what, at + 1)) ++n;
    return n;
  };
  // The daily line in four rules (months of 31 days, of 30, February to the 28th, its 29th),
  // and the leap days of the eight decades left in this century and the ten of each of the
  // seven centuries that follow, by century.
  EXPECT_EQ(count("BEGIN:VEVENT"), 4U + 8U);
  EXPECT_EQ(count("UID:line-2-"), 0U);
  EXPECT_NE(
      ics.find("UID:line-1-0-554e7952cee9c59a@korvidel-check\r\nDTSTAMP:20261225T000000Z\r\n"
               "DTSTART;VALUE=DATE:20261225\r\nDTEND;VALUE=DATE:20261226\r\nRRULE:FREQ=YEARLY;"),
      std::string::npos);
  EXPECT_NE(ics.find("UID:line-3-11-"), std::string::npos);
  EXPECT_NE(
      ics.find("DTSTART;VALUE=DATE:20400229\r\nDTEND;VALUE=DATE:20400301\r\nRRULE:FREQ=YEARLY;"
               "INTERVAL=10;UNTIL=20800229;BYMONTH=2;BYMONTHDAY=29\r\n"),
      std::string::npos);
}

// The lines of --since wait for the findings in the temporary file as today's list does: whole,
// in order, one comma between two entries.
TEST(CheckFile, ListsALongSinceInJson) {
  std::string file;
  const int count = 110000;
  for (int i = 0; i < count; ++i) file += "????-12-2? echo " + xs(60) + std::to_string(i) + "\n";
  memory_source source(file, chunk);
  string_output out;
  EXPECT_EQ(
      check_file(source, in_format("json", since_of({2026, 12, 20}, 31, on_date(christmas))), out),
      check_result::passed);
  const std::string &text = out.text();
  ASSERT_GT(text.size(), std::size_t{8} << 20U);
  std::size_t entries = 0;
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const std::string entry = "{\"line\":" + std::to_string(i + 1) + ",\"command\":\"echo " +
                              xs(60) + std::to_string(i) +
                              "\",\"refused\":false,\"due\":{\"first\":\"2026-12-21\",\"last\":"
                              "\"2026-12-25\",\"days\":5}}";
    const std::size_t found = text.find(entry, at);
    if (found == std::string::npos) break;
    if (i > 0 && text.compare(found - 2, 2, ",\n") != 0) break;
    at = found + entry.size();
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(count));
  EXPECT_EQ(text.substr(at), "]}],\n\"passed\":true}\n");
}
