#include <algorithm>
#include <deque>
#include <memory>
#include <span>
#include <utility>

#include "check.h"
#include "core/lines.h"
#include "core/pattern.h"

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

void command_lines::add(line_number number, const line_read &line) {
  entries_.push_back(
      {number, text_.size(), static_cast<std::uint16_t>(line.text.size()), line.cut});
  text_.append(line.text);
}

command_line command_lines::operator[](std::size_t i) const {
  const entry &e = entries_[i];
  return {e.number, {read_status::line, std::string_view(text_).substr(e.begin, e.size), e.cut}};
}

bool announced_on_some_date(const line_read &line) {
  // A line with a command (or one whose command may be cut, which is refused whatever it holds)
  // is announced on every date its pattern matches; a comment or an empty line matches none.
  return next_match(line.text, first_key_date).has_value() &&
         (command_cut(line) || !linecmd(line.text).empty());
}

command_file_report read_command_file(byte_source &source, civil_date today) {
  byte_watch watch(source);
  const auto reader = std::make_unique<line_reader>(watch);
  command_file_report report;
  // The reader yields one line per physical line: the rest of a cut line is dropped with its
  // line feed, so the n-th line read is the n-th line an editor shows.
  for (line_number number = 1;; ++number) {
    const line_read got = reader->next();
    if (got.status == read_status::error) {
      report.read_failed = true;
      return report;
    }
    if (got.status == read_status::end) break;
    lint_line(number, got, watch.line(number), today, report.findings);
    if (announced_on_some_date(got)) report.lines.add(number, got);
  }
  lint_end(watch.file(), report.findings);
  return report;
}

}  // namespace korvidel::check
