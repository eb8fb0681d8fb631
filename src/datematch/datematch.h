// Date matching: the date key, the fixed-width number text that builds it, and the rules by
// which a command file is read and its lines are tested.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>

namespace korvidel {

// One read takes at most this many characters, the line feed among them.
inline constexpr std::size_t max_line_read = 255;
inline constexpr std::size_t line_capacity = max_line_read + 1;
inline constexpr std::size_t key_length = 10;
// Everything after the date field of the longest line.
inline constexpr std::size_t max_command_text = max_line_read - key_length;
inline constexpr int max_num_width = 16;

inline constexpr char ctrl_z = '\x1a';

using line_buffer = std::array<char, line_capacity>;
using command_buffer = std::array<char, line_capacity>;

struct num_text {
  std::array<char, max_num_width + 1> chars{};
  std::size_t size = 0;
  [[nodiscard]] std::string_view view() const { return {chars.data(), size}; }
};

/// The value right-aligned in `width` characters (0 to 16, clamped), padded with "0" on the
/// left; a longer value keeps only its last `width` characters, a minus sign counting as one.
num_text num_to_str(int value, int width);

struct date_key {
  std::array<char, key_length + 1> chars{};
  [[nodiscard]] std::string_view view() const { return {chars.data(), key_length}; }
  [[nodiscard]] const char *c_str() const { return chars.data(); }
};

/// "YYYY-MM-DD" of the local date at `instant`; none when the platform cannot tell that date
/// (errno says why).
std::optional<date_key> local_datekey(std::time_t instant);
/// As `local_datekey`, with "1900-01-00", which names no date, when there is none.
date_key datekey(std::time_t instant);
/// "YYYY-MM-DD" of the local date now.
date_key datekey();

/// 1 when each of the first ten characters of `line` equals the key's or is "?".
int linetest(std::string_view key, std::string_view line);

/// The command text of a line that passed `linetest`: from column 11, after any spaces, up to
/// the first line feed or NUL.
std::string_view linecmd(std::string_view line);

/// Where the reader takes its bytes from: a file, or memory in tests.
class byte_source {
 public:
  /// Fills at most `capacity` bytes; yields the count, 0 at the end, -1 on an error.
  virtual long read(char *into, std::size_t capacity) = 0;

 protected:
  ~byte_source() = default;
};

enum class read_status { line, end, error };

struct line_read {
  read_status status = read_status::end;
  std::string_view text;
  // The physical line was longer than one read; its rest was dropped unseen.
  bool cut = false;
};

/// Reads a command file as an MS-DOS text file: carriage returns vanish wherever they stand,
/// a line feed ends a line, Ctrl-Z ends the file. Each line is at most 255 characters; of a
/// longer physical line only the first 255 are yielded, marked as cut.
class line_reader {
 public:
  // The chunk is filled by each read before any byte of it is looked at.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  explicit line_reader(byte_source &source) : source_(source) {}
  line_reader(const line_reader &) = delete;
  line_reader &operator=(const line_reader &) = delete;

  /// The next line, copied into `into`; `text` views it. After `end` or `error` every call
  /// yields the same again.
  line_read next(line_buffer &into);
  /// The next line as `next(into)` yields it, without the copy: `text` views the reader's own
  /// storage and stays valid until the next call.
  line_read next();

 private:
  enum class state { open, ended, failed };
  static constexpr std::size_t chunk_size = std::size_t{64} * 1024;
  // Zero bytes behind the map's last bits, so that looking ahead for a line's end never meets
  // bits left from an earlier chunk.
  static constexpr std::size_t map_slack = 32;

  bool fill();
  // cppcheck-suppress functionStatic ; it needs no member only where there is no map
  std::size_t whole_line();
  line_read pieced_line();
  void stop_at_ctrl_z();
  read_status drop_rest_of_line();
  read_status follows_whole_line();

