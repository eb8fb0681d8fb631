// korvidel-check: what a command file does, read by the same rules as korvidel, without
// running anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "datematch.h"

namespace korvidel::check {

struct command_line {
  int number = 0;  // physical line, counted from 1
  std::string text;
  bool cut = false;
  // The line's bytes in the file, its line feed not included.
  std::size_t raw_begin = 0;
  std::size_t raw_end = 0;

  [[nodiscard]] line_read as_read() const { return {read_status::line, text, cut}; }
};

struct command_file_image {
  std::string bytes;
  std::vector<command_line> lines;  // as korvidel's reader yields them
};

/// Splits `bytes` into lines through korvidel's own reader.
command_file_image read_lines(std::string bytes);

struct file_access {
  bool regular = false;
  bool group_writable = false;
  bool world_writable = false;
};

struct finding {
  int line = 0;
  std::string text;
};

/// Every finding, in line order; `today` decides what is in the past.
std::vector<finding> lint(const command_file_image &file, civil_date today, file_access access);

struct day_command {
  int line = 0;
  std::string_view command;
  bool refused = false;
};

/// What korvidel announces on `date`, in file order, by its own decision for each line.
std::vector<day_command> commands_on(const command_file_image &file, civil_date date);

void print_day(civil_date date, const std::vector<day_command> &commands);
/// The next `count` dates from `from` on with at least one announced command.
void print_next(const command_file_image &file, civil_date from, int count);
/// A calendar of the month, then the days with commands.
void print_month(const command_file_image &file, int year, int month, bool inverse_video);

}  // namespace korvidel::check
