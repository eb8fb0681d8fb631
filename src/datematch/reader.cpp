#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datematch.h"

namespace korvidel {

namespace {

bool is_special(char c) { return c == '\n' || c == '\r' || c == ctrl_z; }

using map_word = unsigned long long;
constexpr std::size_t word_bits = 64;

// A byte no greater than Ctrl-Z may be special; the others never are. The map marks these
// candidates, which is cheaper than telling the three special bytes apart; the other control
// characters among them (tab, NUL and the like) are rare in command files and are passed over
// where a line is looked for.
bool is_candidate(char c) { return static_cast<unsigned char>(c) <= ctrl_z; }

map_word candidate_bits(const char *p, std::size_t n) {
  map_word bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_candidate(p[i])) bits |= map_word{1} << i;
  }
  return bits;
}

#if defined(__SSE2__)
map_word candidate_bits_16(const char *p) {
  const __m128i top = _mm_set1_epi8(ctrl_z);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, top), top)));
}

map_word candidate_bits_64(const char *p) {
  return candidate_bits_16(p) | candidate_bits_16(p + 16) << 16 | candidate_bits_16(p + 32) << 32 |
         candidate_bits_16(p + 48) << 48;
}
#else
map_word candidate_bits_64(const char *p) { return candidate_bits(p, word_bits); }
#endif

// The map of `n` bytes at `p` into `words`, the last word only as far as the bytes go.
void map_candidates(const char *p, std::size_t n, map_word *words) {
  std::size_t at = 0;
  for (; n - at >= word_bits; at += word_bits) *words++ = candidate_bits_64(p + at);
  if (at < n) *words = candidate_bits(p + at, n - at);
}

// The 64 bits of the map that start at byte `at`.
map_word bits_from(const map_word *map, std::size_t at) {
  const map_word *word = map + at / word_bits;
  const std::size_t shift = at % word_bits;
  // Shifting in two steps keeps each shift below 64 even when `shift` is 0.
  return word[0] >> shift | (word[1] << 1) << (word_bits - 1 - shift);
}

}  // namespace

bool line_reader::fill() {
  if (state_ != state::open) return false;
  const long got = source_.read(chunk_.data(), chunk_.size());
  if (got > 0) {
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    map_candidates(chunk_.data(), len_, map_.data());
    return true;
  }
  state_ = got == 0 ? state::ended : state::failed;
  return false;
}

// The usual line: it lies well inside the chunk and, within 255 characters, ends in a line feed
// or a carriage return and a line feed, with no other carriage return or Ctrl-Z in front. Its
// end is found through the map, and it is copied 128 bytes at a time, more than it needs. Yields
// its length, or 0, with nothing consumed, for every other line.
std::size_t line_reader::whole_line(line_buffer &into) {
  constexpr std::size_t block = 2 * word_bits;
  static_assert(line_capacity % block == 0, "blocks fill the line buffer exactly");
  const std::size_t pos = pos_;
  // Room for a whole buffer and the byte after it; the map then reaches that far as well.
  if (len_ - pos <= line_capacity) return 0;
  const char *from = chunk_.data() + pos;

  for (std::size_t first = 0; first < line_capacity; first += block) {
    std::memcpy(into.data() + first, from + first, block);
    map_word low = bits_from(map_.data(), pos + first);
    map_word high = bits_from(map_.data(), pos + first + word_bits);
    for (;;) {
      if ((low | high) == 0) break;
      // Which half holds the first candidate is chosen without a branch: half the lines of a
      // usual command file are shorter than 64 characters, and which half would be a coin toss.
      const map_word in_high = low == 0 ? 1 : 0;
      const map_word bits = low | (high & (0 - in_high));
      const std::size_t at =
          first + word_bits * in_high + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (at >= max_line_read) return 0;
      const char c = from[at];
      if (c == '\n' || (c == '\r' && from[at + 1] == '\n')) {
        into[at] = '\n';
        pos_ = pos + at + (c == '\n' ? 1 : 2);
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

// No line behind a Ctrl-Z is ever yielded, and nothing more is read.
void line_reader::stop_at_ctrl_z() {
  state_ = state::ended;
  pos_ = len_;
}

line_read line_reader::next(line_buffer &into) {
  std::size_t out = whole_line(into);
  const auto yield = [&](bool cut) {
    return line_read{read_status::line, std::string_view(into.data(), out), cut};
  };
  if (out != 0) return yield(false);

  // Everything else, a byte at a time: lines at the end of a chunk, carriage returns inside a
  // line, Ctrl-Z, the end of the file, and lines that are cut.
  const auto stopped = [&]() {
    if (state_ == state::failed) return line_read{read_status::error, {}, false};
    // The last line of a file need not end in a line feed.
    return out == 0 ? line_read{} : yield(false);
  };
  while (out < max_line_read) {
    if (pos_ == len_ && !fill()) return stopped();
    const char c = chunk_[pos_++];
    if (c == ctrl_z) {
      stop_at_ctrl_z();
      return stopped();
    }
    // A carriage return is dropped and does not count.
    if (c == '\r') continue;
    into[out++] = c;
    if (c == '\n') return yield(false);
  }

  switch (follows_whole_line()) {
    case read_status::end:
      return yield(false);
    case read_status::error:
      return {read_status::error, {}, false};
    case read_status::line:
      break;
  }
  if (drop_rest_of_line() == read_status::error) return {read_status::error, {}, false};
  return yield(true);
}

// After a full read of 255 characters: `end` when the physical line ends right there (its line
// feed, now consumed, or the end of the file), `line` when more of it follows.
read_status line_reader::follows_whole_line() {
  for (;;) {
    if (pos_ == len_ && !fill()) {
      return state_ == state::failed ? read_status::error : read_status::end;
    }
    const char c = chunk_[pos_];
    if (c == '\r') {
      ++pos_;
      continue;
    }
    if (c == '\n') {
      ++pos_;
      return read_status::end;
    }
    if (c == ctrl_z) {
      stop_at_ctrl_z();
      return read_status::end;
    }
    return read_status::line;
  }
}

// Consumes the rest of a physical line up to and including its line feed.
read_status line_reader::drop_rest_of_line() {
  for (;;) {
    if (pos_ == len_ && !fill()) {
      return state_ == state::failed ? read_status::error : read_status::end;
    }
    const char c = chunk_[pos_++];
    if (c == '\n') return read_status::line;
    if (c == ctrl_z) {
      stop_at_ctrl_z();
      return read_status::end;
    }
  }
}

}  // namespace korvidel
