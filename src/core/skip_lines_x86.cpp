// The fast path on x86-64: blocks of 16 bytes (SSE2, which every such processor has), of 32
// (AVX2) and of 64 (AVX-512BW, with the popcnt instruction that every such processor has),
// the wider ones where the processor has them, asked at run time.
//
// How the target attributes are applied: the search is written once, as the template skip_blocks
// below, over a block class (blocks_16, blocks_32, blocks_64, each judging lines on their first
// character or on their whole field, blocks_32 also on sampled characters) whose member functions
// hold all the intrinsics and carry their own target attribute. The template itself has none; it is
// always inlined into one function per width and judgement (the instantiations of skip_blocks_16
// with target("sse2"), of skip_blocks_32 with target("avx2") and of skip_blocks_64 with
// target("avx512bw,popcnt")), and there the members are inlined in turn, since a function may
// inline what needs no more than its own target. The members take and yield no vector by value, so
// that no call of theirs crosses a function of another vector ABI.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>

#include "core/datekey.h"
#include "core/dos_text.h"
#include "core/skip_lines.h"
#include "core/vector_units.h"

// The widest block a build may take, for the benchmarks to measure the narrower ways on a
// processor that has the wider: 64, 32 or 16 (bench/run sets it; every other build takes 64).
#ifndef KORVIDEL_WIDEST_BLOCK
#define KORVIDEL_WIDEST_BLOCK 64  // NOLINT(cppcoreguidelines-macro-usage): the compiler's -D
#endif

namespace korvidel {

namespace {

// How the vector pass judges the line behind each line feed (judging, skip_lines.h). On its
// first character is the cheapest a block; the others cost more, but a file of dated lines of
// this and nearby years, whose lines nearly all start with the key's first characters, would
// stop the first at nearly every line, and one of anniversaries (`????-MM-DD`) at every one of
// them.

// How a width judges a line on its whole field. With AVX-512BW, at every byte in the vector
// pass, by sampled characters; with AVX2 and SSE2, whose vectors would need three times the
// operations for that, a line at a time: the block's line feeds as bits, and a word of the
// line's first characters compared with the field's, on the scalar units that the vector pass
// leaves idle, which took a third off the time of a file of this year's lines.
enum class whole_judgement { sampled, exact };

// The characters of the field that the sampled judgement compares: in a date key the last
// digits of the year, the month and the day, the characters that differ most often from line
// to line; each costs as much as the first character's test. A line of which one of them
// differs surely differs; one of which all agree is left to the exact check behind the stop.
constexpr std::array<std::size_t, 3> sampled_at = {3, 6, 9};
// How far behind its line feed a field's characters reach, the first not counted.
constexpr std::size_t field_reach = 9;

// The field's characters as the vector pass compares them, at their places in the line.
struct sampled_field {
  std::array<char, sampled_at.size()> chars{};
  std::array<std::size_t, sampled_at.size()> places{};
  // cppcheck-suppress unusedStructMember ; read by the block classes' templates
  char first;
  // cppcheck-suppress unusedStructMember ; read by the block classes' templates
  char wildcard;
};

sampled_field sampled_of(const line_field &want) {
  sampled_field out{{}, {}, want.field[0], want.wildcard};
  for (std::size_t j = 0; j < sampled_at.size(); ++j) {
    // A shorter field compares its last character in place of those beyond it.
    out.places[j] = std::min(sampled_at[j], want.field.size() - 1);
    out.chars[j] = want.field[out.places[j]];
  }
  return out;
}

// The table that tells a character `c` of the field and the wildcard by a byte's low four bits
// (which whole_field_takes sees to), for the shuffles of blocks_32 and blocks_64: the byte that
// each low four bits stand for, `c` or the wildcard where they are theirs, else one that no
// byte with those bits equals, as a byte from 0x80 up looks up a 0.
std::array<char, 16> table_of(char c, char wildcard) {
  std::array<char, 16> table{};
  table.fill(static_cast<char>(0x80));
  table[static_cast<unsigned char>(c) & 0xfU] = c;
  table[static_cast<unsigned char>(wildcard) & 0xfU] = wildcard;
  return table;
}

std::size_t lowest(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }

// The characters of the field that the exact judgement of blocks_16 and blocks_32 compares with
// a line's, in one word: the last eight of its first ten, as far as it has them. Those reach
// no further behind a line feed than the sampled ones.
class field_tail {
 public:
  explicit field_tail(const line_field &want) {
    const std::size_t end = std::min(want.field.size(), field_reach + 1);
    at_ = end > sizeof bytes_ ? end - sizeof bytes_ : 0;
    std::array<char, sizeof bytes_> chars{};
    std::memcpy(chars.data(), want.field.data() + at_, end - at_);
    std::memcpy(&bytes_, chars.data(), sizeof bytes_);
    for (std::size_t i = 0; i < end - at_; ++i) mask_ |= std::uint64_t{0xff} << (i * 8);
  }

