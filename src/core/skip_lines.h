// The reader's fast path: passing over the lines of a command file that cannot be of interest,
// counting them without putting them together. The reading rules themselves are the plain
// reader's (reader.cpp); this only has to agree with it, which the tests and the fuzzer hold.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace korvidel {

/// What makes a line of interest: each of its first characters is the field's there or the
/// wildcard.
struct line_field {
  std::string_view field;
  char wildcard;
};

/// How many bytes the fast path looks at at once: one (the portable twin), 16, 32 or 64.
enum class skip_width : unsigned char { bytes, blocks_16, blocks_32, blocks_64 };

/// The widest way this processor has, no wider than `limit`. Chosen at build time (the vector
/// file on x86-64, the portable one elsewhere) and, within the vector file, at run time.
skip_width available_width(skip_width limit);

/// Where the line whose bytes start at `p`, `n` of them at hand, surely differs from the field:
/// the first byte of its first characters, carriage returns passed over, that is neither the
/// field's character nor the wildcard. npos where it may match as far as those bytes tell, which
/// a Ctrl-Z, a line feed or the end of the bytes cuts short.
std::size_t first_difference(const char *p, std::size_t n, const line_field &want);

/// The same for a line as the reader yields it.
bool may_match(std::string_view text, const line_field &want);

/// Whether a line as the reader yields it holds nothing but spaces behind its date field and
/// ends in its line feed: whatever its date field, no program runs or refuses anything for it,
/// so that it is passed over as a line whose field differs is.
bool holds_nothing(std::string_view text, bool cut);

/// Where the line feed of the line whose bytes start at `p`, `n` of them at hand, stands, if
/// those bytes show that it holds nothing: a date field without carriage returns, line feeds
/// or Ctrl-Z, spaces, and its line feed, a carriage return in front of it allowed. npos for
/// every other line.
std::size_t nothing_behind_field(const char *p, std::size_t n);

/// How the vector pass judges the lines behind the line feeds it finds: on their first
/// character, the cheapest a block; on it and one more character of their field, either of
/// which the wildcard matches too, once most lines start with the wildcard and differ there; on
/// their whole field once most start with the field's first characters. The pass's own
/// judgement, kept by the caller from call to call; every judgement gives the same lines.
enum class judging : unsigned char { first_character, sampled_characters, whole_field };

/// Where passing over lines stopped: at the end of the bytes (the line there goes on into the
/// next chunk), at the start of a line that may be of interest, or at a Ctrl-Z.
enum class skip_stop { end_of_bytes, line_start, at_ctrl_z };

/// From `at` in `bytes`, inside a line of no interest, counts in `passed` the lines that end
/// and the one a Ctrl-Z ends, up to the start of a line that may be of interest (`at` is left
/// there), a Ctrl-Z (`at` at it) or the end of `bytes`. The byte at `at` is no Ctrl-Z.
/// `judged` is the pass's judgement, which it changes where it finds the lines crowded with
/// those another would pass over; the caller sets it back to the first character now and then,
/// so that a file whose lines change their kind is judged afresh.
skip_stop skip_lines(std::span<const char> bytes, std::size_t &at, const line_field &want,
                     std::size_t &passed, skip_width width, judging &judged);

/// The portable twin of skip_lines, a byte at a time; the vector ways finish with it too.
skip_stop skip_lines_bytes(std::span<const char> bytes, std::size_t &at, const line_field &want,
                           std::size_t &passed);

/// How many carriage returns the `n` bytes at `p` start with.
std::size_t count_crs(const char *p, std::size_t n, skip_width width);

}  // namespace korvidel
