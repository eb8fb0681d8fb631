// The fast path on x86-64: blocks of 16 bytes (SSE2, which every such processor has), of 32
// (AVX2) and of 64 (AVX-512BW, with the popcnt instruction that every such processor has),
// the wider ones where the processor has them, asked at run time.
//
// How the target attributes are applied: the search is written once, as the template
// skip_blocks below, over a block class (blocks_16, blocks_32, blocks_64, each judging lines on
// one or on four characters) whose member functions hold all the intrinsics and carry their own
// target attribute. The template itself has none; it is always inlined into one function per
// width and judgement (the instantiations of skip_blocks_16 with target("sse2"), of
// skip_blocks_32 with target("avx2") and of skip_blocks_64 with target("avx512bw,popcnt")), and
// there the members are inlined in turn, since a function may inline what needs no more than
// its own target. The members take and yield no vector by value, so that no call of theirs
// crosses a function of another vector ABI.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/reader.h"
#include "core/skip_lines.h"

namespace korvidel {

namespace {

// The characters of a line that the vector pass judges it on, from the bytes behind its line
// feed: with only the first, a file of dated lines of this and nearby years would stop it at
// nearly every line.
constexpr std::size_t judged = 4;

// The field's first characters and the wildcard as the vector pass takes them. Behind the first
// character, a line is judged only where each of its next characters is one of the plain ones,
// those from `plain_from` to `plain_from + plain_span`: that range holds no wildcard and none of
// the control characters up to the Ctrl-Z, among them the carriage return and the Ctrl-Z, which
// the check behind the stop looks past. Each line holding any other byte there is let through
// whatever the rest hold: one test of all three characters at once, far cheaper than one for
// the wildcard and one for the control characters at each, and what is let through in vain
// is rare in the first characters of a line.
struct judged_field {
  std::array<char, judged> chars{};
  // cppcheck-suppress unusedStructMember ; read by the block classes' templates
  char plain_from;
  // cppcheck-suppress unusedStructMember ; read by the block classes' templates
  char plain_span;
  // cppcheck-suppress unusedStructMember ; read by the block classes' templates
  char wildcard;
};

judged_field judged_of(const line_field &want) {
  // The plain range lies below the wildcard where the digits fit there, as below the question
  // mark; else above it.
  constexpr unsigned first_plain = ctrl_z + 1;
  const auto wildcard = static_cast<unsigned char>(want.wildcard);
  const bool below = wildcard > '9';
  const unsigned from = below || wildcard < first_plain ? first_plain : wildcard + 1U;
  const unsigned to = below ? wildcard - 1U : 0xffU;
  judged_field out{{}, static_cast<char>(from), static_cast<char>(to - from), want.wildcard};
  for (std::size_t j = 0; j < std::min(judged, want.field.size()); ++j) {
    out.chars[j] = want.field[j];
  }
  return out;
}

std::size_t lowest(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// The bits set in `bits`: without a popcnt instruction in the baseline, the compiler would call a
// library function.
std::size_t ones(std::uint64_t bits) {
  bits = bits - (bits >> 1U & 0x5555555555555555U);
  bits = (bits & 0x3333333333333333U) + (bits >> 2U & 0x3333333333333333U);
  bits = (bits + (bits >> 4U)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<std::size_t>((bits * 0x0101010101010101U) >> 56U);
}

__attribute__((target("sse2"))) inline __m128i load_16(const char *p) {
  // The intrinsic's own type for an unaligned load of 16 bytes.
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));  // NOLINT
}

__attribute__((target("sse2"))) inline __m128i equal_16(__m128i bytes, char c) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

__attribute__((target("sse2"))) inline std::uint64_t bits_16(__m128i mask) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(mask));
}

__attribute__((target("avx2"))) inline __m256i load_32(const char *p) {
  // The intrinsic's own type for an unaligned load of 32 bytes.
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));  // NOLINT
}

__attribute__((target("avx2"))) inline __m256i equal_32(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) inline std::uint64_t bits_32(__m256i mask) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask));
}

__attribute__((target("avx512bw,popcnt"))) inline __m512i load_64(const char *p) {
  return _mm512_loadu_si512(p);
}