  // The bits of the compared characters in which the line whose bytes start at `line` differs
  // from the field: none where it may match.
  [[nodiscard]] std::uint64_t difference(const char *line) const {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, line + at_, sizeof bytes);
    return (bytes ^ bytes_) & mask_;
  }

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t mask_ = 0;
  std::size_t at_ = 0;
};

// The stops that the exact judgement finds behind the line feeds `feeds` of the block of `step`
// bytes at `p`: the lines whose compared characters are all the field's. The first two lines
// are judged without a branch, whose outcome the count of lines in a block would make a guess;
// where either may match, or where the block holds more, each is judged again. A missing line
// is judged as the one behind the block's last byte, which the room holds and whose verdict
// is not kept.
template <std::size_t step>
[[gnu::always_inline]] inline std::uint64_t exact_stops(const char *p, std::uint64_t feeds,
                                                        const field_tail &tail) {
  constexpr std::uint64_t last = std::uint64_t{1} << (step - 1);
  const std::uint64_t second = feeds & (feeds - 1);
  const std::uint64_t difference = std::min(tail.difference(p + lowest(feeds | last) + 1),
                                            tail.difference(p + lowest(second | last) + 1));
  if (difference != 0 && (second & (second - 1)) == 0) return 0;
  std::uint64_t stops = 0;
  for (std::uint64_t f = feeds; f != 0; f &= f - 1) {
    const std::size_t k = lowest(f);
    stops |= static_cast<std::uint64_t>(tail.difference(p + k + 1) == 0) << k;
  }
  return stops;
}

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

// The field of no more than 16 characters, as the exact check behind a stop takes it.
class field_16 {
 public:
  __attribute__((target("sse2"))) explicit field_16(const line_field &want)
      : wildcard_(_mm_set1_epi8(want.wildcard)), width_((1U << want.field.size()) - 1) {
    std::array<char, 16> bytes{};
    want.field.copy(bytes.data(), want.field.size());
    field_ = load_16(bytes.data());
    const auto places = sampled_of(want).places;
    sampled_ = std::accumulate(
        places.begin(), places.end(), std::uint64_t{0},
        [](std::uint64_t bits, std::size_t place) { return bits | std::uint64_t{1} << place; });
    last_ = std::uint64_t{1} << places.back();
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

  // Whether the line whose first 16 bytes are at `line` holds nothing (holds_nothing) as these
  // bytes show: a date field without carriage returns, line feeds or Ctrl-Z, then spaces up to
  // its line feed or a carriage return and its line feed.
  [[nodiscard]] __attribute__((target("sse2"))) static bool holds_nothing(const char *line) {
    const __m128i bytes = load_16(line);
    const std::uint64_t crs = bits_16(equal_16(bytes, '\r'));
    const std::uint64_t feeds = bits_16(equal_16(bytes, '\n'));
    const std::uint64_t ends = crs | feeds | bits_16(equal_16(bytes, ctrl_z));
    if (ends == 0) return false;
    const std::size_t end = lowest(ends);
    if (end < key_length) return false;
    const std::uint64_t command = ((std::uint64_t{1} << end) - 1) >> key_length << key_length;
    const std::uint64_t spaces = bits_16(equal_16(bytes, ' '));
    const std::uint64_t feed_at = (crs >> end & 1U) != 0 ? end + 1 : end;
    return (spaces & command) == command && (feeds >> feed_at & 1U) != 0;
  }

  // The places of the characters that the whole-field judgement compares, as bits, and of the
  // one that the judgement on sampled characters compares besides the first.
  [[nodiscard]] std::uint64_t sampled() const { return sampled_; }
  [[nodiscard]] std::uint64_t last() const { return last_; }

  // Whether the line whose first 16 bytes are at `line` holds the wildcard within the reach of
  // the field's compared characters.
  [[nodiscard]] __attribute__((target("sse2"))) bool wildcards(const char *line) const {
    constexpr std::uint64_t reach = (std::uint64_t{2} << field_reach) - 1;
    return (bits_16(_mm_cmpeq_epi8(load_16(line), wildcard_)) & reach) != 0;
  }

 private:
  __m128i field_;
  __m128i wildcard_;
  std::uint64_t width_;
  std::uint64_t sampled_ = 0;
  std::uint64_t last_ = 0;
};

// Whether the block searches can tell the lines of interest: a field of no more than 16
// characters, none of whose first four characters nor its wildcard is a line feed, which
// would make a line of interest reach into the next. The date key always is such a field.
bool blocks_take(const line_field &want) {
  return want.field.size() <= 16 && want.field.substr(0, 4).find('\n') == std::string_view::npos &&
         want.wildcard != '\n';
}

// Whether the judgements beyond the first character can tell them: more than one character,
// and a line feed in none, so that a line feed within a line's first characters always makes
// it differ; the first character, those sampled and the wildcard below 0x80, and none of them
// but the wildcard itself sharing the wildcard's low four bits, for the tables of blocks_32 and
// blocks_64.
bool whole_field_takes(const line_field &want) {
  if (!blocks_take(want) || want.field.size() < 2 ||
      want.field.find('\n') != std::string_view::npos) {
    return false;
  }
  const auto wildcard = static_cast<unsigned char>(want.wildcard);
  const auto tells = [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x80 && (u == wildcard || (u & 0xfU) != (wildcard & 0xfU));
  };
  const sampled_field sampled = sampled_of(want);
  return wildcard < 0x80 && tells(sampled.first) &&
         std::all_of(sampled.chars.begin(), sampled.chars.end(), tells);
}

constexpr std::size_t no_stop = 64;

std::size_t highest(std::uint64_t bits) {
  return 63 - static_cast<std::size_t>(__builtin_clzll(bits));
}

// The bytes of a block that tell whether its lines hold nothing, as bits: bit j for the byte at
// p + 1 + j, where the block is at p.
struct spacing_bits {
  std::uint64_t crs = 0;
  std::uint64_t ctrl_zs = 0;
  std::uint64_t others = 0;  // neither a space, a carriage return nor a line feed
};

// Whether every line that starts in the block at `p`, behind its line feeds `feeds`, holds
// nothing: the lines of a file of patterns due every day that run nothing are then passed over
// a block at a time, not each at its stop. The lines but the last end within the block and
// are judged on its bytes as bits (`bytes`, of the block's width): ten bytes that hold no line
// feed, no Ctrl-Z and no carriage return (which vanishes from a line, and would let the field
// reach further), then spaces and carriage returns up to the line feed; the last line as
// holds_nothing judges it. A Ctrl-Z in front of the first line would have been a stop before it.
[[gnu::always_inline]] inline bool all_hold_nothing(const char *p, std::uint64_t feeds,
                                                    const spacing_bits &bytes) {
  static_assert(key_length == 10, "the fields below are ten bytes");
  const std::size_t last = highest(feeds);
  if (!field_16::holds_nothing(p + last + 1)) return false;
  const std::uint64_t starts = feeds & ~(std::uint64_t{1} << last);
  const std::uint64_t lines =
      starts == 0 ? 0
                  : ((std::uint64_t{1} << last) - 1) & ~((std::uint64_t{1} << lowest(starts)) - 1);
  // The first ten bytes of each of those lines, its date field.
  const std::uint64_t two = starts | starts << 1U;
  const std::uint64_t four = two | two << 2U;
  const std::uint64_t fields = four | four << 4U | two << 8U;
  return ((feeds >> 1U | bytes.crs | bytes.ctrl_zs) & fields & lines) == 0 &&
         (bytes.others & lines & ~fields) == 0;
}

// The first of the stops of a block at `p` that ends the passing, or no_stop. Bit k of `stops`
// marks a byte at p + k + 1 that is a Ctrl-Z or, behind a line feed, may start a line of
// interest; a line whose first bytes differ from the field all the same, or that holds
// nothing, is passed over with the rest. Each width has its copy (blocks_16::first_stop and the
// others), which takes that width's instructions and stays out of its search's loop: inside
// it, the field's vectors would take registers that the loop then reloads on every block (with
// AVX2 that made the usual file's search a fifth slower).
// Counts in `crowd` the lines passed over here that another judgement would have passed over in
// the vector pass: a line whose last sampled character differs, with no byte in front of it that
// could move it, is passed over on the sampled characters too.
struct crowd_counts {
  std::size_t whole_field = 0;
  std::size_t sampled_characters = 0;
};

template <class blocks>
[[gnu::always_inline]] inline std::size_t first_stop(const char *p, std::uint64_t stops,
                                                     std::uint64_t feeds, const field_16 &field,
                                                     crowd_counts &crowd) {
  const std::uint64_t all = stops;
  for (; stops != 0; stops &= stops - 1) {
    const std::size_t k = lowest(stops);
    if (p[k] != '\n') return k;
    // A line that holds nothing is passed over whatever its field. Where the first line stopped
    // at does, the block's others may all be such, as in a file of patterns due every day that
    // run nothing, and are judged at once.
    if (field_16::holds_nothing(p + k + 1)) {
      if (stops == all && all_hold_nothing(p, feeds, blocks::spacing(p + 1))) return no_stop;
      continue;
    }
    const std::uint64_t differ = field.differs(p + k + 1);
    if (differ == 0) return k;
    crowd.whole_field += blocks::whole == whole_judgement::sampled
                             ? ((differ & field.sampled()) != 0 ? 1 : 0)
                             : (field.wildcards(p + k + 1) ? 0 : 1);
    if (blocks::samples) crowd.sampled_characters += (differ & field.last()) != 0 ? 1 : 0;
  }
  return no_stop;
}

// The passing over lines looks at each block together with the bytes one further on, which hold
// the first byte of every line that starts in it, and those further on, which hold its next
// characters. The bytes looked for are made at run time: as constants of 16 bytes each in the
// executable, a line feed's and a question mark's could line up into a line of wildcards, which
// korvidel run on its own executable would take for a command.
//
// Judged beyond its first character, a line is judged by its bytes where the field's characters are
// compared: a carriage return in front of them (one not in front of a line feed) would shift them,
// a Ctrl-Z would end the line first, and where the whole-field judgement is exact (blocks_16 and
// blocks_32), a wildcard would match what it differs from; the judgement on sampled characters,
// made for the lines that start with the wildcard, takes a wildcard as matching where it compares.
// A block is judged so only where none of the bytes from its first line start to a field's reach
// behind its last holds one of them; a block that does goes back to the first character, with a
// carriage return at a line's start and each Ctrl-Z as its stops. A line feed among a line's first
// characters needs nothing: the line differs there, since the field holds none. Those odd bytes are
// looked for in the bytes of each block and of the first vector of the next, whose line feeds and
// odd bytes are carried to the next block (carry_feeds_, carry_odd_), so that each block looks for
// them in as many bytes as it holds.

// Four blocks of 16 bytes at a time: their line feeds and stops as bits, and the line feeds of
// the blocks passed counted in the bytes of two vectors; the whole field judged exactly. Four,
// not two: a block of 64 bytes holds more than one line of the usual length, whose judging
// the scalar units then take in one go, as with AVX2.
template <judging judgement>
class blocks_16 {
 public:
  static constexpr std::size_t step = 64;
  static constexpr std::size_t room = step + 16;
  static constexpr judging judged = judgement;
  static constexpr whole_judgement whole = whole_judgement::exact;
  static constexpr bool samples = false;

