#include "datematch/reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace korvidel {

namespace {

bool is_special(char c) { return c == '\n' || c == '\r' || c == ctrl_z; }

#if defined(__SSE2__)
__m128i load_16(const char *p) {
  // The intrinsic's own type for an unaligned load of 16 bytes.
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));  // NOLINT
}

__m128i equal_to(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

unsigned bits_of(__m128i mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }

std::size_t lowest(unsigned bits) { return static_cast<std::size_t>(__builtin_ctz(bits)); }

// A byte no greater than Ctrl-Z may be special; the others never are. Marking these candidates
// is cheaper than telling the three special bytes apart; the other control characters among
// them (tab, NUL and the like) are rare in command files and are passed over.
unsigned candidates_16(const char *p) {
  const __m128i top = _mm_set1_epi8(ctrl_z);
  const __m128i bytes = load_16(p);
  return bits_of(_mm_cmpeq_epi8(_mm_max_epu8(bytes, top), top));
}

unsigned specials_16(const char *p) {
  const __m128i bytes = load_16(p);
  return bits_of(_mm_or_si128(_mm_or_si128(equal_to(bytes, '\n'), equal_to(bytes, '\r')),
                              equal_to(bytes, ctrl_z)));
}

// The bits set in the 16 of `bits`: without a popcnt instruction in the baseline, the compiler
// would call a library function.
std::size_t ones(unsigned bits) {
  bits = bits - (bits >> 1U & 0x5555U);
  bits = (bits & 0x3333U) + (bits >> 2U & 0x3333U);
  bits = (bits + (bits >> 4U)) & 0x0f0fU;
  return (bits + (bits >> 8U)) & 0x1fU;
}

// The line feeds counted in the bytes of `counts` (each a count of at most 255), summed.
std::size_t sum_counts(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// Where the first carriage return, line feed or Ctrl-Z of the `n` bytes at `p` lies; `n` when
// there is none.
std::size_t find_special(const char *p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (const unsigned bits = specials_16(p + i)) return i + lowest(bits);
  }
#endif
  for (; i < n; ++i) {
    if (is_special(p[i])) return i;
  }
  return n;
}

// How many carriage returns the `n` bytes at `p` start with.
std::size_t count_crs(const char *p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned others = ~bits_of(equal_to(load_16(p + i), '\r')) & 0xffffU;
    if (others != 0) return i + lowest(others);
  }
#endif
  while (i < n && p[i] == '\r') ++i;
  return i;
}

// Where the first line feed or Ctrl-Z of the `n` bytes at `p` lies; `n` when there is none.
// Four blocks at a time, since this runs through the rest of lines of any length.
std::size_t find_line_end(const char *p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const auto ends = [&](std::size_t at) {
    const __m128i bytes = load_16(p + at);
    return _mm_or_si128(equal_to(bytes, '\n'), equal_to(bytes, ctrl_z));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(ends(i), ends(i + 16)), _mm_or_si128(ends(i + 32), ends(i + 48)));
    if (bits_of(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    if (const unsigned bits = bits_of(ends(i))) return i + lowest(bits);
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '\n' || p[i] == ctrl_z) return i;
  }
  return n;
}

// Whether each of the first characters of `text` is the one of `field` there or `wildcard`.
bool may_match(std::string_view text, std::string_view field, char wildcard) {
  for (std::size_t i = 0; i < std::min(field.size(), text.size()); ++i) {
    if (text[i] != field[i] && text[i] != wildcard) return false;
  }
  return true;
}

