#include "datematch/reader.h"

#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvidel {

namespace {

#if defined(__SSE2__)
bool is_special(char c) { return c == '\n' || c == '\r' || c == ctrl_z; }

using map_word = unsigned long long;

// A byte no greater than Ctrl-Z may be special; the others never are. The map marks these
// candidates, which is cheaper than telling the three special bytes apart; the other control
// characters among them (tab, NUL and the like) are rare in command files and are passed over
// where a line's end is looked for.
bool is_candidate(char c) { return static_cast<unsigned char>(c) <= ctrl_z; }

map_word candidates_16(const char *p) {
  const __m128i top = _mm_set1_epi8(ctrl_z);
  // The intrinsic's own type for an unaligned load of 16 bytes.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));  // NOLINT
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, top), top)));
}

// The map of `bytes`, bit i of byte k for bytes[8 * k + i] (the words are stored as the x86
// holds them, lowest byte first), followed by zeros.
void map_candidates(std::span<const char> bytes, unsigned char *map, std::size_t slack) {
  const char *const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t at = 0;
  for (; n - at >= 64; at += 64) {
    const map_word bits = candidates_16(p + at) | candidates_16(p + at + 16) << 16 |
                          candidates_16(p + at + 32) << 32 | candidates_16(p + at + 48) << 48;
    std::memcpy(map + at / 8, &bits, sizeof bits);
  }
  map_word rest = 0;
  for (std::size_t i = 0; at + i < n; ++i) {
    if (is_candidate(p[at + i])) rest |= map_word{1} << i;
  }
  std::memcpy(map + at / 8, &rest, sizeof rest);
  std::memset(map + at / 8 + sizeof rest, 0, slack - sizeof rest);
}

// 64 bits of the map from its byte `p` on.
map_word map_bits(const unsigned char *p) {
  map_word bits = 0;
  std::memcpy(&bits, p, sizeof bits);
  return bits;
}
#endif

}  // namespace

// The reader's ways, kept out of its header: static functions on the reader's storage.
struct line_reader::impl {
  static bool fill(line_reader &r);
  static std::size_t whole_line(line_reader &r);
  static line_read pieced_line(line_reader &r);
  static void stop_at_ctrl_z(line_reader &r);
  static read_status drop_rest_of_line(line_reader &r);
  static read_status follows_whole_line(line_reader &r);
};

bool line_reader::impl::fill(line_reader &r) {
  if (r.state_ != state::open) return false;
  const long got = r.source_.read(r.chunk_);
  if (got > 0) {
    r.pos_ = 0;
    r.len_ = static_cast<std::size_t>(got);
#if defined(__SSE2__)
    map_candidates(std::span(r.chunk_).first(r.len_), r.map_.data(), map_slack);
#endif
    return true;
  }
  r.state_ = got == 0 ? state::ended : state::failed;
  return false;
}

#if defined(__SSE2__)
// The usual line: it lies well inside the chunk and, within 255 characters, ends in a line feed
// or a carriage return and a line feed, with no other carriage return or Ctrl-Z in front. Its
// end is found through the map; a carriage return before it becomes the line feed, so that the
// line can be yielded where it lies. Yields its length, or 0, with nothing consumed, for every
// other line.
std::size_t line_reader::impl::whole_line(line_reader &r) {
  // A window of the map starts at one of its bytes, at a multiple of 8 bytes of the chunk; 56 of
  // its 64 bits are left whatever the line's offset within those 8.
  constexpr std::size_t window = 56;
  constexpr map_word in_window = (map_word{1} << window) - 1;
  const std::size_t pos = r.pos_;
  // Room for the longest line and the byte after it. The windows then end at most 43 bytes into
  // the map from `pos / 8`, which is within its slack behind the bytes read.
  if (r.len_ - pos <= line_capacity) return 0;
  char *from = r.chunk_.data() + pos;
  const unsigned char *map = r.map_.data() + pos / 8;
  const std::size_t shift = pos % 8;

  for (std::size_t first = 0; first < max_line_read; first += 2 * window) {
    // The high window keeps its last bits: they are the first of the next window, which is only
    // looked at when these are all 0.
    map_word low = map_bits(map + first / 8) >> shift & in_window;
    map_word high = map_bits(map + (first + window) / 8) >> shift;
    while ((low | high) != 0) {
      // Which window holds the first candidate is chosen without a branch: half the lines of a
      // usual command file are shorter than 56 characters, and which window would be a coin
      // toss for the processor.
      const map_word in_high = low == 0 ? 1 : 0;
      const map_word bits = low | (high & (0 - in_high));
      const std::size_t at =
          first + window * in_high + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (at >= max_line_read) return 0;
      const char c = from[at];
      if (c == '\n') {
        r.pos_ = pos + at + 1;
        return at + 1;
      }
      if (c == '\r' && from[at + 1] == '\n') {
        from[at] = '\n';
        r.pos_ = pos + at + 2;
        return at + 1;
      }
      if (is_special(c)) return 0;
      // A control character of the text: on to the next candidate (once `low` is used up it
      // stays 0).
      low &= low - 1;
      high &= high - in_high;
    }
  }
  return 0;
}
#else
// Without the map every line takes the byte-at-a-time way.
std::size_t line_reader::impl::whole_line(line_reader & /*r*/) { return 0; }
#endif

