// korvidel-check: what a command file does, read by the same rules as korvidel, without
// running anything.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calendar.h"
#include "core/lines.h"
#include "core/reader.h"

namespace korvidel::check {

/// Where the report goes: standard output, a string in tests, nowhere for the fuzzer.
class output {
 public:
  virtual void write(std::string_view text) = 0;

 protected:
  ~output() = default;
};

enum class severity {
  error,    // korvidel will never run the line as written
  warning,  // the line runs or ran, but may surprise
};

struct finding {
  line_number line = 0;
  severity level = severity::error;
  std::string text;

  bool operator==(const finding &o) const {
    return line == o.line && level == o.level && text == o.text;
  }
};

/// What the bytes of one physical line show that korvidel's reading of it hides.
struct raw_line {
  // Characters in front of its line feed, carriage returns not counted; given only for a line
  // longer than one read, 0 for the others.
  std::uint64_t length = 0;
  // The byte of the first NUL, counted from 1 with the carriage returns; 0 for none.
  std::uint64_t nul_column = 0;
  // It ends in a line feed, not at the end of the file or at a Ctrl-Z.
  bool line_feed = false;
  // A carriage return with more of the line behind it.
  bool cr_before_text = false;
};

/// What the bytes of the file show as a whole.
struct raw_file {
  std::optional<line_number> ctrl_z_line;  // the line that holds the first Ctrl-Z
  // Text besides line ends and Ctrl-Z among the bytes read together with that Ctrl-Z; what
  // follows them is never read.
  bool text_behind_ctrl_z = false;
};

/// One kept line as the preview lists it: its field (an index into the store's distinct date
/// fields) and its command text, which is all that decides what korvidel announces.
struct command_line {
  line_number number = 0;
  std::uint32_t field = 0;
  std::string_view command;  // linecmd of the line
  bool cut = false;          // refused on every date its pattern matches, as plan_line decides
};

/// The lines that the preview may list, in file order: of each line its command text and a few
/// bytes, and of each distinct date field its ten characters, so that memory follows the
/// command texts kept, not the size of the file nor a structure per line.
class command_lines {
 public:
  command_lines() = default;
  command_lines(const command_lines &) = delete;
  command_lines &operator=(const command_lines &) = delete;
  command_lines(command_lines &&) = default;
  command_lines &operator=(command_lines &&) = default;
  ~command_lines() = default;

  /// Keeps `line`, read as line `number`: its pattern must match some date, and it must hold a
  /// command or be cut (announced_on_some_date). Numbers grow from call to call.
  void add(line_number number, const line_read &line);
  /// Lets go of what only add needs, once the last line is added; add may follow all the same.
  void done_adding();
  [[nodiscard]] std::size_t size() const { return lines_; }
  [[nodiscard]] std::size_t fields() const { return field_listing_.size(); }
  /// The first ten characters of the lines of `field`.
  [[nodiscard]] std::string_view field_text(std::uint32_t field) const;
  /// How many bytes the listing of the lines of `field` takes, about: their commands and some
  /// twenty bytes each besides.
  [[nodiscard]] std::uint64_t field_listing(std::uint32_t field) const {
    return field_listing_[field];
  }

  /// Walks the kept lines in file order; the views stay valid while the store lives.
  class cursor {
   public:
    explicit cursor(const command_lines &lines) : lines_(lines) {}
    /// The next line, or none after the last.
    std::optional<command_line> next();

   private:
    const command_lines &lines_;
    std::size_t block_ = 0;
    std::size_t at_ = 0;
    command_line last_;
  };

 private:
  std::uint32_t field_of(std::string_view text);
  char *room(std::size_t bytes);