  __attribute__((target("sse2"))) blocks_16(const sampled_field &f, const line_field &want)
      : first_(_mm_set1_epi8(f.first)),
        wildcard_(_mm_set1_epi8(f.wildcard)),
        counts_{_mm_setzero_si128(), _mm_setzero_si128()},
        tail_(want) {}

  // Before the first block, at `p`: what the blocks before would have carried.
  __attribute__((target("sse2"))) void start(const char *p) {
    carry_feeds_ = equal_16(load_16(p), '\n');
    carry_odd_ = odd(load_16(p + 1), equal_16(load_16(p + 2), '\n'));
  }

  // Looks at the four blocks at `p`; yields whether they hold a stop.
  __attribute__((target("sse2"))) bool look(const char *p) {
    if (judgement == judging::first_character) {
      for (std::size_t j = 0; j < 4; ++j) feeds_[j] = equal_16(load_16(p + 16 * j), '\n');
      return first_character_stops(p);
    }
    feeds_[0] = carry_feeds_;
    __m128i odd_bytes = carry_odd_;
    for (std::size_t j = 1; j < 4; ++j) {
      feeds_[j] = equal_16(load_16(p + 16 * j), '\n');
      odd_bytes = _mm_or_si128(odd_bytes, odd(load_16(p + 16 * j - 1), feeds_[j]));
    }
    carry_feeds_ = equal_16(load_16(p + 64), '\n');
    carry_odd_ = odd(load_16(p + 63), carry_feeds_);
    if (bits_16(_mm_or_si128(odd_bytes, carry_odd_)) != 0) return first_character_stops(p);
    stops_ = exact_stops<step>(p, feeds(), tail_);
    return stops_ != 0;
  }
  [[nodiscard]] __attribute__((target("sse2"))) std::uint64_t feeds() const {
    return bits_16(feeds_[0]) | bits_16(feeds_[1]) << 16U | bits_16(feeds_[2]) << 32U |
           bits_16(feeds_[3]) << 48U;
  }
  [[nodiscard]] std::uint64_t stops() const { return stops_; }
  // Two of the blocks' line feeds in each count, which keeps each byte of it at 254 at most
  // over a stretch.
  __attribute__((target("sse2"))) void count() {
    counts_[0] = _mm_sub_epi8(_mm_sub_epi8(counts_[0], feeds_[0]), feeds_[1]);
    counts_[1] = _mm_sub_epi8(_mm_sub_epi8(counts_[1], feeds_[2]), feeds_[3]);
  }
  // The line feeds counted since the last call, summed.
  __attribute__((target("sse2"))) std::size_t take() {
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(counts_[0], _mm_setzero_si128()),
                                       _mm_sad_epu8(counts_[1], _mm_setzero_si128()));
    counts_[0] = _mm_setzero_si128();
    counts_[1] = _mm_setzero_si128();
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
  [[nodiscard]] __attribute__((target("sse2"))) static spacing_bits spacing(const char *p) {
    spacing_bits out;
    for (std::size_t b = 0; b < step; b += 16) {
      const __m128i bytes = load_16(p + b);
      const __m128i cr = equal_16(bytes, '\r');
      const __m128i plain =
          _mm_or_si128(_mm_or_si128(equal_16(bytes, '\n'), cr), equal_16(bytes, ' '));
      out.crs |= bits_16(cr) << b;
      out.ctrl_zs |= bits_16(equal_16(bytes, ctrl_z)) << b;
      out.others |= (~bits_16(plain) & 0xffffU) << b;
    }
    return out;
  }
  [[gnu::noinline]] __attribute__((target("sse2"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, std::uint64_t feeds, const field_16 &field,
      crowd_counts &crowd) {
    return korvidel::first_stop<blocks_16>(p, stops, feeds, field, crowd);
  }

 private:
  // The carriage returns among the bytes `c` that are not in front of a line feed, `further`
  // being the bytes one further on: an empty line of a DOS file is of no interest, any other
  // line that starts with a carriage return may be.
  [[nodiscard]] __attribute__((target("sse2"))) static __m128i lone_crs(__m128i c,
                                                                        __m128i further) {
    return _mm_andnot_si128(equal_16(further, '\n'), equal_16(c, '\r'));
  }
  // The bytes `c` that keep a block from the whole-field judgement, the line feeds of the bytes
  // one further on being `feeds`.
  [[nodiscard]] __attribute__((target("sse2"))) __m128i odd(__m128i c, __m128i feeds) const {
    return _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(feeds, equal_16(c, '\r')), equal_16(c, ctrl_z)),
        _mm_cmpeq_epi8(c, wildcard_));
  }
  // The stops of the four blocks at `p` by the first character; yields whether there are any.
  __attribute__((target("sse2"))) bool first_character_stops(const char *p) {
    stops_ = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      stops_ |= bits_16(first_character_stops(feeds_[j], p + 16 * j + 1)) << (16 * j);
    }
    return stops_ != 0;
  }
  // The bytes behind each line feed `feeds` that may start a line of interest by its first
  // character, at `next`, and each Ctrl-Z there.
  [[nodiscard]] __attribute__((target("sse2"))) __m128i first_character_stops(
      __m128i feeds, const char *next) const {
    const __m128i c = load_16(next);
    const __m128i same = _mm_or_si128(_mm_cmpeq_epi8(c, first_), _mm_cmpeq_epi8(c, wildcard_));
    return _mm_or_si128(_mm_and_si128(feeds, _mm_or_si128(same, lone_crs(c, load_16(next + 1)))),
                        equal_16(c, ctrl_z));
  }

