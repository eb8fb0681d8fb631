#include "core/reader.h"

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

// What makes a line of interest: each of its first characters is the field's there or the
// wildcard.
struct line_field {
  std::string_view field;
  char wildcard;
};

// Where the line whose bytes start at `p`, `n` of them at hand, surely differs from the field:
// the first byte of its first characters, carriage returns passed over, that is neither the
// field's character nor the wildcard. npos where it may match as far as those bytes tell, which
// a Ctrl-Z, a line feed or the end of the bytes cuts short.
std::size_t first_difference(const char *p, std::size_t n, const line_field &want) {
  const std::size_t characters = std::min(want.field.size(), max_line_read);
  std::size_t at = 0;
  for (std::size_t i = 0; i < characters; ++i, ++at) {
    while (at < n && p[at] == '\r') ++at;
    if (at == n) break;
    const char c = p[at];
    if (c == ctrl_z) break;
    if (c != want.field[i] && c != want.wildcard) return at;
    if (c == '\n') break;
  }
  return std::string_view::npos;
}

// The same for a line already put together.
bool may_match(std::string_view text, const line_field &want) {
  for (std::size_t i = 0; i < std::min(want.field.size(), text.size()); ++i) {
    if (text[i] != want.field[i] && text[i] != want.wildcard) return false;
  }
  return true;
}

// How passing over lines of no interest stops: on into the next chunk, at the start of a line
// that may be of interest, or at a Ctrl-Z.
enum class passing { on, at_line, at_ctrl_z };

// As the block searches do, a byte at a time, to the end of `bytes`; a line feed there leaves
// `at` at the end, the start of the next chunk's first line.
passing pass_bytes(std::span<const char> bytes, std::size_t &at, const line_field &want,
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
    const std::size_t start = i + 1;
    if (first_difference(bytes.data() + start, bytes.size() - start, want) ==
        std::string_view::npos) {
      at = start;
      return passing::at_line;
    }
  }
  at = bytes.size();
  return passing::on;
}

#if defined(__SSE2__)
// Blocks of 16 bytes, which every x86-64 processor has, and of 32 where the processor has AVX2.
// Each search below goes through the whole blocks only and yields where it stopped, for a byte
// at a time to go on from there.

std::size_t lowest(std::uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)); }

// The bits set in `bits`: without a popcnt instruction in the baseline, the compiler would call a
// library function.
std::size_t ones(std::uint64_t bits) {
  bits = bits - (bits >> 1U & 0x5555555555555555U);
  bits = (bits & 0x3333333333333333U) + (bits >> 2U & 0x3333333333333333U);
  bits = (bits + (bits >> 4U)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<std::size_t>((bits * 0x0101010101010101U) >> 56U);
}

__m128i load_16(const char *p) {
  // The intrinsic's own type for an unaligned load of 16 bytes.
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));  // NOLINT
}

__m128i equal_to(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }

std::uint32_t bits_of(__m128i mask) { return static_cast<std::uint32_t>(_mm_movemask_epi8(mask)); }

// The line feeds counted in the bytes of `counts` (each a count of at most 255), summed.
std::size_t sum_counts(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// A byte no greater than Ctrl-Z may be special; the others never are. Marking these candidates
// is cheaper than telling the three special bytes apart; the other control characters among
// them (tab, NUL and the like) are rare in command files and are passed over.
std::uint32_t candidates_16(const char *p) {
  const __m128i top = _mm_set1_epi8(ctrl_z);
  return bits_of(_mm_cmpeq_epi8(_mm_max_epu8(load_16(p), top), top));
}

std::size_t special_blocks(const char *p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = load_16(p + i);
    const std::uint32_t bits = bits_of(_mm_or_si128(
        _mm_or_si128(equal_to(bytes, '\n'), equal_to(bytes, '\r')), equal_to(bytes, ctrl_z)));
    if (bits != 0) return i + lowest(bits);
  }
  return i;
}

std::size_t cr_blocks(const char *p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const std::uint32_t others = ~bits_of(equal_to(load_16(p + i), '\r')) & 0xffffU;
    if (others != 0) return i + lowest(others);
  }
  return i;
}