  // Each line as a varint of (line number step << 2 | cut << 1 | new field), then the field's
  // index as a varint when it differs from the line before, a length byte and the command's
  // bytes. The store grows a block at a time, so that it is never copied to grow.
  static constexpr std::size_t block_size = std::size_t{1} << 20U;
  using block = std::array<char, block_size>;
  std::vector<std::unique_ptr<block>> blocks_;
  std::vector<std::size_t> block_used_;
  std::size_t lines_ = 0;
  line_number last_number_ = 0;
  std::uint32_t last_field_ = 0;
  // The distinct fields: their texts side by side, a table of open addressing that finds
  // them by text, and the size of each one's listing.
  std::string field_texts_;
  std::vector<std::uint32_t> field_slots_;
  std::vector<std::uint64_t> field_listing_;
};

/// Whether korvidel announces `line` on some date from 0000-01-01 to 9999-12-31.
bool announced_on_some_date(const line_read &line);

/// Where the reading of a command file hands what it finds, as it finds it.
class reading_sink {
 public:
  virtual void found(const finding &f) = 0;
  /// Each line announced on some date, as the reader yielded it.
  virtual void announced(line_number number, const line_read &line) = 0;

 protected:
  ~reading_sink() = default;
};

/// Reads a command file from `source` as korvidel does, up to its end or its first Ctrl-Z,
/// and hands its findings (in line order) and the lines korvidel may announce to `sink`;
/// `today` decides what is past. False when a read fails; what was handed on stays.
bool read_command_file(byte_source &source, civil_date today, reading_sink &sink);

/// All of a reading at once, for the tests and the fuzzer: a file's findings in line order and
/// every line that korvidel announces on some date.
struct command_file_report {
  std::vector<finding> findings;
  command_lines lines;
  bool read_failed = false;
};
command_file_report read_command_file(byte_source &source, civil_date today);

/// Who besides the user may change a directory on the way to the command file.
struct dir_access {
  bool group_writable = false;
  bool world_writable = false;
  bool sticky = false;  // then only a file's owner may rename or remove it
  // The owner, when it is neither the user who runs the check nor root.
  std::optional<std::uint64_t> other_owner;
  std::string other_owner_name;  // empty when the system knows no name
  std::string path;              // as the system names it, after every symbolic link
};

/// Who besides the user may change the command file, as far as the system tells; a
/// default-constructed value knows nothing, and all is left so for anything but a regular file.
struct file_access {
  bool regular = false;
  bool group_writable = false;
  bool world_writable = false;
  // The owner, when it is neither the user who runs the check nor root.
  std::optional<std::uint64_t> other_owner;
  std::string other_owner_name;  // empty when the system knows no name
  // The directories from the one that holds the file itself, after every symbolic link, up to
  // the root: whoever may change any of them may put another file in its place.
  std::vector<dir_access> directories;
  // The directory that holds the symbolic link named on the command line, when it is none of
  // `directories`.
  std::optional<dir_access> link_directory;
};

/// The findings of line `number`; `raw` is what its bytes showed.
void lint_line(line_number number, const line_read &line, const raw_line &raw, civil_date today,
               std::vector<finding> &out);
/// The findings that only the end of the reading can tell.
void lint_end(const raw_file &raw, std::vector<finding> &out);
/// Warnings on line 1 about who else may change the file.
std::vector<finding> access_findings(const file_access &access);

struct day_command {
  line_number line = 0;
  std::string_view command;
  bool refused = false;
};

/// What korvidel announces on `date`, in file order, by its own decision for each line: a pass
/// over every kept line, for the tests and the fuzzer.
std::vector<day_command> commands_on(const command_lines &lines, civil_date date);

/// A date on which korvidel announces some command, with the date fields that match it.
struct scheduled_day {
  civil_date date;
  std::vector<std::uint32_t> fields;  // of the store the schedule walks
};

/// The dates from `from` on on which korvidel announces some command of `lines`, in order. The
/// lines of one date field share their dates, so the pattern analysis finds the next date of
/// each distinct field, and a date costs the fields that match it, never a pass over the lines.
class command_schedule {
 public:
  /// `lines` must outlive the schedule, and no line may be added to it meanwhile.
  command_schedule(const command_lines &lines, civil_date from);

