// The lines that the preview may list, kept compact.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lines.h"
#include "core/reader.h"

namespace korvidel::check {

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

}  // namespace korvidel::check