// Four blocks at a time, since this runs through the rest of lines of any length.
std::size_t line_end_blocks(const char *p, std::size_t n) {
  const auto ends = [&](std::size_t at) {
    const __m128i bytes = load_16(p + at);
    return _mm_or_si128(equal_to(bytes, '\n'), equal_to(bytes, ctrl_z));
  };
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(ends(i), ends(i + 16)), _mm_or_si128(ends(i + 32), ends(i + 48)));
    if (bits_of(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    if (const std::uint32_t bits = bits_of(ends(i))) return i + lowest(bits);
  }
  return i;
}

// The usual line at `from`, with room behind it for the longest line, its carriage return and
// its line feed: within 255 characters it ends in a line feed or a carriage return and a line
// feed, with no other carriage return or Ctrl-Z in front. A carriage return before the line feed
// becomes the line feed, so that the line can be yielded where it lies; a line of exactly 255
// characters is yielded without its line feed, as a read of 255 characters ends there. Yields
// the bytes it takes up and sets `size`, or yields 0 for every other line.
std::size_t usual_line(char *from, std::size_t &size) {
  for (std::size_t first = 0; first < line_capacity; first += 16) {
    for (std::uint32_t bits = candidates_16(from + first); bits != 0; bits &= bits - 1) {
      const std::size_t at = first + lowest(bits);
      const char c = from[at];
      if (c == '\n') {
        size = std::min(at + 1, max_line_read);
        return at + 1;
      }
      if (c == '\r' && from[at + 1] == '\n') {
        from[at] = '\n';
        size = std::min(at + 1, max_line_read);
        return at + 2;
      }
      // A control character of the text is passed over.
      if (is_special(c)) return 0;
    }
  }
  return 0;
}

// The field of no more than 16 characters, as the block searches take it.
class field_16 {
 public:
  explicit field_16(const line_field &want)
      : wildcard_(_mm_set1_epi8(want.wildcard)), width_((1U << want.field.size()) - 1) {
    std::array<char, 16> bytes{};
    want.field.copy(bytes.data(), want.field.size());
    field_ = load_16(bytes.data());
  }

  // Whether the line whose first 16 bytes are at `line` surely differs from the field, as
  // first_difference tells; a carriage return, a line feed or a Ctrl-Z among the bytes makes it
  // say that the line may match where first_difference might look further.
  [[gnu::always_inline]] bool differs(const char *line) const {
    const __m128i bytes = load_16(line);
    const std::uint32_t same =
        bits_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, field_), _mm_cmpeq_epi8(bytes, wildcard_)));
    const std::uint32_t ends = bits_of(_mm_or_si128(
        _mm_or_si128(equal_to(bytes, '\r'), equal_to(bytes, '\n')), equal_to(bytes, ctrl_z)));
    // The bytes in front of the first that may end the line or drop out of it.
    const std::uint32_t plain = (ends - 1) & ~ends;
    return (~same & width_ & plain) != 0;
  }

 private:
  __m128i field_;
  __m128i wildcard_;
  std::uint32_t width_;
};

// Whether the block searches can tell the lines of interest: a field of no more than 16
// characters, neither of whose first character and wildcard is a line feed, which would make
// empty lines of interest. The date key always is such a field.
bool blocks_take(const line_field &want) {
  return want.field.size() <= 16 && want.field[0] != '\n' && want.wildcard != '\n';
}

constexpr std::size_t no_stop = 64;

// The first of the stops of a block at `p` that ends the passing, or no_stop. Bit k of `stops`
// marks a byte at p + k + 1 that is a Ctrl-Z or, behind a line feed, may start a line of
// interest; a line whose first bytes differ from the field all the same is passed over with the
// rest. Inlined into the copy of each search, so that it takes that search's instructions.
[[gnu::always_inline]] inline std::size_t first_stop(const char *p, std::uint64_t stops,
                                                     const field_16 &field) {
  for (; stops != 0; stops &= stops - 1) {
    const auto k = static_cast<std::size_t>(__builtin_ctzll(stops));
    if (p[k] != '\n' || !field.differs(p + k + 1)) return k;
  }
  return no_stop;
}