  /// The next date with commands; none when no date up to 9999-12-31 is left.
  std::optional<scheduled_day> next();
  /// What korvidel announces on `day`, as commands_on yields it on that date.
  [[nodiscard]] std::vector<day_command> commands(const scheduled_day &day) const;

 private:
  // A date packed into one number that sorts as the date does: a queue entry for each distinct
  // field, of which a file may have millions.
  struct due {
    std::uint32_t date;
    std::uint32_t field;
  };
  static bool later(const due &a, const due &b) { return a.date > b.date; }
  void enqueue(std::uint32_t field, std::optional<civil_date> date);

  const command_lines &lines_;
  // The next date of each field that has one left, the soonest first (a heap).
  std::vector<due> queue_;
};

/// Writes days with what korvidel announces on each, as print_day does, in the order they are
/// given. The days are gathered until their listings would pass a bound of memory, and one pass
/// over the kept lines lists them all; a day that alone passes the bound gets a pass of its own,
/// which writes its lines as it finds them.
class day_lister {
 public:
  day_lister(const command_lines &lines, output &out);
  day_lister(const day_lister &) = delete;
  day_lister &operator=(const day_lister &) = delete;
  ~day_lister() = default;

  /// Lists `day` after the days before it, with `before` (a blank line, or nothing) in front.
  void add(scheduled_day day, std::string_view before);
  /// Writes what is gathered; also before anything else goes to the output.
  void flush();

 private:
  struct pending {
    scheduled_day day;
    std::string_view before;
    std::string listing;
  };
  [[nodiscard]] std::uint64_t estimate(const scheduled_day &day) const;
  void list_alone(const pending &p);

  const command_lines &lines_;
  output &out_;
  std::vector<pending> pending_;
  std::uint64_t pending_bytes_ = 0;
  // For the pass: where each field's days start in `field_days_`, plus one; 0 for none.
  std::vector<std::uint32_t> first_of_field_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> field_days_;  // field, day
};

/// One finding as FILE:LINE: error: TEXT or FILE:LINE: warning: TEXT.
void print_finding(output &out, std::string_view file, const finding &f);
/// Each finding as print_finding writes it.
void print_findings(output &out, std::string_view file, const std::vector<finding> &findings);
/// The line that heads a day's listing, and "nothing to execute" under it when `nothing`.
void print_day_heading(output &out, civil_date date, bool nothing);
/// One command of a day's listing, as print_day writes it, appended to `text`.
void append_day_entry(std::string &text, const day_command &c);
void print_day(output &out, civil_date date, const std::vector<day_command> &commands);
/// The next `count` dates from `from` on with at least one announced command.
void print_next(output &out, const command_lines &lines, civil_date from, int count);
/// A calendar of the month, then the days with commands.
void print_month(output &out, const command_lines &lines, int year, int month, bool inverse_video);

struct check_options {
  std::string_view file_name;  // in front of each finding
  civil_date today;            // for the preview and for what is past
  std::optional<int> next;
  std::optional<civil_date> month;  // its first day
  bool strict = false;              // warnings fail the check too
  bool inverse_video = false;
  file_access access;
};

enum class check_result {
  passed,
  failed,      // an error, or with `strict` any finding
  unreadable,  // a read failed; the findings of the lines before it were written
  // Today's list outgrew memory, and no temporary file could take it; the findings were
  // written.
  no_temporary_file,
};

/// The whole check of one command file: reads it from `source` and writes its findings as it
/// finds them, then the preview that `options` asks for. The plain check keeps nothing of the
/// lines but today's list, which goes to a temporary file (tmpfile) once it outgrows a few
/// MiB; --next and --month keep the lines that they can still list (command_lines).
check_result check_file(byte_source &source, const check_options &options, output &out);

}  // namespace korvidel::check
