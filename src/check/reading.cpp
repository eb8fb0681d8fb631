#include "reading.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <span>
#include <utility>

#include "command_lines.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "finding.h"
#include "lint.h"
#include "raw_facts.h"

namespace korvidel::check {

namespace {

// A varint of 64 bits, another of 32, the length byte and the longest command.
constexpr std::size_t longest_entry = 10 + 5 + 1 + max_command_text;
constexpr std::uint32_t no_field = ~std::uint32_t{0};

char *put_varint(char *at, std::uint64_t v) {
  while (v >= 0x80) {
    *at++ = static_cast<char>(v | 0x80U);
    v >>= 7U;
  }
  *at++ = static_cast<char>(v);
  return at;
}

std::uint64_t get_varint(const char *&at) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    v |= std::uint64_t{byte & 0x7fU} << shift;
    if (byte < 0x80) return v;
  }
}

// FNV-1a of a field's ten characters.
std::size_t hash_of(std::string_view field) {
  const std::uint64_t h =
      std::accumulate(field.begin(), field.end(), std::uint64_t{14695981039346656037ULL},
                      [](std::uint64_t sum, char c) {
                        return (sum ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
                      });
  return static_cast<std::size_t>(h ^ (h >> 32U));
}

}  // namespace

std::string_view command_lines::field_text(std::uint32_t field) const {
  return std::string_view(field_texts_).substr(std::size_t{field} * key_length, key_length);
}

std::uint32_t command_lines::field_of(std::string_view text) {
  // Kept at most three quarters full; it grows by doubling, which costs its old size once more
  // for a moment, a few bytes a field.
  if ((field_listing_.size() + 1) * 4 > field_slots_.size() * 3) {
    std::size_t slot_count = std::max<std::size_t>(64, field_slots_.size() * 2);
    while ((field_listing_.size() + 1) * 4 > slot_count * 3) slot_count *= 2;
    std::vector<std::uint32_t> slots(slot_count, no_field);
    for (std::uint32_t f = 0; f < field_listing_.size(); ++f) {
      std::size_t i = hash_of(field_text(f)) & (slots.size() - 1);
      while (slots[i] != no_field) i = (i + 1) & (slots.size() - 1);
      slots[i] = f;
    }
    field_slots_.swap(slots);
  }
  std::size_t i = hash_of(text) & (field_slots_.size() - 1);
  for (; field_slots_[i] != no_field; i = (i + 1) & (field_slots_.size() - 1)) {
    if (field_text(field_slots_[i]) == text) return field_slots_[i];
  }
  const auto field = static_cast<std::uint32_t>(field_listing_.size());
  field_slots_[i] = field;
  field_texts_.append(text);
  field_listing_.push_back(0);
  return field;
}

void command_lines::done_adding() {
  // The next add builds the table anew.
  std::vector<std::uint32_t>().swap(field_slots_);
}

char *command_lines::room(std::size_t bytes) {
  if (blocks_.empty() || block_used_.back() + bytes > block_size) {
    // Left unset: a block's pages count only once its lines fill them.
    blocks_.push_back(std::make_unique_for_overwrite<block>());
    block_used_.push_back(0);
  }
  return blocks_.back()->data() + block_used_.back();
}

void command_lines::add(line_number number, const line_read &line) {
  // A pattern that matches some date has ten characters of digits, "-" and "?".
  const std::string_view field = line.text.substr(0, key_length);
  const std::string_view command = linecmd(line.text);
  // The field matches itself as a key, so korvidel's own decision tells a refused line.
  const bool refused = plan_line(field, line).plan == line_plan::refuse;
  const std::uint32_t f = field_of(field);
  const bool new_field = lines_ == 0 || f != last_field_;

  char *const start = room(longest_entry);
  char *at = put_varint(
      start, (number - last_number_) << 2U | (refused ? 2U : 0U) | (new_field ? 1U : 0U));
  if (new_field) at = put_varint(at, f);
  *at++ = static_cast<char>(command.size());
  at = std::copy(command.begin(), command.end(), at);
  block_used_.back() += static_cast<std::size_t>(at - start);

  ++lines_;
  last_number_ = number;
  last_field_ = f;
  // "  line N: " and the line end besides the command.
  field_listing_[f] += command.size() + 20;
}

std::optional<command_line> command_lines::cursor::next() {
  while (block_ < lines_.blocks_.size() && at_ == lines_.block_used_[block_]) {
    ++block_;
    at_ = 0;
  }
  if (block_ == lines_.blocks_.size()) return std::nullopt;
  const char *const start = lines_.blocks_[block_]->data() + at_;
  const char *at = start;
  const std::uint64_t head = get_varint(at);
  last_.number += head >> 2U;
  last_.cut = (head & 2U) != 0;
  if ((head & 1U) != 0) last_.field = static_cast<std::uint32_t>(get_varint(at));
  const auto length = static_cast<unsigned char>(*at++);
  last_.command = std::string_view(at, length);
  at_ += static_cast<std::size_t>(at + length - start);
  return last_;
}

bool announced_on_some_date(const line_read &line) {
  // A line with a command (or one whose command may be cut, which is refused whatever it holds)
  // is announced on every date its pattern matches; a comment or an empty line matches none.
  return next_match(line.text, first_key_date).has_value() &&
         (command_cut(line) || !linecmd(line.text).empty());
}

bool read_command_file(byte_source &source, civil_date today, reading_sink &sink) {
  const auto reader = std::make_unique<line_reader>(source);
  // The findings of one line at a time.
  std::vector<finding> found;
  const auto hand_on = [&] {
    for (const finding &f : found) sink.found(f);
    found.clear();
  };
  // The reader yields one line per physical line: the rest of a cut line is dropped with its
  // line feed, so the n-th line read is the n-th line an editor shows.
  for (line_number number = 1;; ++number) {
    line_facts facts;
    const line_read got = reader->next(facts);
    if (got.status == read_status::error) return false;
    if (got.status == read_status::end) break;
    lint_line(number, got, facts, today, found);
    for (finding &f : found) f.utf16_column = utf16_column_of(got.text, f.column);
    hand_on();
    if (announced_on_some_date(got)) sink.announced(number, got);
  }
  lint_end(reader->file(), found);
  hand_on();
  return true;
}

command_file_report read_command_file(byte_source &source, civil_date today) {
  class collect final : public reading_sink {
   public:
    explicit collect(command_file_report &report) : report_(report) {}
    void found(const finding &f) override { report_.findings.push_back(f); }
    void announced(line_number number, const line_read &line) override {
      report_.lines.add(number, line);
    }

   private:
    command_file_report &report_;
  };
  command_file_report report;
  collect sink(report);
  report.read_failed = !read_command_file(source, today, sink);
  return report;
}

}  // namespace korvidel::check