// The copy of the 16-byte search. Each copy stays out of its search's loop: inside it, the
// field's vectors would take registers that the loop then reloads on every block (with AVX2
// that made the usual file's search a fifth slower).
[[gnu::noinline]] std::size_t first_stop_16(const char *p, std::uint64_t stops,
                                            const field_16 &field) {
  return first_stop(p, stops, field);
}

// Ends the passing at the stop `k` of the block at `i`, whose line feeds `feeds` marks: counts
// the lines that end in front of it and the one that the line feed or, inside a line of no
// interest (which holds that character at least), the Ctrl-Z ends.
passing stop_at(std::span<const char> bytes, std::size_t i, std::size_t k, std::uint64_t feeds,
                std::size_t &at, std::size_t &passed) {
  const bool after_line_feed = bytes[i + k] == '\n';
  passed += ones(feeds & ((std::uint64_t{2} << k) - 1)) + (after_line_feed ? 0 : 1);
  at = i + k + 1;
  return after_line_feed ? passing::at_line : passing::at_ctrl_z;
}

// The passing over lines below looks at each block together with the bytes one further on,
// which hold the first byte of every line that starts in it, and those two further on, which tell
// a carriage return there from an empty line. The line feeds are counted in the bytes of a
// vector, which is summed before any of them can reach 256.

// A block's line feeds and its stops, as stop_in_block takes them.
struct block_16 {
  __m128i feeds;
  __m128i stops;
};

// The bytes looked for, `a` and `b`, are made at run time: as constants of 16 bytes each in the
// executable, a line feed's and a question mark's could line up into a line of wildcards, which
// korvidel run on its own executable would take for a command.
block_16 look_16(const char *p, char a, char b) {
  const __m128i next = load_16(p + 1);
  const __m128i feeds = equal_to(load_16(p), '\n');
  // An empty line of a DOS file, a carriage return and a line feed, is of no interest; any other
  // line that starts with a carriage return may be.
  const __m128i cr_start = _mm_andnot_si128(equal_to(load_16(p + 2), '\n'), equal_to(next, '\r'));
  const __m128i starts = _mm_or_si128(_mm_or_si128(equal_to(next, a), equal_to(next, b)), cr_start);
  return {feeds, _mm_or_si128(_mm_and_si128(feeds, starts), equal_to(next, ctrl_z))};
}

// Passes over the lines in `bytes` from `at` on, inside a line of no interest, counting in
// `passed` each line that ends, and the one a Ctrl-Z ends; the byte at `at` is taken to be no
// Ctrl-Z. Leaves `at` at the start of the line that may be of interest, at the Ctrl-Z, or
// somewhere in the last 33 bytes. Two blocks at a time, since most blocks hold no stop.
passing pass_blocks_16(std::span<const char> bytes, std::size_t &at, const line_field &want,
                       std::size_t &passed) {
  char a = want.field[0];
  char b = want.wildcard;
  asm("" : "+r"(a), "+r"(b));  // NOLINT(hicpp-no-assembler), as look_16 says
  if (!blocks_take(want)) return passing::on;
  const field_16 field(want);
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  constexpr std::size_t stretch = std::size_t{127} * 32;
  std::size_t i = at;
  // Room for the loads, and for the first 16 bytes of a line that starts behind the last block.
  while (len - i > 48) {
    const std::size_t stretch_end = std::min(len - 48, i + stretch);
    __m128i counts = _mm_setzero_si128();
    for (; i < stretch_end; i += 32) {
      const block_16 x = look_16(p + i, a, b);
      const block_16 y = look_16(p + i + 16, a, b);
      if (bits_of(_mm_or_si128(x.stops, y.stops)) != 0) {
        const std::size_t k =
            first_stop_16(p + i, bits_of(x.stops) | bits_of(y.stops) << 16U, field);
        if (k != no_stop) {
          passed += sum_counts(counts);
          return stop_at(bytes, i, k, bits_of(x.feeds) | bits_of(y.feeds) << 16U, at, passed);
        }
      }
      counts = _mm_sub_epi8(_mm_sub_epi8(counts, x.feeds), y.feeds);
    }
    passed += sum_counts(counts);
  }
  at = i;
  return passing::on;
}

__attribute__((target("avx2"))) __m256i load_32(const char *p) {
  // The intrinsic's own type for an unaligned load of 32 bytes.
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));  // NOLINT
}

