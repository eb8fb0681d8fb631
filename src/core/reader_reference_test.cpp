// The plain reader reads the rules a byte at a time, and the case table of reader_test.cpp holds
// it to them; here it must read every input alike however the bytes arrive, and the fast path
// (next_matching, at every vector width) must pass over exactly the lines of no interest that
// the plain reader yields, under every way of handing out the bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/datekey.h"
#include "core/reader.h"
#include "core/test_source.h"

using namespace korvidel;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

using test::memory_source;
using test::no_error;

struct seen {
  read_status status;
  std::string text;
  bool cut;
  bool operator==(const seen &o) const {
    return status == o.status && text == o.text && cut == o.cut;
  }
};

std::ostream &operator<<(std::ostream &os, const seen &s) {
  os << (s.status == read_status::line  ? "line"
         : s.status == read_status::end ? "end"
                                        : "error")
     << " of " << s.text.size() << " \"";
  for (const char c : s.text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    } else {
      os << c;
    }
  }
  return os << '"' << (s.cut ? " (cut)" : "");
}

// Every line up to the end, and one call beyond it.
template <typename next_line>
std::vector<seen> read_all(next_line next) {
  std::vector<seen> all;
  for (;;) {
    const line_read got = next();
    all.push_back({got.status, std::string(got.text), got.cut});
    if (got.status != read_status::line) break;
  }
  const line_read again = next();
  all.push_back({again.status, std::string(again.text), again.cut});
  return all;
}

// What `next_matching(field, wildcard)` must yield, out of all that `next()` yields: the lines
// whose first characters each are the field's or the wildcard, but for those that hold only
// spaces behind their date field up to their line feed, the end or the error, and one call
// beyond, each with the number of lines passed over before it.
std::vector<std::pair<seen, std::size_t>> matching(const std::vector<seen> &all,
                                                   std::string_view field, char wildcard) {
  std::vector<std::pair<seen, std::size_t>> wanted;
  std::size_t passed = 0;
  for (const seen &s : all) {
    bool differs = false;
    for (std::size_t i = 0; i < std::min(field.size(), s.text.size()); ++i) {
      differs = differs || (s.text[i] != field[i] && s.text[i] != wildcard);
    }
    const bool holds_nothing = !s.cut && s.text.size() > key_length && s.text.back() == '\n' &&
                               s.text.find_first_not_of(' ', key_length) == s.text.size() - 1;
    if (s.status == read_status::line && (differs || holds_nothing)) {
      ++passed;
      continue;
    }
    wanted.emplace_back(s, passed);
    passed = 0;
  }
  return wanted;
}

using piece_sizes = std::vector<std::vector<std::size_t>>;

// Pieces of the sizes around which the reader changes its ways (its blocks of 64 bytes, a
// read of 255 characters, its chunk of 64 KiB), and a few mixtures.
const piece_sizes every_way = [] {
  piece_sizes ways = {{1, 300}, {5000, 3, 70000}, {257, 1, 64}};
  const std::initializer_list<std::size_t> sizes = {
      1, 2, 3, 7, 63, 64, 65, 255, 256, 257, 4096, 65535, 65536, 65537, std::size_t{1} << 20};
  for (const std::size_t n : sizes) {
    ways.push_back({n});
  }
  return ways;
}();

// Compares the two readers on `bytes` under each way of handing them out; an empty string when
// they agree, else where they first part.
using fields = std::vector<std::pair<std::string_view, char>>;

// Lines of 'x', empty ones, odd control bytes and dates: each is of interest in one pass and
// passed over in the others, in each way the reader has.
const fields every_kind = {
    {"x"sv, '?'},      {"\n"sv, '0'},     {"\0"sv, '\t'},   {"xxxxxxxxxx"sv, '?'},
    {"0-?9;a"sv, '1'}, {"\n\n\n"sv, '?'}, {"x\rx"sv, '\n'},
};

