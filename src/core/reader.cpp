#include "core/reader.h"

#include <cstring>
#include <span>

#include "core/skip_lines.h"

namespace korvidel {

namespace {

skip_width width_for(line_reader::vectors use) {
  switch (use) {
    case line_reader::vectors::widest:
      return available_width(skip_width::blocks_64);
    case line_reader::vectors::up_to_32:
      return available_width(skip_width::blocks_32);
    case line_reader::vectors::baseline:
      return available_width(skip_width::blocks_16);
    case line_reader::vectors::none:
      break;
  }
  return skip_width::bytes;
}

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == ctrl_z; }

}  // namespace

// The chunk is filled by each read before any byte of it is looked at.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
line_reader::line_reader(byte_source &source, vectors use)
    : source_(source), width_(width_for(use)) {}

bool line_reader::fill() {
  if (state_ != state::open) return false;
  const long got = source_.read(chunk_);
  if (got > 0) {
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    if (++chunks_read_ % 8 == 0) judged_ = judging::first_character;
    return true;
  }
  state_ = got == 0 ? state::ended : state::failed;
  return false;
}

// No line behind a Ctrl-Z is ever yielded, and nothing more is read; the reader's pos_ is at
// the Ctrl-Z.
void line_reader::stop_at_ctrl_z(bool with_facts) {
  if (with_facts && !file_.ctrl_z_line) {
    file_.ctrl_z_line = lines_ended_ + 1;
    for (std::size_t i = pos_ + 1; i < len_; ++i) {
      if (!is_line_end(chunk_[i])) {
        file_.text_behind_ctrl_z = true;
        break;
      }
    }
  }
  state_ = state::ended;
  pos_ = len_;
}

namespace {

// The facts of one line, gathered byte by byte when they are asked for.
class fact_watch {
 public:
  explicit fact_watch(line_facts *facts) : facts_(facts) {
    if (facts_ != nullptr) *facts_ = line_facts{};
  }

  // The byte `c` of the line, on line 1 or another.
  void note(char c, bool line_one) {
    if (facts_ == nullptr) return;
    if (cr_pending_ && !is_line_end(c)) facts_->cr_before_text = true;
    cr_pending_ = false;
    if (c == '\r') {
      ++crs_;
      cr_pending_ = line_one;
    } else if (c == '\0' && facts_->nul_column == 0) {
      facts_->nul_column = bytes_ + 1;
    }
    if (c == '\n') facts_->line_feed = true;
    if (c != '\n' && c != ctrl_z) ++bytes_;
  }

  void finish() {
    if (facts_ != nullptr && bytes_ - crs_ > max_line_read) facts_->length = bytes_ - crs_;
  }

 private:
  line_facts *facts_;
  std::uint64_t bytes_ = 0;  // of the line so far, carriage returns among them
  std::uint64_t crs_ = 0;
  bool cr_pending_ = false;  // the last byte was a carriage return of line 1
};

}  // namespace

// A line or the end is yielded once the source confirms the bytes read; where it does not, the
// reading fails there, and that line is lost with the rest. The lines that next_matching reads
// only to pass them over need none: a look at the file in the middle of a chunk's search costs
// more than the look itself.
line_read line_reader::confirmed(line_read got) {
  if (got.status == read_status::error || source_.confirm()) return got;
  state_ = state::failed;
  pos_ = len_;
  return {read_status::error, {}, false};
}