__attribute__((target("avx2"))) __m256i equal_32(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) std::uint64_t bits_32(__m256i mask) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}

// As sum_counts, for 32 counts.
__attribute__((target("avx2"))) std::size_t sum_counts_32(__m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
}

// The copy of the 32-byte search, as first_stop_16.
__attribute__((target("avx2"), noinline)) std::size_t first_stop_32(const char *p,
                                                                    std::uint64_t stops,
                                                                    const field_16 &field) {
  return first_stop(p, stops, field);
}

struct block_32 {
  __m256i feeds;
  __m256i stops;
};

// As look_16, for 32 bytes.
__attribute__((target("avx2"))) block_32 look_32(const char *p, char a, char b) {
  const __m256i next = load_32(p + 1);
  const __m256i feeds = equal_32(load_32(p), '\n');
  const __m256i cr_start =
      _mm256_andnot_si256(equal_32(load_32(p + 2), '\n'), equal_32(next, '\r'));
  const __m256i starts =
      _mm256_or_si256(_mm256_or_si256(equal_32(next, a), equal_32(next, b)), cr_start);
  return {feeds, _mm256_or_si256(_mm256_and_si256(feeds, starts), equal_32(next, ctrl_z))};
}

// As pass_blocks_16, with blocks of 32 bytes; leaves `at` somewhere in the last 65 bytes when it
// goes on.
__attribute__((target("avx2"))) passing pass_blocks_32(std::span<const char> bytes, std::size_t &at,
                                                       const line_field &want,
                                                       std::size_t &passed) {
  char a = want.field[0];
  char b = want.wildcard;
  asm("" : "+r"(a), "+r"(b));  // NOLINT(hicpp-no-assembler), as look_16 says
  if (!blocks_take(want)) return passing::on;
  const field_16 field(want);
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  constexpr std::size_t stretch = std::size_t{127} * 64;
  std::size_t i = at;
  while (len - i > 80) {
    const std::size_t stretch_end = std::min(len - 80, i + stretch);
    __m256i counts = _mm256_setzero_si256();
    for (; i < stretch_end; i += 64) {
      const block_32 x = look_32(p + i, a, b);
      const block_32 y = look_32(p + i + 32, a, b);
      if (_mm256_testz_si256(_mm256_or_si256(x.stops, y.stops), _mm256_set1_epi8('\xff')) == 0) {
        const std::size_t k =
            first_stop_32(p + i, bits_32(x.stops) | bits_32(y.stops) << 32U, field);
        if (k != no_stop) {
          passed += sum_counts_32(counts);
          return stop_at(bytes, i, k, bits_32(x.feeds) | bits_32(y.feeds) << 32U, at, passed);
        }
      }
      counts = _mm256_sub_epi8(_mm256_sub_epi8(counts, x.feeds), y.feeds);
    }
    passed += sum_counts_32(counts);
  }
  at = i;
  return passing::on;
}

bool has_blocks_16() { return true; }
bool has_blocks_32() { return __builtin_cpu_supports("avx2"); }
#else
// Without vectors every search goes a byte at a time and every line is put together.
bool has_blocks_16() { return false; }
bool has_blocks_32() { return false; }
std::size_t special_blocks(const char * /*p*/, std::size_t /*n*/) { return 0; }
std::size_t cr_blocks(const char * /*p*/, std::size_t /*n*/) { return 0; }
std::size_t line_end_blocks(const char * /*p*/, std::size_t /*n*/) { return 0; }
std::size_t usual_line(char * /*from*/, std::size_t & /*size*/) { return 0; }
passing pass_blocks_16(std::span<const char> /*bytes*/, std::size_t & /*at*/,
                       const line_field & /*want*/, std::size_t & /*passed*/) {
  return passing::on;
}
passing pass_blocks_32(std::span<const char> /*bytes*/, std::size_t & /*at*/,
                       const line_field & /*want*/, std::size_t & /*passed*/) {
  return passing::on;
}
#endif

// Where the first carriage return, line feed or Ctrl-Z of the `n` bytes at `p` lies; `n` when
// there is none.
std::size_t find_special(const char *p, std::size_t n, bool blocks) {
  for (std::size_t i = blocks ? special_blocks(p, n) : 0; i < n; ++i) {
    if (is_special(p[i])) return i;
  }
  return n;
}