std::string disagreement(const std::string &bytes, std::size_t error_at,
                         const piece_sizes &ways = every_way,
                         const fields &wanted_by = every_kind) {
  using vectors = line_reader::vectors;
  // The plain reader on one read of the whole file: every line, the end, and one call beyond.
  memory_source whole(bytes, bytes.size() + 1, error_at);
  line_reader plain(whole, vectors::none);
  const std::vector<seen> want = read_all([&] { return plain.next(); });
  const auto way_name = [](vectors use) {
    return use == vectors::widest     ? ""
           : use == vectors::up_to_32 ? ", vectors up to 32 bytes"
           : use == vectors::baseline ? ", baseline vectors"
                                      : ", bytes";
  };
  line_buffer buffer;
  for (const auto &pieces : ways) {
    // The plain reader does not depend on the vectors; it is read here with each all the same.
    for (const auto &[in_place, use] : {
             std::pair{false, vectors::widest},
             std::pair{true, vectors::widest},
             std::pair{true, vectors::none},
         }) {
      memory_source fast_source(bytes, pieces, error_at);
      line_reader fast(fast_source, use);
      // Into a buffer of the caller's, or where the reader keeps the line.
      const std::vector<seen> got = in_place ? read_all([&] { return fast.next(); })
                                             : read_all([&] { return fast.next(buffer); });
      if (fast_source.misuse() != nullptr) return fast_source.misuse();
      for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
        std::ostringstream why;
        why << "pieces of " << pieces[0] << (pieces.size() > 1 ? "..." : "")
            << (in_place ? ", in place" : "") << way_name(use) << ", call " << i
            << ": reader yields ";
        if (i < got.size()) {
          why << got[i];
        } else {
          why << "nothing";
        }
        why << ", one read of the whole file yields ";
        if (i < want.size()) {
          why << want[i];
        } else {
          why << "nothing";
        }
        return why.str();
      }
    }
    for (const auto &[field, wildcard] : wanted_by) {
      for (const vectors use :
           {vectors::widest, vectors::up_to_32, vectors::baseline, vectors::none}) {
        const auto wanted = matching(want, field, wildcard);
        memory_source fast_source(bytes, pieces, error_at);
        line_reader fast(fast_source, use);
        std::vector<std::pair<seen, std::size_t>> got;
        for (;;) {
          std::size_t passed = 0;
          const line_read l = fast.next_matching(field, wildcard, passed);
          got.emplace_back(seen{l.status, std::string(l.text), l.cut}, passed);
          if (l.status != read_status::line || got.size() > wanted.size()) break;
        }
        std::size_t passed = 0;
        const line_read again = fast.next_matching(field, wildcard, passed);
        got.emplace_back(seen{again.status, std::string(again.text), again.cut}, passed);
        if (fast_source.misuse() != nullptr) return fast_source.misuse();
        for (std::size_t i = 0; i < std::max(got.size(), wanted.size()); ++i) {
          if (i < got.size() && i < wanted.size() && got[i] == wanted[i]) continue;
          std::ostringstream why;
          why << "pieces of " << pieces[0] << (pieces.size() > 1 ? "..." : "") << way_name(use)
              << ", lines matching \"" << field << "\" with " << static_cast<int>(wildcard)
              << ", call " << i << ": reader yields ";
          if (i < got.size()) {
            why << got[i].first << " behind " << got[i].second;
          } else {
            why << "nothing";
          }
          why << ", the plain reader says ";
          if (i < wanted.size()) {
            why << wanted[i].first << " behind " << wanted[i].second;
          } else {
            why << "nothing";
          }
          return why.str();
        }
      }
    }
  }
  return "";
}

std::string xs(std::size_t n) { return std::string(n, 'x'); }

std::string repeated(const std::string &unit, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += unit;
  return all;
}