  __m128i first_;
  __m128i wildcard_;
  // Arrays of the vector type itself: std::array would drop its alignment attribute.
  __m128i counts_[2];   // NOLINT(*-avoid-c-arrays)
  __m128i feeds_[4]{};  // NOLINT(*-avoid-c-arrays)
  __m128i carry_feeds_{};
  __m128i carry_odd_{};
  field_tail tail_;
  std::uint64_t stops_ = 0;
};

// The same with two blocks of 32 bytes.
template <judging judgement>
class blocks_32 {
 public:
  static constexpr std::size_t step = 64;
  static constexpr std::size_t room = step + 32;
  static constexpr judging judged = judgement;
  static constexpr whole_judgement whole = whole_judgement::exact;
  static constexpr bool samples = true;

  __attribute__((target("avx2"))) blocks_32(const sampled_field &f, const line_field &want)
      : first_(_mm256_set1_epi8(f.first)),
        wildcard_(_mm256_set1_epi8(f.wildcard)),
        counts_(_mm256_setzero_si256()),
        firsts_(_mm256_broadcastsi128_si256(load_16(table_of(f.first, f.wildcard).data()))),
        lasts_(_mm256_broadcastsi128_si256(load_16(table_of(f.chars.back(), f.wildcard).data()))),
        last_at_(f.places.back()),
        tail_(want) {}

