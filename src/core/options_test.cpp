#include "core/options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace korvidel {
namespace {

// korvidel-check's options, which hold every kind.
constexpr std::array<option_spec, 5> check_like{{
    {"date", true},
    {"days", true},
    {"strict", false},
    {"help", false},
    {"format", true},
}};

// `args` after a program's name, as main gets them; the reader may reorder them.
class command_line {
 public:
  explicit command_line(std::vector<std::string> &args) {
    pointers_.push_back(program_.data());
    for (std::string &a : args) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  [[nodiscard]] int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char **argv() { return pointers_.data(); }

 private:
  std::string program_ = "prog";
  std::vector<char *> pointers_;
};

// What the reader makes of `args`: "name=value" or "name" for each option, then "| operand"
// for each operand, or "error: MESSAGE" at the first usage error.
std::string read_all(std::vector<std::string> args) {
  command_line line(args);
  option_reader reader(line.argc(), line.argv(), check_like);
  std::string out;
  for (;;) {
    switch (reader.next()) {
      case option_reader::step::option:
        out += check_like[reader.index()].name;
        if (reader.value() != nullptr) out += std::string("=") + reader.value();
        out += " ";
        continue;
      case option_reader::step::usage_error:
        return out + "error: " + reader.message().c_str();
      case option_reader::step::operands:
        break;
    }
    break;
  }
  for (const char *operand : reader.operands()) out += std::string("| ") + operand + " ";
  return out;
}

TEST(OptionReader, ReadsEachFormByOneRule) {
  struct {
    std::vector<std::string> args;
    std::string read;
  } const cases[] = {
      {{}, ""},
      {{"FILE"}, "| FILE "},
      {{"--days=5", "FILE"}, "days=5 | FILE "},
      {{"--days", "5", "FILE"}, "days=5 | FILE "},
      {{"--days="}, "days= "},
      {{"--date", "--strict"}, "date=--strict "},
      // Options after operands too, as GNU tools take them.
      {{"FILE", "--strict", "--format", "json"}, "strict format=json | FILE "},
      {{"--strict", "--", "--days", "-"}, "strict | --days | - "},
      {{"-", "--help"}, "help | - "},
      // Errors: the first one ends the reading.
      {{"--days"}, "error: --days needs a value"},
      {{"--strict=yes"}, "error: --strict takes no value"},
      {{"--days", "1", "--days=2"}, "days=1 error: --days is given twice"},
      {{"--strict", "--strict"}, "strict error: --strict is given twice"},
      {{"--nope", "FILE"}, "error: unknown option '--nope'"},
      {{"--nope=1"}, "error: unknown option '--nope=1'"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"-days", "5"}, "error: unknown option '-d'"},
      // An abbreviation, unique or not, is no option's name.
      {{"--str"}, "error: unknown option '--str'"},
      {{"--for", "json"}, "error: unknown option '--for'"},
      {{"--da=1"}, "error: unknown option '--da=1'"},
      {{"--\x1b[2J"}, "error: unknown option '--\\x1b[2J'"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(read_all(c.args), c.read) << shown;
  }
}

TEST(OptionReader, StartsAfreshForEachReader) {
  EXPECT_EQ(read_all({"--days", "1", "A"}), "days=1 | A ");
  EXPECT_EQ(read_all({"--days", "1", "B"}), "days=1 | B ");
}

// What read_all_options asks for, with "days" taking only 1 to 9; the values taken, in order.
std::string requested(std::vector<std::string> args) {
  command_line line(args);
  option_reader reader(line.argc(), line.argv(), check_like);
  usage_message error;
  std::string taken;
  const option_request asked =
      read_all_options(reader, error, [&](std::size_t index, const char *value) {
        taken += std::string(check_like[index].name) + " ";
        if (index == 1 && !parse_count(value, 1, 9)) {
          error.set("--days needs 1 to 9");
          return false;
        }
        return true;
      });
  switch (asked) {
    case option_request::run:
      return taken + "run";
    case option_request::help:
      return taken + "help";
    case option_request::version:
      return taken + "version";
    case option_request::usage_error:
      break;
  }
  return taken + "error: " + error.c_str();
}

TEST(ReadAllOptions, AnswersHelpOnlyOnceTheWholeLineReadsWell) {
  EXPECT_EQ(requested({"--strict", "FILE"}), "strict run");
  EXPECT_EQ(requested({"--help", "--strict", "A", "B"}), "strict help");
  // help is never handed to the program's own options.
  EXPECT_EQ(requested({"--help"}), "help");
  EXPECT_EQ(requested({"--help", "--nope"}), "error: unknown option '--nope'");
  EXPECT_EQ(requested({"--help", "--days=10"}), "days error: --days needs 1 to 9");
  EXPECT_EQ(requested({"--days=10", "--strict"}), "days error: --days needs 1 to 9");
}

TEST(QuotedArgument, EscapesAndCutsLongArgumentsWhole) {
  EXPECT_STREQ(quoted_argument("a\nb").c_str(), "'a\\nb'");
  const std::string long_text(200, 'y');
  const std::string shown = quoted_argument(long_text).c_str();
  EXPECT_EQ(shown, "'" + std::string(90, 'y') + "...'");
  // An escape that does not fit is left out whole, never cut in two.
  const std::string escapes = std::string(89, 'y') + "\x01\x02";
  EXPECT_STREQ(quoted_argument(escapes).c_str(), ("'" + std::string(89, 'y') + "...'").c_str());
}

TEST(ParseCount, TakesOnlyAWholeDecimalInRange) {
  EXPECT_EQ(parse_count("31", 1, 3660), 31);
  EXPECT_EQ(parse_count("1", 1, 3660), 1);
  EXPECT_EQ(parse_count("3660", 1, 3660), 3660);
  for (const char *bad : {"", "0", "3661", "+5", "-1", " 5", "5 ", "0x10", "12x", "99999999999"})
    EXPECT_FALSE(parse_count(bad, 1, 3660)) << bad;
}

}  // namespace
}  // namespace korvidel
