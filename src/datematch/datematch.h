// Date matching: the date key, the fixed-width number text that builds it, and the rules by
// which a command file is read and its lines are tested.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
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
  std::string_view view() const { return {chars.data(), size}; }
};

/// The value right-aligned in `width` characters (0 to 16, clamped), padded with "0" on the
/// left; a longer value keeps only its last `width` characters, a minus sign counting as one.
num_text num_to_str(int value, int width);

struct date_key {
  std::array<char, key_length + 1> chars{};
  std::string_view view() const { return {chars.data(), key_length}; }
  const char *c_str() const { return chars.data(); }
};

/// "YYYY-MM-DD" of the local date at `instant`.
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
  static constexpr std::size_t chunk_size = 64 * 1024;
  // Zero bytes behind the map's last bits, so that looking ahead for a line's end never meets
  // bits left from an earlier chunk.
  static constexpr std::size_t map_slack = 32;

  bool fill();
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

}  // namespace korvidel