// Lines of every length around the sizes where a fast reader changes its ways (blocks of 16,
// 32 and 64 bytes, the 255 characters of a read), ended in every way, one after another,
// so that they also meet the end of a chunk at many different offsets.
std::string lines_around_the_edges() {
  const std::size_t lengths[] = {0,   1,   9,   10,  62,  63,  64,  65,  126, 127, 128,
                                 129, 190, 191, 192, 193, 253, 254, 255, 256, 257, 300};
  const char *const endings[] = {"\n", "\r\n", "\r\r\n", "\r", "\n\r", "\t\n", "\0\r\n"};
  std::string all;
  while (all.size() < 3 * 65536) {
    for (const std::size_t n : lengths) {
      for (const char *e : endings) {
        all += xs(n);
        all.append(e, e[0] == '\0' ? 3 : std::strlen(e));
      }
      // Shifts the next round by one byte against the chunk and the blocks.
      all += "\n";
    }
  }
  return all + "\x1a" + "never seen\n";
}

// Bytes drawn mostly from command-file text, with the control characters the rules care about
// and a few they do not.
std::string random_bytes(std::mt19937 &gen, std::size_t size, bool with_ctrl_z) {
  static const std::string text = "0123456789-?;: abcdefghijklmnopqrstuvwxyzECHO/\\.";
  static const std::string odd = std::string("\0\t\x01\x0b\x0c\x0e\x19\x1b\x7f\x80\xff", 11);
  std::uniform_int_distribution<int> pick(0, 999);
  std::uniform_int_distribution<std::size_t> in_text(0, text.size() - 1);
  std::uniform_int_distribution<std::size_t> in_odd(0, odd.size() - 1);
  // The usual line length varies from input to input, so that some inputs are mostly long
  // lines and some mostly short ones.
  const int line_feeds = std::uniform_int_distribution<int>(2, 60)(gen);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const int p = pick(gen);
    if (p < line_feeds / 2) {
      out += '\n';
    } else if (p < line_feeds) {
      out += "\r\n";
    } else if (p < line_feeds + 8) {
      out += '\r';
    } else if (p < line_feeds + 14) {
      out += odd[in_odd(gen)];
    } else if (with_ctrl_z && p == 999) {
      out += '\x1a';
    } else {
      out += text[in_text(gen)];
    }
  }
  return out;
}

// A file crowded with lines that share the first characters of `key`, or have wildcards in place of
// its year, and differ from it at one place of their date field or none, with the bytes that move
// or end a field (a carriage return, a Ctrl-Z, a line feed) and those that do not (a wildcard, a
// NUL) at their starts and inside their fields; lines of every length, so that fields meet the ends
// of the blocks at every offset, and such bytes put again where the chunks of 64 KiB end.
std::string crowded_file(std::mt19937 &gen, std::size_t size, std::string_view key) {
  std::uniform_int_distribution<int> permille(0, 999);
  std::uniform_int_distribution<std::size_t> place(0, key.size() - 1);
  std::uniform_int_distribution<int> digit('0', '9');
  const std::string odd_bytes = std::string("?\r\0\n\r\r\n", 7);
  std::uniform_int_distribution<std::size_t> odd_byte(0, odd_bytes.size() - 1);
  const bool crlf = permille(gen) < 500;
  // The share of lines that start with wildcards in place of the year, as anniversaries do, and
  // differ further on: none in some files, most of them in others.
  const int wildcard_years = std::array{0, 300, 900}[static_cast<std::size_t>(permille(gen) % 3)];
  // Few lines of interest, so that the search goes far enough between them to find the lines
  // crowded; each file has its own share of them.
  const int of_interest = std::uniform_int_distribution<int>(2, 30)(gen);
  // Ctrl-Z ends a file, so that one in four has one, in its last fifth.
  const std::size_t ctrl_z_after =
      permille(gen) < 250 ? std::uniform_int_distribution<std::size_t>(size * 4 / 5, size)(gen)
                          : std::string::npos;
  std::string out;
  while (out.size() < size) {
    std::string line(key);
    const int kind = permille(gen);
    bool interesting = false;
    const bool wildcard_year = permille(gen) < wildcard_years;
    if (wildcard_year) line.replace(0, 4, "????");
    if (kind < of_interest) {
      interesting = true;
      if (kind % 2 == 0) line[place(gen)] = '?';
    } else if (kind < 940) {
      // Differs at one place, most often at one the whole field is judged by; behind the
      // wildcards of a year, at one of the month's or the day's.
      std::size_t at =
          kind % 2 == 0 ? place(gen) : std::size_t{3} * static_cast<std::size_t>(1 + kind % 3);
      if (wildcard_year && at < 5) at = 5 + at % 5;
      do {
        line[at] = static_cast<char>(digit(gen));
      } while (line[at] == key[at]);
    } else if (kind < 970) {
      line.resize(std::uniform_int_distribution<std::size_t>(0, key.size() - 1)(gen));
    } else if (kind < 980) {
      line = ";";
    }
    // Holds nothing, a short command, or one that makes the line longer than a read.
    const int command = permille(gen);
    if (command < 80) {
      line += std::string(std::uniform_int_distribution<std::size_t>(0, 3)(gen), ' ');
    } else {
      const std::size_t length =
          command < 980 ? std::uniform_int_distribution<std::size_t>(0, 50)(gen) : 260;
      line += ' ' + std::string(length, 'c');
    }
    while (permille(gen) < (interesting ? 600 : 150)) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, key.size() + 1)(gen);
      line.insert(std::min(at, line.size()), 1, odd_bytes[odd_byte(gen)]);
    }
    const bool last = out.size() >= ctrl_z_after;
    if (last) line.insert(std::min(place(gen), line.size()), 1, ctrl_z);
    out += line + (crlf ? "\r\n" : "\n");
    if (last) break;
  }
  for (std::size_t end = 65536; end + 16 < out.size(); end += 65536) {
    for (int k = 0; k < 3; ++k) {
      const std::size_t at = end - 12 + std::uniform_int_distribution<std::size_t>(0, 24)(gen);
      out[at] = odd_bytes[odd_byte(gen)];
    }
  }
  return out;
}