// Whether the processor has vectors of 32 bytes, AVX2.
bool has_wide_vectors() {
#if defined(__SSE2__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// How passing over lines of no interest stops: on into the next chunk, at the start of a line
// that may be of interest, or at a Ctrl-Z.
enum class passing { on, at_line, at_ctrl_z };

bool may_start(char c, char a, char b) { return c == a || c == b || c == '\r' || c == ctrl_z; }

// Passes over the lines in `bytes` from `at` on, inside a line of no interest, counting in
// `passed` each line that ends, and the one a Ctrl-Z ends (it holds that character of no
// interest at least). Leaves `at` at the start of the line that may be of interest, at the
// Ctrl-Z, or somewhere in the last 16 bytes.
passing pass_blocks(std::span<const char> bytes, std::size_t &at, char a, char b,
                    std::size_t &passed) {
#if defined(__SSE2__)
  // The bytes looked for are made at run time: as constants of 16 bytes each in the
  // executable, a line feed's and a question mark's could line up into a line of wildcards,
  // which korvidel run on its own executable would take for a command.
  asm("" : "+r"(a), "+r"(b));  // NOLINT(hicpp-no-assembler)
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  constexpr std::size_t stretch = std::size_t{255} * 16;
  const __m128i empty_wanted = _mm_set1_epi8(a == '\n' || b == '\n' ? '\xff' : '\0');
  std::size_t i = at;
  // Each block is looked at together with the 16 bytes one further on, which hold the first
  // byte of every line that starts in it, and those two further on, which tell a carriage
  // return there from an empty line. The line feeds are counted in the bytes of a vector,
  // which is summed before any of them can reach 256.
  while (len - i > 17) {
    const std::size_t stretch_end = std::min(len - 17, i + stretch);
    __m128i counts = _mm_setzero_si128();
    for (; i < stretch_end; i += 16) {
      const __m128i here = load_16(p + i);
      const __m128i next = load_16(p + i + 1);
      const __m128i line_feeds = equal_to(here, '\n');
      // An empty line of a DOS file, a carriage return and a line feed, is of no interest
      // unless empty lines are; any other line that starts with a carriage return may be.
      const __m128i empty_passed =
          _mm_andnot_si128(empty_wanted, equal_to(load_16(p + i + 2), '\n'));
      const __m128i cr_start = _mm_andnot_si128(empty_passed, equal_to(next, '\r'));
      const __m128i starts = _mm_or_si128(_mm_or_si128(equal_to(next, a), equal_to(next, b)),
                                          _mm_or_si128(cr_start, equal_to(next, ctrl_z)));
      const unsigned stop =
          bits_of(_mm_or_si128(_mm_and_si128(line_feeds, starts), equal_to(here, ctrl_z)));
      if (stop != 0) {
        const std::size_t k = lowest(stop);
        const unsigned feeds = bits_of(line_feeds);
        passed += sum_counts(counts);
        if (p[i + k] == ctrl_z) {
          passed += ones(feeds & ((1U << k) - 1)) + 1;
          at = i + k;
          return passing::at_ctrl_z;
        }
        passed += ones(feeds & ((2U << k) - 1));
        at = i + k + 1;
        return passing::at_line;
      }
      counts = _mm_sub_epi8(counts, line_feeds);
    }
    passed += sum_counts(counts);
  }
  at = i;
#else
  (void)bytes, (void)at, (void)a, (void)b, (void)passed;
#endif
  return passing::on;
}

#if defined(__SSE2__)
// The bits set in the 32 of `bits`.
std::size_t ones_32(unsigned bits) { return ones(bits & 0xffffU) + ones(bits >> 16U); }

__attribute__((target("avx2"))) __m256i load_32(const char *p) {
  // The intrinsic's own type for an unaligned load of 32 bytes.
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));  // NOLINT
}

__attribute__((target("avx2"))) __m256i equal_32(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

// As sum_counts, for 32 counts.
__attribute__((target("avx2"))) std::size_t sum_counts_32(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}

// As pass_blocks, with blocks of 32 bytes where the processor has them; leaves `at` somewhere
// in the last 34 bytes when it goes on.
__attribute__((target("avx2"))) passing pass_wide_blocks(std::span<const char> bytes,
                                                         std::size_t &at, char a, char b,
                                                         std::size_t &passed) {
  asm("" : "+r"(a), "+r"(b));  // NOLINT(hicpp-no-assembler), as in pass_blocks
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  constexpr std::size_t stretch = std::size_t{255} * 32;
  const __m256i empty_wanted = _mm256_set1_epi8(a == '\n' || b == '\n' ? '\xff' : '\0');
  std::size_t i = at;
  while (len - i > 33) {
    const std::size_t stretch_end = std::min(len - 33, i + stretch);
    __m256i counts = _mm256_setzero_si256();
    for (; i < stretch_end; i += 32) {
      const __m256i here = load_32(p + i);
      const __m256i next = load_32(p + i + 1);
      const __m256i line_feeds = equal_32(here, '\n');
      const __m256i empty_passed =
          _mm256_andnot_si256(empty_wanted, equal_32(load_32(p + i + 2), '\n'));
      const __m256i cr_start = _mm256_andnot_si256(empty_passed, equal_32(next, '\r'));
      const __m256i starts = _mm256_or_si256(_mm256_or_si256(equal_32(next, a), equal_32(next, b)),
                                             _mm256_or_si256(cr_start, equal_32(next, ctrl_z)));
      const auto stop = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_or_si256(_mm256_and_si256(line_feeds, starts), equal_32(here, ctrl_z))));
      if (stop != 0) {
        const std::size_t k = lowest(stop);
        const auto feeds = static_cast<unsigned>(_mm256_movemask_epi8(line_feeds));
        passed += sum_counts_32(counts);
        const auto below = static_cast<unsigned>((std::uint64_t{1} << k) - 1);
        // The line feed found, or the line the Ctrl-Z ends, as in pass_blocks.
        passed += ones_32(feeds & below) + 1;
        if (p[i + k] == ctrl_z) {
          at = i + k;
          return passing::at_ctrl_z;
        }
        at = i + k + 1;
        return passing::at_line;
      }
      counts = _mm256_sub_epi8(counts, line_feeds);
    }
    passed += sum_counts_32(counts);
  }
  at = i;
  return passing::on;
}
#endif

