#include <algorithm>
#include <deque>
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
#include "reading.h"

namespace korvidel::check {

namespace {

// Watches the bytes on their way from the file to korvidel's reader, for what the reader does
// not pass on: how long a cut line really was, where a NUL stands among carriage returns, and
// whether a Ctrl-Z hides text. It sees only what the reader asks for, and looks behind the
// first Ctrl-Z only to tell whether text was read with it.
class byte_watch final : public byte_source {
 public:
  explicit byte_watch(byte_source &file) : file_(file) {}

  long read(std::span<char> into) override {
    const long got = file_.read(into);
    if (got > 0 && !ctrl_z_seen_) {
      watch(std::string_view(into.data(), static_cast<std::size_t>(got)));
    }
    return got;
  }

  /// What the bytes showed of line `number`, which the reader has just yielded; what is kept of
  /// the lines before it is let go.
  raw_line line(line_number number);
  [[nodiscard]] const raw_file &file() const { return file_facts_; }

 private:
  void watch(std::string_view bytes);
  void stop_at_ctrl_z(std::string_view behind);
  void end_line();
  [[nodiscard]] raw_line current() const;

  byte_source &file_;
  bool ctrl_z_seen_ = false;
  raw_file file_facts_;

  // The line being watched.
  line_number number_ = 1;
  std::uint64_t bytes_ = 0;  // watched so far, carriage returns included
  std::uint64_t carriage_returns_ = 0;
  bool cr_pending_ = false;  // the last byte was a carriage return of line 1
  raw_line current_;

  // The reader takes a chunk at a time, so the watch runs up to a chunk ahead of it; the
  // finished lines that showed something wait here, in order, until the reader yields them.
  std::deque<std::pair<line_number, raw_line>> waiting_;
};

// One pass over what the reader was handed. Bytes above Ctrl-Z are text and only counted;
// line feeds, carriage returns, NUL and Ctrl-Z are looked at one by one.
void byte_watch::watch(std::string_view bytes) {
  std::size_t start = 0;  // of the line being watched, within `bytes`
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (cr_pending_) {
      cr_pending_ = false;
      if (c != '\r' && c != '\n' && c != ctrl_z) current_.cr_before_text = true;
    }
    if (static_cast<unsigned char>(c) > static_cast<unsigned char>(ctrl_z)) continue;
    if (c == '\n') {
      bytes_ += i - start;
      current_.line_feed = true;
      end_line();
      start = i + 1;
    } else if (c == '\r') {
      ++carriage_returns_;
      // Only on the first line can carriage returns be what ends its lines: the file has no
      // line feed in front of them.
      cr_pending_ = number_ == 1;
    } else if (c == '\0') {
      if (current_.nul_column == 0) current_.nul_column = bytes_ + (i - start) + 1;
    } else if (c == ctrl_z) {
      bytes_ += i - start;
      stop_at_ctrl_z(bytes.substr(i + 1));
      return;
    }
  }
  bytes_ += bytes.size() - start;
}

void byte_watch::stop_at_ctrl_z(std::string_view behind) {
  ctrl_z_seen_ = true;
  file_facts_.ctrl_z_line = number_;
  file_facts_.text_behind_ctrl_z =
      behind.find_first_not_of(std::string_view("\r\n\x1a")) != std::string_view::npos;
}

raw_line byte_watch::current() const {
  raw_line shown = current_;
  const std::uint64_t characters = bytes_ - carriage_returns_;
  if (characters > max_line_read) shown.length = characters;
  return shown;
}

void byte_watch::end_line() {
  const raw_line done = current();
  if (done.length != 0 || done.nul_column != 0 || done.cr_before_text) {
    waiting_.emplace_back(number_, done);
  }
  ++number_;
  bytes_ = 0;
  carriage_returns_ = 0;
  cr_pending_ = false;
  current_ = raw_line{};
}

raw_line byte_watch::line(line_number number) {
  while (!waiting_.empty() && waiting_.front().first < number) waiting_.pop_front();
  if (number == number_) return current();
  if (!waiting_.empty() && waiting_.front().first == number) return waiting_.front().second;
  // A finished line that showed nothing.
  raw_line plain;
  plain.line_feed = true;
  return plain;
}

}  // namespace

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
  byte_watch watch(source);
  const auto reader = std::make_unique<line_reader>(watch);
  // The findings of one line at a time.
  std::vector<finding> found;
  const auto hand_on = [&] {
    for (const finding &f : found) sink.found(f);
    found.clear();
  };
  // The reader yields one line per physical line: the rest of a cut line is dropped with its
  // line feed, so the n-th line read is the n-th line an editor shows.
  for (line_number number = 1;; ++number) {
    const line_read got = reader->next();
    if (got.status == read_status::error) return false;
    if (got.status == read_status::end) break;
    lint_line(number, got, watch.line(number), today, found);
    hand_on();
    if (announced_on_some_date(got)) sink.announced(number, got);
  }
  lint_end(watch.file(), found);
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