// A file of lines that hold nothing behind a field of wildcards and the key's characters, due
// or not, with a few spaces or many, CRLF or LF, and here and there a byte that makes a line
// hold something or end otherwise, in place of one of its bytes or as one more: a Ctrl-Z, a
// carriage return, a letter, a NUL, a tab or a line feed.
std::string idle_file(std::mt19937 &gen, std::size_t size, std::string_view key) {
  std::uniform_int_distribution<int> permille(0, 999);
  const std::string spoilers = std::string("\x1a\r\rx\0\t\n\n", 8);
  std::uniform_int_distribution<std::size_t> spoiler(0, spoilers.size() - 1);
  // Each file spoils its own share of lines, from none in a thousand to one in ten.
  const int spoiled = std::uniform_int_distribution<int>(0, 100)(gen);
  std::string out;
  while (out.size() < size) {
    std::string line(key);
    for (char &c : line) {
      if (permille(gen) < 900) c = '?';
    }
    const int spaces = permille(gen);
    const std::size_t count = spaces < 900   ? static_cast<std::size_t>(spaces % 4)
                              : spaces < 990 ? 40
                                             : 0;
    line += std::string(count, ' ');
    if (permille(gen) < spoiled) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, line.size())(gen);
      if (at < line.size() && permille(gen) < 500) {
        line[at] = spoilers[spoiler(gen)];
      } else {
        line.insert(at, 1, spoilers[spoiler(gen)]);
      }
    }
    out += line + (permille(gen) < 500 ? "\r\n" : "\n");
  }
  return out;
}

// `files` files that `make` writes for today's key 2026-12-31, from the random numbers of
// `seed`, every fifth failing at a random byte: the fast path must read each as the plain
// reader does, with each of `keys`.
void expect_agreement_on(std::string (*make)(std::mt19937 &, std::size_t, std::string_view),
                         std::uint32_t seed, int files, const fields &keys) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::size_t> size(1000, 200000);
  for (int i = 0; i < files; ++i) {
    const std::string bytes = make(gen, size(gen), "2026-12-31");
    const std::size_t error_at =
        i % 5 == 4 ? std::uniform_int_distribution<std::size_t>(0, bytes.size())(gen) : no_error;
    EXPECT_EQ(disagreement(bytes, error_at, every_way, keys), "")
        << "file " << i << " of " << bytes.size() << " bytes, error at " << error_at;
  }
}

}  // namespace