  __attribute__((target("avx2"))) void start(const char *p) {
    carry_feeds_ = equal_32(load_32(p), '\n');
    carry_odd_ = odd(load_32(p + 1), equal_32(load_32(p + 2), '\n'));
  }

  __attribute__((target("avx2"))) bool look(const char *p) {
    if (judgement == judging::first_character) {
      x_feeds_ = equal_32(load_32(p), '\n');
      y_feeds_ = equal_32(load_32(p + 32), '\n');
      return first_character_stops(p);
    }
    x_feeds_ = carry_feeds_;
    const __m256i x_odd = carry_odd_;
    y_feeds_ = equal_32(load_32(p + 32), '\n');
    const __m256i y_odd = odd(load_32(p + 31), y_feeds_);
    carry_feeds_ = equal_32(load_32(p + 64), '\n');
    carry_odd_ = odd(load_32(p + 63), carry_feeds_);
    const __m256i odd_bytes = _mm256_or_si256(_mm256_or_si256(x_odd, y_odd), carry_odd_);
    if (judgement == judging::whole_field) {
      if (any(odd_bytes)) return first_character_stops(p);
      stops_ = exact_stops<step>(p, feeds(), tail_);
      return stops_ != 0;
    }
    // One test for the odd bytes and the stops, which are as rare.
    const __m256i x = sampled_stops(x_feeds_, p + 1);
    const __m256i y = sampled_stops(y_feeds_, p + 33);
    if (!any(_mm256_or_si256(odd_bytes, _mm256_or_si256(x, y)))) return false;
    if (any(odd_bytes)) return first_character_stops(p);
    stops_ = bits_32(x) | bits_32(y) << 32U;
    return true;
  }
  [[nodiscard]] __attribute__((target("avx2"))) std::uint64_t feeds() const {
    return bits_32(x_feeds_) | bits_32(y_feeds_) << 32U;
  }
  [[nodiscard]] std::uint64_t stops() const { return stops_; }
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
  [[nodiscard]] __attribute__((target("avx2"))) static spacing_bits spacing(const char *p) {
    spacing_bits out;
    for (std::size_t b = 0; b < step; b += 32) {
      const __m256i bytes = load_32(p + b);
      const __m256i cr = equal_32(bytes, '\r');
      const __m256i plain =
          _mm256_or_si256(_mm256_or_si256(equal_32(bytes, '\n'), cr), equal_32(bytes, ' '));
      out.crs |= bits_32(cr) << b;
      out.ctrl_zs |= bits_32(equal_32(bytes, ctrl_z)) << b;
      out.others |= (~bits_32(plain) & 0xffffffffU) << b;
    }
    return out;
  }
  [[gnu::noinline]] __attribute__((target("avx2"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, std::uint64_t feeds, const field_16 &field,
      crowd_counts &crowd) {
    return korvidel::first_stop<blocks_32>(p, stops, feeds, field, crowd);
  }

 private:
  [[nodiscard]] __attribute__((target("avx2"))) static bool any(__m256i bytes) {
    return _mm256_testz_si256(bytes, bytes) == 0;
  }
  [[nodiscard]] __attribute__((target("avx2"))) static __m256i lone_crs(__m256i c,
                                                                        __m256i further) {
    return _mm256_andnot_si256(equal_32(further, '\n'), equal_32(c, '\r'));
  }
  [[nodiscard]] __attribute__((target("avx2"))) __m256i odd(__m256i c, __m256i feeds) const {
    const __m256i moving =
        _mm256_or_si256(_mm256_andnot_si256(feeds, equal_32(c, '\r')), equal_32(c, ctrl_z));
    return judgement == judging::whole_field
               ? _mm256_or_si256(moving, _mm256_cmpeq_epi8(c, wildcard_))
               : moving;
  }
  [[nodiscard]] __attribute__((target("avx2"))) __m256i sampled_stops(__m256i feeds,
                                                                      const char *next) const {
    const __m256i c = load_32(next);
    const __m256i d = load_32(next + last_at_);
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(firsts_, c), c),
                                          _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lasts_, d), d));
    return _mm256_and_si256(feeds, same);
  }
  __attribute__((target("avx2"))) bool first_character_stops(const char *p) {
    const __m256i x = first_character_stops(x_feeds_, p + 1);
    const __m256i y = first_character_stops(y_feeds_, p + 33);
    if (!any(_mm256_or_si256(x, y))) return false;
    stops_ = bits_32(x) | bits_32(y) << 32U;
    return true;
  }
  [[nodiscard]] __attribute__((target("avx2"))) __m256i first_character_stops(
      __m256i feeds, const char *next) const {
    const __m256i c = load_32(next);
    const __m256i same =
        _mm256_or_si256(_mm256_cmpeq_epi8(c, first_), _mm256_cmpeq_epi8(c, wildcard_));
    return _mm256_or_si256(
        _mm256_and_si256(feeds, _mm256_or_si256(same, lone_crs(c, load_32(next + 1)))),
        equal_32(c, ctrl_z));
  }

  __m256i first_;
  __m256i wildcard_;
  __m256i counts_;
  __m256i x_feeds_{};
  __m256i y_feeds_{};
  __m256i carry_feeds_{};
  __m256i carry_odd_{};
  __m256i firsts_;
  __m256i lasts_;
  std::size_t last_at_;
  field_tail tail_;
  std::uint64_t stops_ = 0;
};