// The field of no more than 16 characters, as the block searches take it.
class field_16 {
 public:
  __attribute__((target("sse2"))) explicit field_16(const line_field &want)
      : wildcard_(_mm_set1_epi8(want.wildcard)), width_((1U << want.field.size()) - 1) {
    std::array<char, 16> bytes{};
    want.field.copy(bytes.data(), want.field.size());
    field_ = load_16(bytes.data());
  }

  // Whether the line whose first 16 bytes are at `line` surely differs from the field, as
  // first_difference tells; a carriage return, a line feed or a Ctrl-Z among the bytes makes it
  // say that the line may match where first_difference might look further.
  // Yields the bits of the first characters that differ: none where the line may match.
  [[nodiscard]] __attribute__((target("sse2"))) std::uint64_t differs(const char *line) const {
    const __m128i bytes = load_16(line);
    const std::uint64_t same =
        bits_16(_mm_or_si128(_mm_cmpeq_epi8(bytes, field_), _mm_cmpeq_epi8(bytes, wildcard_)));
    const std::uint64_t ends = bits_16(_mm_or_si128(
        _mm_or_si128(equal_16(bytes, '\r'), equal_16(bytes, '\n')), equal_16(bytes, ctrl_z)));
    // The bytes in front of the first that may end the line or drop out of it.
    const std::uint64_t plain = (ends - 1) & ~ends;
    return ~same & width_ & plain;
  }

 private:
  __m128i field_;
  __m128i wildcard_;
  std::uint64_t width_;
};

// Whether the block searches can tell the lines of interest: a field of no more than 16
// characters, none of whose first four characters nor its wildcard is a line feed, which
// would make a line of interest reach into the next. The date key always is such a field.
bool blocks_take(const line_field &want) {
  return want.field.size() <= 16 &&
         want.field.substr(0, judged).find('\n') == std::string_view::npos && want.wildcard != '\n';
}

constexpr std::size_t no_stop = 64;

// The first of the stops of a block at `p` that ends the passing, or no_stop. Bit k of `stops`
// marks a byte at p + k + 1 that is a Ctrl-Z or, behind a line feed, may start a line of
// interest; a line whose first bytes differ from the field all the same is passed over with the
// rest. Each width has its copy (blocks_16::first_stop and the others), which takes that
// width's instructions and stays out of its search's loop: inside it, the field's vectors would
// take registers that the loop then reloads on every block (with AVX2 that made the usual
// file's search a fifth slower).
// Counts in `early` the lines passed over here that differ within the characters the wider
// judgement takes.
[[gnu::always_inline]] inline std::size_t first_stop(const char *p, std::uint64_t stops,
                                                     const field_16 &field, std::size_t &early) {
  for (; stops != 0; stops &= stops - 1) {
    const std::size_t k = lowest(stops);
    if (p[k] != '\n') return k;
    const std::uint64_t differ = field.differs(p + k + 1);
    if (differ == 0) return k;
    early += (differ & ((1U << judged) - 1)) != 0 ? 1 : 0;
  }
  return no_stop;
}

// The passing over lines looks at each block together with the bytes one further on, which hold
// the first byte of every line that starts in it, and those further on, which hold its next
// characters and tell a carriage return there from an empty line. The bytes looked for are made at
// run time: as constants of 16 bytes each in the executable, a line feed's and a question mark's
// could line up into a line of wildcards, which korvidel run on its own executable would take
// for a command.

// Two blocks of 16 bytes at a time: their line feeds and stops as bits, and the line feeds of
// the blocks passed counted in the bytes of a vector.
template <std::size_t chars>
class blocks_16 {
 public:
  static constexpr std::size_t step = 32;
  static constexpr std::size_t judged_chars = chars;

  __attribute__((target("sse2"))) explicit blocks_16(const judged_field &f)
      : plain_from_(_mm_set1_epi8(f.plain_from)),
        beyond_plain_(_mm_set1_epi8(static_cast<char>(f.plain_span + 1))),
        wildcard_(_mm_set1_epi8(f.wildcard)),
        counts_(_mm_setzero_si128()) {
    for (std::size_t j = 0; j < judged; ++j) field_[j] = _mm_set1_epi8(f.chars[j]);
  }

