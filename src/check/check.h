// korvidel-check: what a command file does, read by the same rules as korvidel, without
// running anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"
#include "core/reader.h"

namespace korvidel::check {

// Physical lines, counted from 1 as an editor counts them. A stream without end can hold more
// lines than an int counts.
using line_number = std::uint64_t;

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

struct command_line {
  line_number number = 0;
  line_read line;  // as korvidel's reader yielded it
};

/// The lines that korvidel announces on some date; all others are dropped as they are read, so
/// that memory follows the dated commands, not the size of the file.
class command_lines {
 public:
  void add(line_number number, const line_read &line);
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  /// Views into this object, valid while no line is added.
  [[nodiscard]] command_line operator[](std::size_t i) const;

 private:
  struct entry {
    line_number number;
    std::size_t begin;
    std::uint16_t size;
    bool cut;
  };
  std::string text_;
  std::vector<entry> entries_;
};

/// Whether korvidel announces `line` on some date from 0000-01-01 to 9999-12-31.
bool announced_on_some_date(const line_read &line);

struct command_file_report {
  std::vector<finding> findings;  // in line order
  command_lines lines;
  bool read_failed = false;
};

/// Reads a command file from `source` as korvidel does, up to its end or its first Ctrl-Z, and
/// keeps its findings and the lines that korvidel may announce; `today` decides what is past.
command_file_report read_command_file(byte_source &source, civil_date today);

/// Who besides the user may change a directory.
struct dir_access {
  bool group_writable = false;
  bool world_writable = false;
  bool sticky = false;  // then only a file's owner may rename or remove it
};

/// Who besides the user may change the command file, as far as the system tells; all false for
/// anything but a regular file.
struct file_access {
  bool regular = false;
  bool group_writable = false;
  bool world_writable = false;
  // The owner, when it is neither the user who runs the check nor root.
  std::optional<std::uint64_t> other_owner;
  std::string other_owner_name;  // empty when the system knows no name
  dir_access directory;          // the directory that holds the file itself
  // The directory that holds the symbolic link named on the command line, when the link lies
  // in another directory than the file.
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

/// What korvidel announces on `date`, in file order, by its own decision for each line.
std::vector<day_command> commands_on(const command_lines &lines, civil_date date);

/// A date on which korvidel announces some command, with the date fields that match it.
struct scheduled_day {
  civil_date date;
  std::vector<std::size_t> fields;  // of the schedule that yielded it
};

/// The dates from `from` on on which korvidel announces some command of `lines`, in order. The
/// lines of one date field share their dates, so the pattern analysis finds the next date of
/// each distinct field, and a date costs the fields that match it and their lines, never a pass
/// over the file.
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
    std::size_t field;
  };
  static bool later(const due &a, const due &b) { return a.date > b.date; }
  void enqueue(std::size_t field, std::optional<civil_date> date);
  [[nodiscard]] std::string_view field_text(std::size_t field) const;

  const command_lines &lines_;
  // The indices of the lines, grouped by field, in file order within each field.
  std::vector<std::size_t> order_;
  // Where each field's lines begin in order_, and at the end the size of order_.
  std::vector<std::size_t> field_start_;
  // The next date of each field that has one left, the soonest first (a heap).
  std::vector<due> queue_;
};

/// Each finding as FILE:LINE: error: TEXT or FILE:LINE: warning: TEXT.
void print_findings(output &out, std::string_view file, const std::vector<finding> &findings);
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
  unreadable,  // a read failed; nothing was written
};

/// The whole check of one command file: reads it from `source` and writes its findings and the
/// preview that `options` asks for.
check_result check_file(byte_source &source, const check_options &options, output &out);

}  // namespace korvidel::check