// One block of 64 bytes at a time, where the processor has AVX-512BW: the tests yield masks of
// bits, which the next compare takes as a mask.
template <judging judgement>
class blocks_64 {
 public:
  static constexpr std::size_t step = 64;
  static constexpr std::size_t room = step + 64;
  static constexpr judging judged = judgement;
  static constexpr whole_judgement whole = whole_judgement::sampled;
  static constexpr bool samples = false;

  __attribute__((target("avx512bw,popcnt")))
  blocks_64(const sampled_field &f, const line_field & /*want*/)
      : first_(_mm512_set1_epi8(f.first)), wildcard_(_mm512_set1_epi8(f.wildcard)) {
    for (std::size_t j = 0; j < sampled_at.size(); ++j) {
      table_[j] = _mm512_broadcast_i32x4(load_16(table_of(f.chars[j], f.wildcard).data()));
      places_[j] = f.places[j];
    }
  }

  __attribute__((target("avx512bw,popcnt"))) void start(const char *p) {
    carry_feeds_ = equal(load_64(p), '\n');
    const __m512i first = load_64(p + 1);
    carry_odd_ = lone_crs(first, p + 2) | equal(first, ctrl_z);
  }

  __attribute__((target("avx512bw,popcnt"))) bool look(const char *p) {
    if (judgement == judging::first_character) {
      feeds_ = equal(load_64(p), '\n');
      stops_ = first_character_stops(p + 1);
      return stops_ != 0;
    }
    feeds_ = carry_feeds_;
    const __mmask64 odd = carry_odd_;
    const __m512i next = load_64(p + 63);
    carry_feeds_ = equal(load_64(p + 64), '\n');
    carry_odd_ = (equal(next, '\r') & ~carry_feeds_) | equal(next, ctrl_z);
    // Each place on its own, so that the compares do not wait for one another.
    __mmask64 all = feeds_;
    for (std::size_t j = 0; j < sampled_at.size(); ++j) {
      const __m512i c = load_64(p + 1 + places_[j]);
      all &= _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(table_[j], c), c);
    }
    stops_ = all;
    if ((stops_ | odd | carry_odd_) == 0) return false;
    if ((odd | carry_odd_) != 0) stops_ = first_character_stops(p + 1);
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
      const std::uint64_t others = ~equal(load_64(p + i), '\r');
      if (others != 0) return i + lowest(others);
    }
    return i;
  }
  [[nodiscard]] __attribute__((target("avx512bw,popcnt"))) static spacing_bits spacing(
      const char *p) {
    const __m512i bytes = load_64(p);
    const __mmask64 returns = equal(bytes, '\r');
    return {returns, equal(bytes, ctrl_z), ~(returns | equal(bytes, '\n') | equal(bytes, ' '))};
  }
  [[gnu::noinline]] __attribute__((target("avx512bw,popcnt"))) static std::size_t first_stop(
      const char *p, std::uint64_t stops, std::uint64_t feeds, const field_16 &field,
      crowd_counts &crowd) {
    return korvidel::first_stop<blocks_64>(p, stops, feeds, field, crowd);
  }

 private:
  [[nodiscard]] __attribute__((target("avx512bw,popcnt"))) static __mmask64 equal(__m512i bytes,
                                                                                  char c) {
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
  }
  [[nodiscard]] __attribute__((target("avx512bw,popcnt"))) static __mmask64 lone_crs(
      __m512i c, const char *further) {
    return _mm512_mask_cmpneq_epi8_mask(equal(c, '\r'), load_64(further), _mm512_set1_epi8('\n'));
  }
  // The stops of the block whose bytes one further on are at `next`, by the first character.
  [[nodiscard]] __attribute__((target("avx512bw,popcnt"))) __mmask64 first_character_stops(
      const char *next) const {
    const __m512i c = load_64(next);
    const __mmask64 same = _mm512_cmpeq_epi8_mask(c, first_) | _mm512_cmpeq_epi8_mask(c, wildcard_);
    return (feeds_ & (same | lone_crs(c, next + 1))) | equal(c, ctrl_z);
  }

  // Arrays of the vector type itself: std::array would drop its alignment attribute.
  __m512i table_[sampled_at.size()]{};  // NOLINT(*-avoid-c-arrays)
  __m512i first_;
  __m512i wildcard_;
  std::array<std::size_t, sampled_at.size()> places_{};
  std::uint64_t feeds_ = 0;
  std::uint64_t stops_ = 0;
  std::size_t counted_ = 0;
  std::uint64_t carry_feeds_ = 0;
  std::uint64_t carry_odd_ = 0;
};

