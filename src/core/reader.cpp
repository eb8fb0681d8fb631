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

// The reader's ways, kept out of its header: static functions on the reader's storage.
struct line_reader::impl {
  static bool fill(line_reader &r);
  static line_read read_line(line_reader &r, line_facts *facts);
  static void stop_at_ctrl_z(line_reader &r, bool with_facts);
  static bool pass_lines(line_reader &r, const line_field &want, std::size_t &passed);
};

// The chunk is filled by each read before any byte of it is looked at.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
line_reader::line_reader(byte_source &source, vectors use)
    : source_(source), width_(width_for(use)) {}

bool line_reader::impl::fill(line_reader &r) {
  if (r.state_ != state::open) return false;
  const long got = r.source_.read(r.chunk_);
  if (got > 0) {
    r.pos_ = 0;
    r.len_ = static_cast<std::size_t>(got);
    if (++r.chunks_ % 8 == 0) r.crowded_ = false;
    return true;
  }
  r.state_ = got == 0 ? state::ended : state::failed;
  return false;
}

// No line behind a Ctrl-Z is ever yielded, and nothing more is read; the reader's pos_ is at
// the Ctrl-Z.
void line_reader::impl::stop_at_ctrl_z(line_reader &r, bool with_facts) {
  if (with_facts && !r.file_.ctrl_z_line) {
    r.file_.ctrl_z_line = r.lines_ended_ + 1;
    for (std::size_t i = r.pos_ + 1; i < r.len_; ++i) {
      if (!is_line_end(r.chunk_[i])) {
        r.file_.text_behind_ctrl_z = true;
        break;
      }
    }
  }
  r.state_ = state::ended;
  r.pos_ = r.len_;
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

// The rules, a byte at a time: a carriage return is dropped, a line feed ends the line, a
// Ctrl-Z the file; a line takes at most 255 characters, and of a longer one the rest through
// its line feed is dropped. A fault ends the reading, and the line it cuts short is lost; the
// last line of a file need not end in a line feed. The facts, when asked for, are gathered on
// the way.
line_read line_reader::impl::read_line(line_reader &r, line_facts *facts) {
  std::size_t out = 0;
  bool full = false;
  bool cut = false;
  fact_watch watch(facts);
  const auto yield = [&] {
    watch.finish();
    if (out == 0) return line_read{};
    return line_read{read_status::line, std::string_view(r.line_.data(), out), cut};
  };

  for (;;) {
    if (r.pos_ == r.len_ && !fill(r)) {
      if (r.state_ == state::failed) return {read_status::error, {}, false};
      return yield();
    }
    const char c = r.chunk_[r.pos_];
    watch.note(c, r.lines_ended_ == 0);
    if (c == ctrl_z) {
      stop_at_ctrl_z(r, facts != nullptr);
      return yield();
    }
    ++r.pos_;
    if (c == '\r') continue;
    if (c == '\n') {
      ++r.lines_ended_;
      // A line of exactly 255 characters is yielded without its line feed, as a read of 255
      // characters ends there.
      if (!full) r.line_[out++] = '\n';
      return yield();
    }
    if (full) {
      cut = true;
      continue;
    }
    r.line_[out++] = c;
    full = out == max_line_read;
  }
}

line_read line_reader::next(line_buffer &into) {
  const line_read got = next();
  if (got.status != read_status::line) return got;
  std::memcpy(into.data(), got.text.data(), got.text.size());
  return {read_status::line, std::string_view(into.data(), got.text.size()), got.cut};
}

line_read line_reader::next() { return impl::read_line(*this, nullptr); }

line_read line_reader::next(line_facts &facts) { return impl::read_line(*this, &facts); }

line_read line_reader::next_matching(std::string_view field, char wildcard, std::size_t &passed) {
  const line_field want{field, wildcard};
  passed = 0;
  for (;;) {
    if (pos_ == len_ && !impl::fill(*this)) return next();
    // A line starts with whatever follows its first carriage returns, which are dropped.
    if (chunk_[pos_] == '\r') {
      pos_ += count_crs(chunk_.data() + pos_, len_ - pos_, width_);
      continue;
    }
    const std::size_t differs = first_difference(chunk_.data() + pos_, len_ - pos_, want);
    if (differs == std::string_view::npos) {
      // A line that may be of interest, and one that may be the end, is read as any line is.
      const line_read got = next();
      if (got.status != read_status::line || may_match(got.text, want)) return got;
      ++passed;
    } else {
      // From the first byte that differs, the line is passed over with those behind it.
      pos_ += differs;
      if (!impl::pass_lines(*this, want, passed)) return next();
    }
  }
}

// From inside a line that is of no interest, counts it and the lines behind it in `passed` until
// one may be of interest. Yields true with the reader at the start of that line, false when the
// file ends first.
bool line_reader::impl::pass_lines(line_reader &r, const line_field &want, std::size_t &passed) {
  for (;;) {
    std::size_t at = r.pos_;
    const skipped how =
        skip_lines(std::span(r.chunk_).first(r.len_), at, want, passed, r.width_, r.crowded_);
    if (how == skipped::at_line) {
      r.pos_ = at;
      return true;
    }
    if (how == skipped::at_ctrl_z) {
      r.pos_ = at;
      stop_at_ctrl_z(r, false);
      return false;
    }
    // The line goes on into the next chunk; at the end of the file it is a line all the same,
    // while a fault loses it.
    r.pos_ = r.len_;
    if (!fill(r)) {
      if (r.state_ == state::ended) ++passed;
      return false;
    }
    // The block searches look at each byte as the one behind another, which the chunk's first
    // byte is not.
    if (r.chunk_[0] == ctrl_z) {
      ++passed;
      stop_at_ctrl_z(r, false);
      return false;
    }
  }
}

}  // namespace korvidel