  // Looks at the two blocks at `p`; yields whether they hold a stop.
  __attribute__((target("sse2"))) bool look(const char *p) {
    x_feeds_ = equal_16(load_16(p), '\n');
    y_feeds_ = equal_16(load_16(p + 16), '\n');
    x_stops_ = stops(x_feeds_, p + 1);
    y_stops_ = stops(y_feeds_, p + 17);
    return bits_16(_mm_or_si128(x_stops_, y_stops_)) != 0;
  }
  [[nodiscard]] __attribute__((target("sse2"))) std::uint64_t feeds() const {
    return bits_16(x_feeds_) | bits_16(y_feeds_) << 16U;
  }
  [[nodiscard]] __attribute__((target("sse2"))) std::uint64_t stops() const {
    return bits_16(x_stops_) | bits_16(y_stops_) << 16U;
  }
  __attribute__((target("sse2"))) void count() {
    counts_ = _mm_sub_epi8(_mm_sub_epi8(counts_, x_feeds_), y_feeds_);
  }
  // The line feeds counted since the last call (each count of a byte at most 255), summed.
  __attribute__((target("sse2"))) std::size_t take() {
    const __m128i sums = _mm_sad_epu8(counts_, _mm_setzero_si128());
    counts_ = _mm_setzero_si128();
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  // The carriage returns in front of the first other byte, in whole blocks.
  __attribute__((target("sse2"))) static std::size_t crs(const char *p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const std::uint64_t others = ~bits_16(equal_16(load_16(p + i), '\r')) & 0xffffU;
      if (others != 0) return i + lowest(others);
    }
    return i;
  }
  [[gnu::noinline]] __attribute__((target("sse2"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, const field_16 &field, std::size_t &early) {
    return korvidel::first_stop(p, stops, field, early);
  }

 private:
  // The bytes behind each line feed of a block whose bytes one further on are at `next`, as
  // may_start_16 judges them, and each Ctrl-Z one further on.
  [[nodiscard]] __attribute__((target("sse2"))) __m128i stops(__m128i feeds,
                                                              const char *next) const {
    const __m128i first = load_16(next);
    // An empty line of a DOS file, a carriage return and a line feed, is of no interest; any
    // other line that starts with a carriage return may be.
    const __m128i cr_start =
        _mm_andnot_si128(equal_16(load_16(next + 1), '\n'), equal_16(first, '\r'));
    __m128i may = same_16(first, 0);
    if (chars > 1) {
      // Each character behind the first the field's, or any of them no plain one: the greatest
      // distance from the start of the plain range tells.
      __m128i all = _mm_set1_epi8(-1);
      __m128i far = _mm_setzero_si128();
      for (std::size_t j = 1; j < chars; ++j) {
        const __m128i c = load_16(next + j);
        all = _mm_and_si128(all, _mm_cmpeq_epi8(c, field_[j]));
        far = _mm_max_epu8(far, _mm_sub_epi8(c, plain_from_));
      }
      const __m128i odd = _mm_cmpeq_epi8(_mm_max_epu8(far, beyond_plain_), far);
      may = _mm_and_si128(may, _mm_or_si128(all, odd));
    }
    return _mm_or_si128(_mm_and_si128(feeds, _mm_or_si128(may, cr_start)), equal_16(first, ctrl_z));
  }

  // Whether the bytes `c` are the field's character `j` or the wildcard.
  [[nodiscard]] __attribute__((target("sse2"))) __m128i same_16(__m128i c, std::size_t j) const {
    return _mm_or_si128(_mm_cmpeq_epi8(c, field_[j]), _mm_cmpeq_epi8(c, wildcard_));
  }

  // Arrays of the vector type itself: std::array would drop its alignment attribute.
  __m128i field_[judged]{};  // NOLINT(*-avoid-c-arrays)
  __m128i plain_from_;
  __m128i beyond_plain_;
  __m128i wildcard_;
  __m128i counts_;
  __m128i x_feeds_{};
  __m128i y_feeds_{};
  __m128i x_stops_{};
  __m128i y_stops_{};
};

// The same with two blocks of 32 bytes.
template <std::size_t chars>
class blocks_32 {
 public:
  static constexpr std::size_t step = 64;
  static constexpr std::size_t judged_chars = chars;

  __attribute__((target("avx2"))) explicit blocks_32(const judged_field &f)
      : plain_from_(_mm256_set1_epi8(f.plain_from)),
        beyond_plain_(_mm256_set1_epi8(static_cast<char>(f.plain_span + 1))),
        wildcard_(_mm256_set1_epi8(f.wildcard)),
        counts_(_mm256_setzero_si256()) {
    for (std::size_t j = 0; j < judged; ++j) field_[j] = _mm256_set1_epi8(f.chars[j]);
  }

  __attribute__((target("avx2"))) bool look(const char *p) {
    x_feeds_ = equal_32(load_32(p), '\n');
    y_feeds_ = equal_32(load_32(p + 32), '\n');
    x_stops_ = stops(x_feeds_, p + 1);
    y_stops_ = stops(y_feeds_, p + 33);
    const __m256i any = _mm256_or_si256(x_stops_, y_stops_);
    return _mm256_testz_si256(any, any) == 0;
  }
  [[nodiscard]] __attribute__((target("avx2"))) std::uint64_t feeds() const {
    return bits_32(x_feeds_) | bits_32(y_feeds_) << 32U;
  }
  [[nodiscard]] __attribute__((target("avx2"))) std::uint64_t stops() const {
    return bits_32(x_stops_) | bits_32(y_stops_) << 32U;
  }
  __attribute__((target("avx2"))) void count() {
    counts_ = _mm256_sub_epi8(_mm256_sub_epi8(counts_, x_feeds_), y_feeds_);
  }
  __attribute__((target("avx2"))) std::size_t take() {
    const __m256i sums = _mm256_sad_epu8(counts_, _mm256_setzero_si256());
    counts_ = _mm256_setzero_si256();
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
  __attribute__((target("avx2"))) static std::size_t crs(const char *p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      const std::uint64_t others = ~bits_32(equal_32(load_32(p + i), '\r')) & 0xffffffffU;
      if (others != 0) return i + lowest(others);
    }
    return i;
  }
  [[gnu::noinline]] __attribute__((target("avx2"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, const field_16 &field, std::size_t &early) {
    return korvidel::first_stop(p, stops, field, early);
  }

 private:
  [[nodiscard]] __attribute__((target("avx2"))) __m256i stops(__m256i feeds,
                                                              const char *next) const {
    const __m256i first = load_32(next);
    const __m256i cr_start =
        _mm256_andnot_si256(equal_32(load_32(next + 1), '\n'), equal_32(first, '\r'));
    __m256i may = same_32(first, 0);
    if (chars > 1) {
      __m256i all = _mm256_set1_epi8(-1);
      __m256i far = _mm256_setzero_si256();
      for (std::size_t j = 1; j < chars; ++j) {
        const __m256i c = load_32(next + j);
        all = _mm256_and_si256(all, _mm256_cmpeq_epi8(c, field_[j]));
        far = _mm256_max_epu8(far, _mm256_sub_epi8(c, plain_from_));
      }
      const __m256i odd = _mm256_cmpeq_epi8(_mm256_max_epu8(far, beyond_plain_), far);
      may = _mm256_and_si256(may, _mm256_or_si256(all, odd));
    }
    return _mm256_or_si256(_mm256_and_si256(feeds, _mm256_or_si256(may, cr_start)),
                           equal_32(first, ctrl_z));
  }

  [[nodiscard]] __attribute__((target("avx2"))) __m256i same_32(__m256i c, std::size_t j) const {
    return _mm256_or_si256(_mm256_cmpeq_epi8(c, field_[j]), _mm256_cmpeq_epi8(c, wildcard_));
  }

  // Arrays of the vector type itself: std::array would drop its alignment attribute.
  __m256i field_[judged]{};  // NOLINT(*-avoid-c-arrays)
  __m256i plain_from_;
  __m256i beyond_plain_;
  __m256i wildcard_;
  __m256i counts_;
  __m256i x_feeds_{};
  __m256i y_feeds_{};
  __m256i x_stops_{};
  __m256i y_stops_{};
};

// One block of 64 bytes at a time, where the processor has AVX-512BW: the tests yield masks of
// bits, so that the judgement of four characters takes about as many operations as the other
// widths take for one.
template <std::size_t chars>
class blocks_64 {
 public:
  static constexpr std::size_t step = 64;
  static constexpr std::size_t judged_chars = chars;

  __attribute__((target("avx512bw,popcnt"))) explicit blocks_64(const judged_field &f)
      : plain_from_(_mm512_set1_epi8(f.plain_from)),
        beyond_plain_(_mm512_set1_epi8(static_cast<char>(f.plain_span + 1))),
        wildcard_(_mm512_set1_epi8(f.wildcard)) {
    for (std::size_t j = 0; j < judged; ++j) field_[j] = _mm512_set1_epi8(f.chars[j]);
  }

  __attribute__((target("avx512bw,popcnt"))) bool look(const char *p) {
    feeds_ = _mm512_cmpeq_epi8_mask(load_64(p), _mm512_set1_epi8('\n'));
    const __m512i first = load_64(p + 1);
    const __m512i second = load_64(p + 2);
    __mmask64 may =
        _mm512_cmpeq_epi8_mask(first, field_[0]) | _mm512_cmpeq_epi8_mask(first, wildcard_);
    if (chars > 1) {
      __mmask64 all = ~__mmask64{0};
      __m512i far = _mm512_setzero_si512();
      for (std::size_t j = 1; j < chars; ++j) {
        const __m512i c = j == 1 ? second : load_64(p + 1 + j);
        all = _mm512_mask_cmpeq_epi8_mask(all, c, field_[j]);
        far = _mm512_max_epu8(far, _mm512_sub_epi8(c, plain_from_));
      }
      may &= all | _mm512_cmpge_epu8_mask(far, beyond_plain_);
    }
    const __mmask64 cr_start = _mm512_mask_cmpneq_epi8_mask(
        _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8('\r')), second, _mm512_set1_epi8('\n'));
    stops_ = (feeds_ & (may | cr_start)) | _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8(ctrl_z));
    return stops_ != 0;
  }
  [[nodiscard]] std::uint64_t feeds() const { return feeds_; }
  [[nodiscard]] std::uint64_t stops() const { return stops_; }
  __attribute__((target("avx512bw,popcnt"))) void count() {
    counted_ += static_cast<std::size_t>(__builtin_popcountll(feeds_));
  }
  std::size_t take() { return std::exchange(counted_, 0); }
  __attribute__((target("avx512bw,popcnt"))) static std::size_t crs(const char *p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      const std::uint64_t others = ~_mm512_cmpeq_epi8_mask(load_64(p + i), _mm512_set1_epi8('\r'));
      if (others != 0) return i + lowest(others);
    }
    return i;
  }
  [[gnu::noinline]] __attribute__((target("avx512bw,popcnt"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, const field_16 &field, std::size_t &early) {
    return korvidel::first_stop(p, stops, field, early);
  }

 private:
  // Arrays of the vector type itself: std::array would drop its alignment attribute.
  __m512i field_[judged]{};  // NOLINT(*-avoid-c-arrays)
  __m512i plain_from_;
  __m512i beyond_plain_;
  __m512i wildcard_;
  std::uint64_t feeds_ = 0;
  std::uint64_t stops_ = 0;
  std::size_t counted_ = 0;
};

// skip_lines in whole steps; leaves `at` somewhere in the last 2 * step + 1 bytes when it goes
// on, for a narrower way to finish. Judging each line on its first character costs the fewest
// operations a block, judging it on four costs more (with 16 and 32 bytes about twice as many)
// but stops far less often where most lines start with the field's first character; a pass on
// one character that finds a stretch crowded with such lines sets `crowded` and yields, for
// the pass on four to go on from `at`.
template <class blocks>
[[gnu::always_inline]] inline skipped skip_blocks(std::span<const char> bytes, std::size_t &at,
                                                  const line_field &want, std::size_t &passed,
                                                  bool &crowded) {
  if (!blocks_take(want)) return skipped::on;
  judged_field judge = judged_of(want);
  asm("" : "+m"(judge));  // NOLINT(hicpp-no-assembler), as the note on the bytes says
  const field_16 field(want);
  blocks look(judge);
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  // Room for the loads, and for the first 16 bytes of a line that starts behind the last block.
  constexpr std::size_t room = blocks::step + 16;
  // The counts of line feeds are summed before any of them can reach 256.
  constexpr std::size_t stretch = std::size_t{127} * blocks::step;
  // More lines than this in a stretch that a wider judgement would pass over make it crowded.
  constexpr std::size_t crowd = 16;
  std::size_t i = at;
  while (len - i > room) {
    const std::size_t stretch_end = std::min(len - room, i + stretch);
    std::size_t early = 0;
    for (; i < stretch_end; i += blocks::step) {
      if (look.look(p + i)) {
        const std::size_t k = blocks::first_stop(p + i, look.stops(), field, early);
        if (k != no_stop) {
          // The lines that end in front of the stop, and the one that its line feed or,
          // inside a line of no interest (which holds that character at least), its Ctrl-Z
          // ends.
          const bool after_line_feed = p[i + k] == '\n';
          passed += look.take() + ones(look.feeds() & ((std::uint64_t{2} << k) - 1)) +
                    (after_line_feed ? 0 : 1);
          at = i + k + 1;
          return after_line_feed ? skipped::at_line : skipped::at_ctrl_z;
        }
      }
      look.count();
    }
    passed += look.take();
    if (blocks::judged_chars == 1 && early > crowd && want.field.size() >= judged) {
      crowded = true;
      break;
    }
  }
  at = i;
  return skipped::on;
}

// One copy for each width and judgement, each with its width's target.
template <std::size_t chars>
__attribute__((target("avx512bw,popcnt"))) skipped skip_blocks_64(std::span<const char> bytes,
                                                                  std::size_t &at,
                                                                  const line_field &want,
                                                                  std::size_t &passed,
                                                                  bool &crowded) {
  return skip_blocks<blocks_64<chars>>(bytes, at, want, passed, crowded);
}

template <std::size_t chars>
__attribute__((target("sse2"))) skipped skip_blocks_16(std::span<const char> bytes, std::size_t &at,
                                                       const line_field &want, std::size_t &passed,
                                                       bool &crowded) {
  return skip_blocks<blocks_16<chars>>(bytes, at, want, passed, crowded);
}

template <std::size_t chars>
__attribute__((target("avx2"))) skipped skip_blocks_32(std::span<const char> bytes, std::size_t &at,
                                                       const line_field &want, std::size_t &passed,
                                                       bool &crowded) {
  return skip_blocks<blocks_32<chars>>(bytes, at, want, passed, crowded);
}

// The pass of one width: on one character, or on four once crowded.
template <skipped (*one)(std::span<const char>, std::size_t &, const line_field &, std::size_t &,
                         bool &),
          skipped (*four)(std::span<const char>, std::size_t &, const line_field &, std::size_t &,
                          bool &)>
skipped skip_width_of(std::span<const char> bytes, std::size_t &at, const line_field &want,
                      std::size_t &passed, bool &crowded) {
  // The reader keeps `crowded` over its calls, whatever field they ask for; one shorter than
  // the characters judged has nothing to judge behind its end and goes on one character.
  const bool four_fit = want.field.size() >= judged;
  if (!crowded || !four_fit) {
    const skipped how = one(bytes, at, want, passed, crowded);
    if (how != skipped::on || !crowded || !four_fit) return how;
  }
  return four(bytes, at, want, passed, crowded);
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512() { return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt"); }

}  // namespace

skip_width available_width(skip_width limit) {
  if (limit == skip_width::blocks_64 && !has_avx512()) limit = skip_width::blocks_32;
  if (limit == skip_width::blocks_32 && !has_avx2()) limit = skip_width::blocks_16;
  return limit;
}

skipped skip_lines(std::span<const char> bytes, std::size_t &at, const line_field &want,
                   std::size_t &passed, skip_width width, bool &crowded) {
  skipped how = skipped::on;
  if (width == skip_width::blocks_64) {
    how =
        skip_width_of<skip_blocks_64<1>, skip_blocks_64<judged>>(bytes, at, want, passed, crowded);
  }
  if (how == skipped::on && width != skip_width::bytes && width != skip_width::blocks_16) {
    how =
        skip_width_of<skip_blocks_32<1>, skip_blocks_32<judged>>(bytes, at, want, passed, crowded);
  }
  if (how == skipped::on && width != skip_width::bytes) {
    how =
        skip_width_of<skip_blocks_16<1>, skip_blocks_16<judged>>(bytes, at, want, passed, crowded);
  }
  if (how == skipped::on) how = skip_lines_bytes(bytes, at, want, passed);
  return how;
}

std::size_t count_crs(const char *p, std::size_t n, skip_width width) {
  std::size_t i = 0;
  if (width == skip_width::blocks_64) {
    i = blocks_64<1>::crs(p, n);
  } else if (width == skip_width::blocks_32) {
    i = blocks_32<1>::crs(p, n);
  } else if (width == skip_width::blocks_16) {
    i = blocks_16<1>::crs(p, n);
  }
  while (i < n && p[i] == '\r') ++i;
  return i;
}

}  // namespace korvidel