// More lines than this in a stretch that another judgement would pass over make it crowded.
// The sampled characters take less of a block than the whole field, and a line stopped at costs
// as much as some thirty blocks of their compares, so that fewer of its lines make a crowd.
constexpr std::size_t crowd = 16;
constexpr std::size_t sampled_crowd = 8;

// The judgement that a pass of `blocks` on the first character, having found `found` lines that
// others would have passed over, takes on: the whole field where its lines crowd, else the
// sampled characters where theirs do and the width judges them so (blocks::samples). With
// AVX-512BW the whole field judges them so already; with SSE2 the sampled characters cost a
// block more than such stops saved on the big file of the benchmarks.
template <class blocks>
judging crowded_judgement(const crowd_counts &found, const line_field &want) {
  if (blocks::judged != judging::first_character || !whole_field_takes(want)) {
    return judging::first_character;
  }
  if (found.whole_field > crowd) return judging::whole_field;
  if (blocks::samples && found.sampled_characters > sampled_crowd) {
    return judging::sampled_characters;
  }
  return judging::first_character;
}

// The end of skip_blocks at the stop k of the block at `i` in `p`, the block `look` looked at
// last: counts the lines that end in front of it, and the one that its line feed or, inside a
// line of no interest (which holds that character at least), its Ctrl-Z ends.
template <class blocks>
[[gnu::always_inline]] inline skip_stop stopped(blocks &look, const char *p, std::size_t i,
                                                std::size_t k, std::size_t &at,
                                                std::size_t &passed) {
  const bool after_line_feed = p[i + k] == '\n';
  passed +=
      look.take() + ones(look.feeds() & ((std::uint64_t{2} << k) - 1)) + (after_line_feed ? 0 : 1);
  at = i + k + 1;
  return after_line_feed ? skip_stop::line_start : skip_stop::at_ctrl_z;
}

// skip_lines in whole steps; leaves `at` somewhere in the last room + step bytes when it goes
// on, for a narrower way to finish. A pass on the first character that finds a stretch crowded
// with lines that another judgement would have passed over sets `judged` to it, and yields for
// the pass of that judgement to go on from `at`; the same found in front of a stop sets it for
// the calls after.
template <class blocks>
[[gnu::always_inline]] inline skip_stop skip_blocks(std::span<const char> bytes, std::size_t &at,
                                                    const line_field &want, std::size_t &passed,
                                                    judging &judged) {
  if (!blocks_take(want)) return skip_stop::end_of_bytes;
  sampled_field sampled = sampled_of(want);
  asm("" : "+m"(sampled));  // NOLINT(hicpp-no-assembler), as the note on the bytes says
  const field_16 field(want);
  blocks look(sampled, want);
  const char *const p = bytes.data();
  const std::size_t len = bytes.size();
  // Room for the loads, and for the first 16 bytes of a line that starts behind the last block.
  constexpr std::size_t room = blocks::room;
  // The bytes behind a block whose odd bytes are carried to the next (its first vector) hold the
  // reach of the fields of the lines that start in the block's last bytes.
  static_assert(room - blocks::step >= field_reach + 2);
  // The counts of line feeds are summed before any of them can reach 256.
  constexpr std::size_t stretch = std::size_t{127} * blocks::step;
  std::size_t i = at;
  if (len - i > room) look.start(p + i);
  while (len - i > room) {
    const std::size_t stretch_end = std::min(len - room, i + stretch);
    crowd_counts found;
    for (; i < stretch_end; i += blocks::step) {
      if (look.look(p + i)) {
        const std::size_t k = blocks::first_stop(p + i, look.stops(), look.feeds(), field, found);
        if (k != no_stop) {
          const judging next = crowded_judgement<blocks>(found, want);
          if (next != judging::first_character) judged = next;
          return stopped(look, p, i, k, at, passed);
        }
      }
      look.count();
    }
    passed += look.take();
    const judging next = crowded_judgement<blocks>(found, want);
    if (next != judging::first_character) {
      judged = next;
      break;
    }
  }
  at = i;
  return skip_stop::end_of_bytes;
}

