// The reader of a command file: MS-DOS text rules, one line of at most 255 characters at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/dos_text.h"
#include "core/skip_lines.h"

namespace korvidel {

using line_buffer = std::array<char, line_capacity>;

/// Where the reader takes its bytes from: a file, or memory in tests.
class byte_source {
 public:
  /// Fills the front of `into` (never empty); yields the count, 0 at the end, -1 on an error.
  virtual long read(std::span<char> into) = 0;
  /// Whether the bytes read so far may still be taken, as the reader asks before it yields a
  /// line or the end; false, as for a failed read, when they may not. A source whose bytes
  /// cannot change under it has nothing to look at.
  virtual bool confirm() { return true; }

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

/// What the bytes of one physical line show that the reading of it hides; korvidel-check's.
struct line_facts {
  // Characters in front of its line feed, carriage returns not counted; given only for a line
  // longer than one read, 0 for the others.
  std::uint64_t length = 0;
  // The byte of the first NUL, counted from 1 with the carriage returns; 0 for none.
  std::uint64_t nul_column = 0;
  // It ends in a line feed, not at the end of the file or at a Ctrl-Z.
  bool line_feed = false;
  // On line 1 only, where they may be what the file ends its lines with: a carriage return
  // with more of the line behind it.
  bool cr_before_text = false;
  bool operator==(const line_facts &) const = default;
};

/// What the bytes of the file show as a whole, once it is read with facts to its end.
struct file_facts {
  std::optional<std::uint64_t> ctrl_z_line;  // the line that holds the first Ctrl-Z
  // Text besides line ends and Ctrl-Z among the bytes read together with that Ctrl-Z; what
  // follows them is never read.
  bool text_behind_ctrl_z = false;
};

/// Reads a command file as an MS-DOS text file: carriage returns vanish wherever they stand,
/// a line feed ends a line, Ctrl-Z ends the file. Each line is at most 255 characters; of a
/// longer physical line only the first 255 are yielded, marked as cut. The rules are read a
/// byte at a time, in one place (next); the fast path of next_matching only passes over lines
/// (skip_lines.h) and reads every line it stops at with next.
class line_reader {
 public:
  /// The vectors the fast path may look at many bytes with: the widest the processor has, the
  /// widest up to 32 bytes, only those every processor of its kind has, or none, a byte at a
  /// time, so that tests can take each way it has on any processor.
  enum class vectors { widest, up_to_32, baseline, none };

  explicit line_reader(byte_source &source, vectors use = vectors::widest);
  line_reader(const line_reader &) = delete;
  line_reader &operator=(const line_reader &) = delete;

  /// The next line, copied into `into`; `text` views it. After `end` or `error` every call
  /// yields the same again.
  line_read next(line_buffer &into);
  /// The next line as `next(into)` yields it, without the copy: `text` views the reader's own
  /// storage and stays valid until the next call.
  line_read next();
  /// The same, with what the bytes of the line showed in `facts`; the file's facts gather in
  /// file(). A reader read with facts is read so from its first line on, never with
  /// next_matching, which does not keep them.
  line_read next(line_facts &facts);
  [[nodiscard]] const file_facts &file() const { return file_; }
  /// The next line as `next()` yields it, or the end or the error that comes first, passing
  /// over each line one of whose first `field.size()` characters (`field` is not empty) is
  /// neither the field's character there nor `wildcard`, and each line that holds nothing
  /// (holds_nothing in skip_lines.h); `passed` is set to the number of lines passed over before
  /// it. Most of those lines are only counted, never put together, which makes this the cheap
  /// way through a file when most of its lines are of no interest.
  line_read next_matching(std::string_view field, char wildcard, std::size_t &passed);

 private:
  // Everything below is the reader's own. The storage has to be declared here, so that a reader
  // lives wherever its caller puts it, without the heap.
  bool fill();
  line_read read_line(line_facts *facts);
  line_read confirmed(line_read got);
  void stop_at_ctrl_z(bool with_facts);
  bool pass_lines(const line_field &want, std::size_t &passed);

  enum class state : unsigned char { open, ended, failed };
  static constexpr std::size_t chunk_size = std::size_t{64} * 1024;

  byte_source &source_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // Lines ended by a line feed so far, kept only when read with facts.
  std::uint64_t lines_ended_ = 0;
  file_facts file_;
  skip_width width_;
  state state_ = state::open;
  // The fast path's judgement of the lines (skip_lines), kept over chunks since the cost of
  // judging afresh falls on the lines of each chunk's first few KiB; chunks_read_ counts the
  // chunks, to judge afresh every eighth.
  judging judged_ = judging::first_character;
  unsigned char chunks_read_ = 0;
  // Aligned, since the kernel copies a read several times slower into a buffer that starts a few
  // bytes into a page than into one that starts at a multiple of 64 bytes.
  alignas(64) std::array<char, chunk_size> chunk_;
  // Where each line is put together.
  line_buffer line_;
};

}  // namespace korvidel