// How many carriage returns the `n` bytes at `p` start with.
std::size_t count_crs(const char *p, std::size_t n, bool blocks) {
  std::size_t i = blocks ? cr_blocks(p, n) : 0;
  while (i < n && p[i] == '\r') ++i;
  return i;
}

// Where the first line feed or Ctrl-Z of the `n` bytes at `p` lies; `n` when there is none.
std::size_t find_line_end(const char *p, std::size_t n, bool blocks) {
  for (std::size_t i = blocks ? line_end_blocks(p, n) : 0; i < n; ++i) {
    if (p[i] == '\n' || p[i] == ctrl_z) return i;
  }
  return n;
}

}  // namespace

// The reader's ways, kept out of its header: static functions on the reader's storage.
struct line_reader::impl {
  static bool fill(line_reader &r);
  static bool blocks(const line_reader &r) { return r.way_ != way::bytes; }
  static std::size_t whole_line(line_reader &r);
  static line_read pieced_line(line_reader &r);
  static void stop_at_ctrl_z(line_reader &r);
  static read_status drop_rest_of_line(line_reader &r);
  static read_status follows_whole_line(line_reader &r);
  static bool pass_lines(line_reader &r, const line_field &want, std::size_t &passed);
};

// The chunk is filled by each read before any byte of it is looked at.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
line_reader::line_reader(byte_source &source, vectors use) : source_(source) {
  // Set here rather than among the initializers, where cppcheck misses the calls.
  if (use != vectors::none && has_blocks_16()) {
    way_ = use == vectors::widest && has_blocks_32() ? way::blocks_32 : way::blocks_16;
  }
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

// The usual line, yielded where it lies; its length, or 0, with nothing consumed, for every other
// line.
std::size_t line_reader::impl::whole_line(line_reader &r) {
  // Room for the longest line, its carriage return and its line feed.
  if (!blocks(r) || r.len_ - r.pos_ < line_capacity + 1) return 0;
  std::size_t size = 0;
  const std::size_t taken = usual_line(r.chunk_.data() + r.pos_, size);
  r.pos_ += taken;
  return taken == 0 ? 0 : size;
}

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
  if (const std::size_t size = impl::whole_line(*this)) {
    return {read_status::line, std::string_view(chunk_.data() + start, size), false};
  }
  return impl::pieced_line(*this);
}

line_read line_reader::next_matching(std::string_view field, char wildcard, std::size_t &passed) {
  const line_field want{field, wildcard};
  passed = 0;
  for (;;) {
    if (pos_ == len_ && !impl::fill(*this)) return next();
    // A line starts with whatever follows its first carriage returns, which are dropped.
    if (chunk_[pos_] == '\r') {
      pos_ += count_crs(chunk_.data() + pos_, len_ - pos_, impl::blocks(*this));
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
    const std::span<const char> bytes = std::span(r.chunk_).first(r.len_);
    std::size_t at = r.pos_;
    passing how = passing::on;
    if (r.way_ == way::blocks_32) how = pass_blocks_32(bytes, at, want, passed);
    if (how == passing::on && blocks(r)) how = pass_blocks_16(bytes, at, want, passed);
    if (how == passing::on) how = pass_bytes(bytes, at, want, passed);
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
    // The block searches look at each byte as the one behind another, which the chunk's first
    // byte is not.
    if (r.chunk_[0] == ctrl_z) {
      ++passed;
      stop_at_ctrl_z(r);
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
    const std::size_t run = find_special(from, room, blocks(r));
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
      r.pos_ += count_crs(from + run + 1, r.len_ - r.pos_, blocks(r));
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
    r.pos_ += count_crs(r.chunk_.data() + r.pos_, r.len_ - r.pos_, blocks(r));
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
    r.pos_ += find_line_end(r.chunk_.data() + r.pos_, r.len_ - r.pos_, blocks(r));
    if (r.pos_ == r.len_) continue;
    if (r.chunk_[r.pos_++] == '\n') return read_status::line;
    stop_at_ctrl_z(r);
    return read_status::end;
  }
}

}  // namespace korvidel