// The rules, a byte at a time: a carriage return is dropped, a line feed ends the line, a
// Ctrl-Z the file; a line takes at most 255 characters, and of a longer one the rest through
// its line feed is dropped. A fault ends the reading, and the line it cuts short is lost; the
// last line of a file need not end in a line feed. The facts, when asked for, are gathered on
// the way.
line_read line_reader::read_line(line_facts *facts) {
  std::size_t out = 0;
  bool full = false;
  bool cut = false;
  fact_watch watch(facts);
  const auto yield = [&] {
    watch.finish();
    if (out == 0) return line_read{};
    return line_read{read_status::line, std::string_view(line_.data(), out), cut};
  };

  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (state_ == state::failed) return {read_status::error, {}, false};
      return yield();
    }
    const char c = chunk_[pos_];
    watch.note(c, lines_ended_ == 0);
    if (c == ctrl_z) {
      stop_at_ctrl_z(facts != nullptr);
      return yield();
    }
    ++pos_;
    if (c == '\r') continue;
    if (c == '\n') {
      ++lines_ended_;
      // A line of exactly 255 characters is yielded without its line feed, as a read of 255
      // characters ends there.
      if (!full) line_[out++] = '\n';
      return yield();
    }
    if (full) {
      cut = true;
      continue;
    }
    line_[out++] = c;
    full = out == max_line_read;
  }
}

line_read line_reader::next(line_buffer &into) {
  const line_read got = next();
  if (got.status != read_status::line) return got;
  std::memcpy(into.data(), got.text.data(), got.text.size());
  return {read_status::line, std::string_view(into.data(), got.text.size()), got.cut};
}

line_read line_reader::next() { return confirmed(read_line(nullptr)); }

line_read line_reader::next(line_facts &facts) { return confirmed(read_line(&facts)); }

line_read line_reader::next_matching(std::string_view field, char wildcard, std::size_t &passed) {
  const line_field want{field, wildcard};
  passed = 0;
  for (;;) {
    if (pos_ == len_ && !fill()) return confirmed(read_line(nullptr));
    // A line starts with whatever follows its first carriage returns, which are dropped.
    if (chunk_[pos_] == '\r') {
      pos_ += count_crs(chunk_.data() + pos_, len_ - pos_, width_);
      continue;
    }
    const std::size_t differs = first_difference(chunk_.data() + pos_, len_ - pos_, want);
    if (differs == std::string_view::npos) {
      // A line that holds nothing is passed over from its line feed, with the lines behind it,
      // so that a file of such lines takes the fast path too.
      const std::size_t feed = nothing_behind_field(chunk_.data() + pos_, len_ - pos_);
      if (feed != std::string_view::npos) {
        pos_ += feed;
        if (!pass_lines(want, passed)) return confirmed(read_line(nullptr));
        continue;
      }
      // A line that may be of interest, and one that may be the end, is read as any line is;
      // one that holds nothing is passed over all the same.
      const line_read got = read_line(nullptr);
      if (got.status != read_status::line ||
          (may_match(got.text, want) && !holds_nothing(got.text, got.cut))) {
        return confirmed(got);
      }
      ++passed;
    } else {
      // From the first byte that differs, the line is passed over with those behind it.
      pos_ += differs;
      if (!pass_lines(want, passed)) return confirmed(read_line(nullptr));
    }
  }
}

// From inside a line that is of no interest, counts it and the lines behind it in `passed` until
// one may be of interest. Yields true with the reader at the start of that line, false when the
// file ends first.
bool line_reader::pass_lines(const line_field &want, std::size_t &passed) {
  for (;;) {
    std::size_t at = pos_;
    const skip_stop how =
        skip_lines(std::span(chunk_).first(len_), at, want, passed, width_, judged_);
    if (how == skip_stop::line_start) {
      pos_ = at;
      return true;
    }
    if (how == skip_stop::at_ctrl_z) {
      pos_ = at;
      stop_at_ctrl_z(false);
      return false;
    }
    // The line goes on into the next chunk; at the end of the file it is a line all the same,
    // while a fault loses it.
    pos_ = len_;
    if (!fill()) {
      if (state_ == state::ended) ++passed;
      return false;
    }
    // The block searches look at each byte as the one behind another, which the chunk's first
    // byte is not.
    if (chunk_[0] == ctrl_z) {
      ++passed;
      stop_at_ctrl_z(false);
      return false;
    }
  }
}

}  // namespace korvidel