  byte_source &source_;
  state state_ = state::open;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::array<char, chunk_size> chunk_;
  // One bit for each byte of the chunk, 8 to a byte, set where the byte is no greater than
  // Ctrl-Z: line feeds, carriage returns and Ctrl-Z are among these.
  std::array<unsigned char, chunk_size / 8 + map_slack> map_;
  // Where a line that does not lie whole in the chunk is put together.
  line_buffer line_;
};

/// What the driver does with one line.
enum class line_plan {
  skip,        // a comment or an empty line, passed over on its first character
  no_match,    // the date pattern does not match the key
  no_command,  // matches, but the command text is empty: neither run nor counted
  run,         // counted, announced and run
  refuse,      // counted and announced, but the line was cut, so its command is not run
};

struct line_decision {
  line_plan plan = line_plan::skip;
  std::string_view command;  // the command text, for run and refuse
};

/// The driver's decision for `line` on the date of `key`; `command` views the line's text.
line_decision lineplan(std::string_view key, const line_read &line);

// Calendar dates as the key shows them: years 0000 to 9999 of the Gregorian calendar, which a
// four-digit key can tell apart (a later year shows only its last four digits).

struct civil_date {
  int year = 0;
  int month = 1;
  int day = 1;
};

inline constexpr civil_date first_key_date{0, 1, 1};
inline constexpr civil_date last_key_date{9999, 12, 31};

constexpr bool operator==(civil_date a, civil_date b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
constexpr bool operator!=(civil_date a, civil_date b) { return !(a == b); }
constexpr bool operator<(civil_date a, civil_date b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}
constexpr bool operator<=(civil_date a, civil_date b) { return !(b < a); }

bool is_leap_year(int year);
int days_in_month(int year, int month);
/// True for a real date from 0000-01-01 to 9999-12-31.
bool is_key_date(civil_date date);
/// The following day; none after 9999-12-31.
std::optional<civil_date> next_day(civil_date date);
/// 0 for Monday to 6 for Sunday.
int weekday(civil_date date);
/// The key of `date`, built as `datekey()` builds today's.
date_key datekey(civil_date date);
/// The date of a text "YYYY-MM-DD" of exactly ten characters naming a real date.
std::optional<civil_date> parse_datekey(std::string_view text);

// What a line's date pattern can match, decided by the same rule as `linetest`.

/// Why a line's date pattern can never match, or `none` when it matches some date. Checked in
/// this order; the first that applies is given.
enum class pattern_fault {
  none,
  blank,             // only spaces or tabs before the line's end
  not_a_date,        // does not begin like a date at all
  nul,               // a NUL byte among the first ten characters
  leading_blank,     // a date preceded by a space or a tab
  two_digit_year,    // YY-MM-DD
  day_first,         // DD-MM-YYYY
  too_short,         // the line ends before ten characters
  year_char,         // neither a digit nor "?" in the year
  separator,         // neither "-" nor "?" after the year or the month
  month_char,        // neither a digit nor "?" in the month
  day_char,          // neither a digit nor "?" in the day
  no_such_month,     // no month 01 to 12 fits the month field
  no_such_day,       // no day 01 to 31 fits the day field
  day_not_in_month,  // no fitting month has a fitting day (02-30, 04-31)
  no_leap_year,      // only 02-29 fits, and no fitting year is a leap year
};

struct pattern_verdict {
  pattern_fault fault = pattern_fault::none;
  // Index of the character to blame (for nul and the *_char and separator faults), otherwise
  // the start of the field concerned.
  std::size_t column = 0;
};

pattern_verdict patterncheck(std::string_view line);
/// The first date from `from` on (inclusive) whose key the line's pattern matches.
std::optional<civil_date> nextmatch(std::string_view line, civil_date from);
/// The last date up to `upto` (inclusive) whose key the line's pattern matches.
std::optional<civil_date> lastmatch(std::string_view line, civil_date upto);

}  // namespace korvidel