// One copy for each width and judgement, each with its width's target.
template <judging judgement>
__attribute__((target("avx512bw,popcnt"))) skip_stop skip_blocks_64(std::span<const char> bytes,
                                                                    std::size_t &at,
                                                                    const line_field &want,
                                                                    std::size_t &passed,
                                                                    judging &judged) {
  return skip_blocks<blocks_64<judgement>>(bytes, at, want, passed, judged);
}

template <judging judgement>
__attribute__((target("sse2"))) skip_stop skip_blocks_16(std::span<const char> bytes,
                                                         std::size_t &at, const line_field &want,
                                                         std::size_t &passed, judging &judged) {
  return skip_blocks<blocks_16<judgement>>(bytes, at, want, passed, judged);
}

template <judging judgement>
__attribute__((target("avx2"))) skip_stop skip_blocks_32(std::span<const char> bytes,
                                                         std::size_t &at, const line_field &want,
                                                         std::size_t &passed, judging &judged) {
  return skip_blocks<blocks_32<judgement>>(bytes, at, want, passed, judged);
}

using block_pass = skip_stop (*)(std::span<const char>, std::size_t &, const line_field &,
                                 std::size_t &, judging &);

// The pass of one width: on the first character, or as `judged` holds once crowded.
template <block_pass first_character, block_pass sampled_characters, block_pass whole_field>
skip_stop skip_width_of(std::span<const char> bytes, std::size_t &at, const line_field &want,
                        std::size_t &passed, judging &judged) {
  // The reader keeps `judged` over its calls, whatever field they ask for; one that the other
  // judgements cannot take goes on its first character.
  const bool fits = whole_field_takes(want);
  if (judged == judging::first_character || !fits) {
    const skip_stop how = first_character(bytes, at, want, passed, judged);
    if (how != skip_stop::end_of_bytes || judged == judging::first_character || !fits) return how;
  }
  if (judged == judging::sampled_characters) {
    return sampled_characters(bytes, at, want, passed, judged);
  }
  return whole_field(bytes, at, want, passed, judged);
}

}  // namespace

skip_width available_width(skip_width limit) {
  static_assert(KORVIDEL_WIDEST_BLOCK == 64 || KORVIDEL_WIDEST_BLOCK == 32 ||
                KORVIDEL_WIDEST_BLOCK == 16);
  if (KORVIDEL_WIDEST_BLOCK < 64 && limit == skip_width::blocks_64) limit = skip_width::blocks_32;
  if (KORVIDEL_WIDEST_BLOCK < 32 && limit == skip_width::blocks_32) limit = skip_width::blocks_16;
  const vector_units usable = usable_vector_units();
  if (limit == skip_width::blocks_64 && !usable.avx512bw_popcnt) limit = skip_width::blocks_32;
  if (limit == skip_width::blocks_32 && !usable.avx2) limit = skip_width::blocks_16;
  return limit;
}

skip_stop skip_lines(std::span<const char> bytes, std::size_t &at, const line_field &want,
                     std::size_t &passed, skip_width width, judging &judged) {
  skip_stop how = skip_stop::end_of_bytes;
  // With AVX-512BW the whole field is judged on sampled characters, the wildcard among them.
  if (width == skip_width::blocks_64) {
    how = skip_width_of<skip_blocks_64<judging::first_character>,
                        skip_blocks_64<judging::whole_field>, skip_blocks_64<judging::whole_field>>(
        bytes, at, want, passed, judged);
  }
  if (how == skip_stop::end_of_bytes && width != skip_width::bytes &&
      width != skip_width::blocks_16) {
    how = skip_width_of<skip_blocks_32<judging::first_character>,
                        skip_blocks_32<judging::sampled_characters>,
                        skip_blocks_32<judging::whole_field>>(bytes, at, want, passed, judged);
  }
  // With SSE2 a crowd for the sampled characters goes on the first character.
  if (how == skip_stop::end_of_bytes && width != skip_width::bytes) {
    how = skip_width_of<skip_blocks_16<judging::first_character>,
                        skip_blocks_16<judging::first_character>,
                        skip_blocks_16<judging::whole_field>>(bytes, at, want, passed, judged);
  }
  if (how == skip_stop::end_of_bytes) how = skip_lines_bytes(bytes, at, want, passed);
  return how;
}

std::size_t count_crs(const char *p, std::size_t n, skip_width width) {
  std::size_t i = 0;
  if (width == skip_width::blocks_64) {
    i = blocks_64<judging::first_character>::crs(p, n);
  } else if (width == skip_width::blocks_32) {
    i = blocks_32<judging::first_character>::crs(p, n);
  } else if (width == skip_width::blocks_16) {
    i = blocks_16<judging::first_character>::crs(p, n);
  }
  while (i < n && p[i] == '\r') ++i;
  return i;
}

}  // namespace korvidel