// No line behind a Ctrl-Z is ever yielded, and nothing more is read.
void line_reader::impl::stop_at_ctrl_z(line_reader &r) {
  r.state_ = state::ended;
  r.pos_ = r.len_;
}

line_read line_reader::next(line_buffer &into) {
  const line_read got = next();
  if (got.status != read_status::line) return got;
  std::memcpy(into.data(), got.text.data(), got.text.size());
  return {read_status::line, std::string_view(into.data(), got.text.size()), got.cut};
}

line_read line_reader::next() {
  const std::size_t start = pos_;
  // cppcheck-suppress knownConditionTrueFalse ; always false only where there is no map
  if (const std::size_t size = impl::whole_line(*this)) {
    return {read_status::line, std::string_view(chunk_.data() + start, size), false};
  }
  return impl::pieced_line(*this);
}

// Every other line, a byte at a time: lines across the end of a chunk, carriage returns inside
// a line, Ctrl-Z, the end of the file, and lines that are cut.
line_read line_reader::impl::pieced_line(line_reader &r) {
  std::size_t out = 0;
  const auto yield = [&](bool cut) {
    return line_read{read_status::line, std::string_view(r.line_.data(), out), cut};
  };
  const auto stopped = [&]() {
    if (r.state_ == state::failed) return line_read{read_status::error, {}, false};
    // The last line of a file need not end in a line feed.
    return out == 0 ? line_read{} : yield(false);
  };

  while (out < max_line_read) {
    if (r.pos_ == r.len_ && !fill(r)) return stopped();
    const char c = r.chunk_[r.pos_++];
    if (c == ctrl_z) {
      stop_at_ctrl_z(r);
      return stopped();
    }
    // A carriage return is dropped and does not count.
    if (c == '\r') continue;
    r.line_[out++] = c;
    if (c == '\n') return yield(false);
  }

  switch (follows_whole_line(r)) {
    case read_status::end:
      return yield(false);
    case read_status::error:
      return {read_status::error, {}, false};
    case read_status::line:
      break;
  }
  if (drop_rest_of_line(r) == read_status::error) return {read_status::error, {}, false};
  return yield(true);
}

// After a full read of 255 characters: `end` when the physical line ends right there (its line
// feed, now consumed, or the end of the file), `line` when more of it follows.
read_status line_reader::impl::follows_whole_line(line_reader &r) {
  for (;;) {
    if (r.pos_ == r.len_ && !fill(r)) {
      return r.state_ == state::failed ? read_status::error : read_status::end;
    }
    const char c = r.chunk_[r.pos_];
    if (c == '\r') {
      ++r.pos_;
      continue;
    }
    if (c == '\n') {
      ++r.pos_;
      return read_status::end;
    }
    if (c == ctrl_z) {
      stop_at_ctrl_z(r);
      return read_status::end;
    }
    return read_status::line;
  }
}

// Consumes the rest of a physical line up to and including its line feed.
read_status line_reader::impl::drop_rest_of_line(line_reader &r) {
  for (;;) {
    if (r.pos_ == r.len_ && !fill(r)) {
      return r.state_ == state::failed ? read_status::error : read_status::end;
    }
    const char c = r.chunk_[r.pos_++];
    if (c == '\n') return read_status::line;
    if (c == ctrl_z) {
      stop_at_ctrl_z(r);
      return read_status::end;
    }
  }
}

}  // namespace korvidel