// As pass_blocks, a byte at a time, to the end of `bytes`; a line feed there leaves `at` at the
// end, the start of the next chunk's first line.
passing pass_bytes(std::span<const char> bytes, std::size_t &at, char a, char b,
                   std::size_t &passed) {
  for (std::size_t i = at; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ctrl_z) {
      ++passed;
      at = i;
      return passing::at_ctrl_z;
    }
    if (c != '\n') continue;
    ++passed;
    if (i + 1 == bytes.size() || may_start(bytes[i + 1], a, b)) {
      at = i + 1;
      return passing::at_line;
    }
  }
  at = bytes.size();
  return passing::on;
}

}  // namespace

// The reader's ways, kept out of its header: static functions on the reader's storage.
struct line_reader::impl {
  static bool fill(line_reader &r);
  static std::size_t whole_line(line_reader &r);
  static line_read pieced_line(line_reader &r);
  static void stop_at_ctrl_z(line_reader &r);
  static read_status drop_rest_of_line(line_reader &r);
  static read_status follows_whole_line(line_reader &r);
  static bool pass_lines(line_reader &r, char a, char b, std::size_t &passed);
  static std::size_t differing_byte(const line_reader &r, std::string_view field, char wildcard);
};

// The chunk is filled by each read before any byte of it is looked at.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
line_reader::line_reader(byte_source &source, vectors use) : source_(source) {
  // Set here rather than among the initializers, where cppcheck misses the call.
  wide_ = use == vectors::widest && has_wide_vectors();  // NOLINT(*-prefer-member-initializer)
}

bool line_reader::impl::fill(line_reader &r) {
  if (r.state_ != state::open) return false;
  const long got = r.source_.read(r.chunk_);
  if (got > 0) {
    r.pos_ = 0;
    r.len_ = static_cast<std::size_t>(got);
    return true;
  }
  r.state_ = got == 0 ? state::ended : state::failed;
  return false;
}

#if defined(__SSE2__)
// The usual line: it lies well inside the chunk and, within 255 characters, ends in a line feed
// or a carriage return and a line feed, with no other carriage return or Ctrl-Z in front. A
// carriage return before the line feed becomes the line feed, so that the line can be yielded
// where it lies; a line of exactly 255 characters is yielded without its line feed, as a read of
// 255 characters ends there. Yields its length, or 0, with nothing consumed, for every other
// line.
std::size_t line_reader::impl::whole_line(line_reader &r) {
  const std::size_t pos = r.pos_;
  // Room for the longest line, its carriage return and its line feed.
  if (r.len_ - pos < line_capacity + 1) return 0;
  char *from = r.chunk_.data() + pos;
  for (std::size_t first = 0; first < line_capacity; first += 16) {
    for (unsigned bits = candidates_16(from + first); bits != 0; bits &= bits - 1) {
      const std::size_t at = first + lowest(bits);
      const char c = from[at];
      const std::size_t size = std::min(at + 1, max_line_read);
      if (c == '\n') {
        r.pos_ = pos + at + 1;
        return size;
      }
      if (c == '\r' && from[at + 1] == '\n') {
        from[at] = '\n';
        r.pos_ = pos + at + 2;
        return size;
      }
      // A control character of the text is passed over.
      if (is_special(c)) return 0;
    }
  }
  return 0;
}
#else
// Without vectors every line is put together.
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
  // cppcheck-suppress knownConditionTrueFalse ; always false only where there are no vectors
  if (const std::size_t size = impl::whole_line(*this)) {
    return {read_status::line, std::string_view(chunk_.data() + start, size), false};
  }
  return impl::pieced_line(*this);
}