TEST(FastPathAgreesWithThePlainReader, OnLinesAroundEveryEdge) {
  const std::string bytes = lines_around_the_edges();
  for (const std::size_t error_at : {no_error, std::size_t{65536}, std::size_t{65536 + 129},
                                     bytes.size() - 20, std::size_t{100000}}) {
    EXPECT_EQ(disagreement(bytes, error_at), "") << "error at " << error_at;
  }
}

TEST(FastPathAgreesWithThePlainReader, OnCraftedFiles) {
  struct {
    const char *name;
    std::string bytes;
  } const cases[] = {
      {"only carriage returns", std::string(70000, '\r')},
      {"only line feeds", std::string(70000, '\n')},
      {"one line without end", xs(200000)},
      {"crlf split by the end of a chunk", xs(65534) + "\r\nz\r\n"},
      {"cr cr lf split by the end of a chunk", xs(65533) + "\r\r\nz\n"},
      {"ctrl-z right after a chunk", std::string(65536, '\n') + "\x1a" + "z\n"},
      {"ctrl-z first in a chunk, inside a line passed over",
       xs(65536) + "\x1a" + repeated("abc\n", 30)},
      {"255 characters at the end of a chunk",
       xs(65536 - 255 - 300) + "\n" + xs(299) + "\n" + xs(255) + "\r\nz\n"},
      {"tabs and nul everywhere", std::string(3000, '\t') + "\n" + std::string(300, '\0') + "\n"},
      {"only nul", std::string(70000, '\0')},
      {"lines of 255 characters", repeated(xs(255) + "\r\n", 600) + repeated(xs(255) + "\n", 600)},
      {"ctrl-z inside a line passed over", "abc\n?x\nyz\x1a" + "xx\n"s},
      {"ctrl-z right after a line passed over", "abc\n?x\nyz\n\x1a" + "xx\n"s},
      {"line feed last in a chunk, line of interest first in the next",
       xs(65535) + "\n" + "x?\n?\n" + std::string(65533, '\n') + "\n" + "\r\rx\n"},
      {"carriage returns before lines", "\r\rx\n\r\rab\n\r\n\r\r\r\n\r\r"s},
      {"the last line without a line feed, of interest or not", "abc\nx"s + "\n?\n" + "abc"},
      {"carriage returns across a chunk", xs(100) + std::string(65536, '\r') + "x\n"},
      {"carriage returns among the first characters of lines behind one passed over",
       repeated("abc\n0\r-?9;a\n0-?\r9;a\nx\rxxxxxxxxx\n", 50)},
      // Most lines start with the first character of the field "0-?9;a" and differ from it
      // within four, which makes the vector pass judge on four characters from there on in the
      // chunk; lines that may be of interest with their first four characters follow.
      {"lines crowded with the field's first character",
       repeated(repeated("0a\n0-b\n0-?c\n01x\n", 1000) +
                    "0-?9;a of interest\n0\r-?9;a\n0-?\r9;a\n0-\r\n0\n\r\n0-?9\r;a\n"
                    "011\n1-?9;a\n0-1\r\r9\n0\t\n0-?\n0\x01-\n0-\x1a",
                20) +
           "never seen\n"},
      {"ctrl-z among the first characters of a line behind one passed over",
       repeated("abc\n", 100) + "0-\x1a" + xs(100) + "\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(disagreement(c.bytes, no_error), "") << c.name;
  }
}

// The end of a chunk whose size is no multiple of 64 falls inside a block of the reader's
// search; a line that starts early enough to be looked for there may reach into that block.
TEST(FastPathAgreesWithThePlainReader, OnControlBytesAtTheEndOfAChunk) {
  constexpr std::size_t chunk = 1000;
  const piece_sizes ways = {{chunk}, {chunk, 1}};
  for (const char control : {'\x1a', '\r', '\n', '\t', '\0'}) {
    for (std::size_t start = chunk - 320; start < chunk - max_line_read; ++start) {
      for (std::size_t at = 190; at < max_line_read; ++at) {
        if (start + at < chunk - 70) continue;
        std::string line = xs(max_line_read - 1) + "\n";
        line[at] = control;
        const std::string bytes = std::string(start, '\n') + line + "tail\n";
        ASSERT_EQ(disagreement(bytes, no_error, ways), "")
            << "byte " << static_cast<int>(control) << " at " << at << " of a line at " << start;
      }
    }
  }
}

// Behind a short read the chunk still holds bytes of the read before; a line that starts in the
// last bytes of a chunk must be judged by the bytes that follow it in the file.
TEST(FastPathAgreesWithThePlainReader, OnLinesThatStartInTheLastBytesOfAChunk) {
  const std::string line = "0-?9;a, of interest to one field\n";
  for (std::size_t size = 960; size < 1030; ++size) {
    const piece_sizes ways = {{1100, size}};
    for (std::size_t back = 1; back < 20; ++back) {
      const std::string bytes =
          xs(1100) + std::string(size - back - 1, 'y') + "\n" + line + "tail\n";
      ASSERT_EQ(disagreement(bytes, no_error, ways), "")
          << "line " << back << " bytes from the end of a read of " << size;
    }
  }
}

// The reader keeps its judgement that the lines are crowded from call to call; a caller that
// then asks for a field shorter than the characters judged must still get each line whose
// first characters are the field's.
TEST(FastPathAgreesWithThePlainReader, OnAShorterFieldBehindACrowdedStretch) {
  using vectors = line_reader::vectors;
  const std::string crowded = repeated("0a\n0-b\n0-?c\n01x\n", 2000);
  const std::string tail = repeated("0-12\n0-34\n0a\n", 50) + "end\n";
  const std::string bytes = crowded + "0-?9;a first\n" + tail;
  memory_source whole(tail, tail.size() + 1);
  line_reader plain(whole, vectors::none);
  const auto wanted = matching(read_all([&] { return plain.next(); }), "0-", '?');
  for (const vectors use : {vectors::widest, vectors::up_to_32, vectors::baseline}) {
    memory_source source(bytes, 65536);
    line_reader fast(source, use);
    std::size_t passed = 0;
    ASSERT_EQ(fast.next_matching("0-?9;a", '?', passed).text, "0-?9;a first\n");
    for (const auto &[line, before] : wanted) {
      passed = 0;
      const line_read got = fast.next_matching("0-", '?', passed);
      ASSERT_EQ((seen{got.status, std::string(got.text), got.cut}), line);
      ASSERT_EQ(passed, before);
    }
  }
}

TEST(FastPathAgreesWithThePlainReader, OnRandomFiles) {
  std::mt19937 gen(20261222);
  std::uniform_int_distribution<std::size_t> size(1, 150000);
  for (int i = 0; i < 40; ++i) {
    const std::string bytes = random_bytes(gen, size(gen), i % 4 == 0);
    const std::size_t error_at =
        i % 3 == 0 ? std::uniform_int_distribution<std::size_t>(0, bytes.size())(gen) : no_error;
    EXPECT_EQ(disagreement(bytes, error_at), "")
        << "random file " << i << " of " << bytes.size() << " bytes, error at " << error_at;
  }
}

// The vector pass judges a crowded file's lines on their whole field and carries what it found
// from block to block and its judgement from chunk to chunk; none of it may change a line.
TEST(FastPathAgreesWithThePlainReader, OnCrowdedFilesWithOddBytesInTheirFields) {
  expect_agreement_on(crowded_file, 20261231, 24,
                      {{"2026-12-31"sv, '?'}, {"2026-12-"sv, '?'}, {"2026"sv, '?'}});
}

// A file of lines that hold nothing is passed over a block at a time where the block's lines
// all do; a line among them that holds something or ends otherwise must still be seen.
TEST(FastPathAgreesWithThePlainReader, OnFilesOfLinesThatHoldNothing) {
  expect_agreement_on(idle_file, 20261232, 16, {{"2026-12-31"sv, '?'}, {"2026"sv, '?'}});
}