line_read line_reader::next_matching(std::string_view field, char wildcard, std::size_t &passed) {
  passed = 0;
  for (;;) {
    if (pos_ == len_ && !impl::fill(*this)) return next();
    const char c = chunk_[pos_];
    // A line starts with whatever follows its first carriage returns, which are dropped.
    if (c == '\r') {
      pos_ += count_crs(chunk_.data() + pos_, len_ - pos_);
      continue;
    }
    const std::size_t at = c != field[0] && c != wildcard && c != ctrl_z
                               ? pos_
                               : impl::differing_byte(*this, field, wildcard);
    if (at == std::string_view::npos) {
      // A line that may be of interest, and one that may be the end, is read as any line is.
      const line_read got = next();
      if (got.status != read_status::line || may_match(got.text, field, wildcard)) return got;
      ++passed;
    } else {
      // From the first byte that differs, the line is passed over with those behind it.
      pos_ = at;
      if (!impl::pass_lines(*this, field[0], wildcard, passed)) return next();
    }
  }
}

// Where the line at the reader's position first differs from `field`, wildcards aside, as far as
// the chunk holds it and no carriage return or Ctrl-Z makes its characters differ from its
// bytes; npos where it may match.
std::size_t line_reader::impl::differing_byte(const line_reader &r, std::string_view field,
                                              char wildcard) {
  const std::size_t end = std::min(r.len_, r.pos_ + field.size());
  for (std::size_t at = r.pos_; at < end; ++at) {
    const char c = r.chunk_[at];
    if (c == '\r' || c == ctrl_z) break;
    if (c != field[at - r.pos_] && c != wildcard) return at;
    // A line shorter than the field may match as far as it goes.
    if (c == '\n') break;
  }
  return std::string_view::npos;
}

// From inside a line that is of no interest, counts it and the lines behind it in `passed` until
// a line feed is followed by a byte that may start a line of interest. Yields true with the
// reader at the start of the next line, false when the file ends first.
bool line_reader::impl::pass_lines(line_reader &r, char a, char b, std::size_t &passed) {
  for (;;) {
    std::size_t at = r.pos_;
    passing how = passing::on;
#if defined(__SSE2__)
    if (r.wide_) how = pass_wide_blocks(std::span(r.chunk_).first(r.len_), at, a, b, passed);
#endif
    // cppcheck-suppress knownConditionTrueFalse ; always true only where there are no vectors
    if (how == passing::on) how = pass_blocks(std::span(r.chunk_).first(r.len_), at, a, b, passed);
    if (how == passing::on) how = pass_bytes(std::span(r.chunk_).first(r.len_), at, a, b, passed);
    if (how == passing::at_line) {
      r.pos_ = at;
      return true;
    }
    if (how == passing::at_ctrl_z) {
      stop_at_ctrl_z(r);
      return false;
    }
    // The line goes on into the next chunk; at the end of the file it is a line all the same,
    // while a fault loses it.
    r.pos_ = r.len_;
    if (!fill(r)) {
      if (r.state_ == state::ended) ++passed;
      return false;
    }
  }
}

// Every other line, in runs between its control bytes: lines across the end of a chunk,
// carriage returns inside a line, Ctrl-Z, the end of the file, and lines that are cut.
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
    const char *const from = r.chunk_.data() + r.pos_;
    const std::size_t room = std::min(r.len_ - r.pos_, max_line_read - out);
    const std::size_t run = find_special(from, room);
    std::memcpy(r.line_.data() + out, from, run);
    out += run;
    r.pos_ += run;
    if (run == room) continue;
    const char c = from[run];
    if (c == ctrl_z) {
      stop_at_ctrl_z(r);
      return stopped();
    }
    ++r.pos_;
    // A carriage return is dropped and does not count, nor do those right behind it.
    if (c == '\r') {
      r.pos_ += count_crs(from + run + 1, r.len_ - r.pos_);
      continue;
    }
    r.line_[out++] = c;
    return yield(false);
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
    r.pos_ += count_crs(r.chunk_.data() + r.pos_, r.len_ - r.pos_);
    if (r.pos_ == r.len_) continue;
    const char c = r.chunk_[r.pos_];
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
    r.pos_ += find_line_end(r.chunk_.data() + r.pos_, r.len_ - r.pos_);
    if (r.pos_ == r.len_) continue;
    if (r.chunk_[r.pos_++] == '\n') return read_status::line;
    stop_at_ctrl_z(r);
    return read_status::end;
  }
}

}  // namespace korvidel
