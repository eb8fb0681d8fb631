#include <algorithm>
#include <cstring>

#include "datematch.h"

namespace korvidel {

namespace {

bool is_special(char c) { return c == '\n' || c == '\r' || c == ctrl_z; }

// Index of the first line feed, carriage return or Ctrl-Z in [p, p + n), or n.
std::size_t find_special(const char *p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && !is_special(p[i])) ++i;
  return i;
}

}  // namespace

bool line_reader::fill() {
  if (state_ != state::open) return false;
  const long got = source_.read(chunk_.data(), chunk_.size());
  if (got > 0) {
    pos_ = 0;
    len_ = static_cast<std::size_t>(got);
    return true;
  }
  state_ = got == 0 ? state::ended : state::failed;
  return false;
}

// Nothing behind a Ctrl-Z is ever looked at, not even the rest of the chunk.
void line_reader::stop_at_ctrl_z() {
  state_ = state::ended;
  pos_ = len_;
}

line_read line_reader::next(line_buffer &into) {
  std::size_t out = 0;
  const auto yield = [&](bool cut) {
    return line_read{read_status::line, std::string_view(into.data(), out), cut};
  };
  const auto stopped = [&]() {
    if (state_ == state::failed) return line_read{read_status::error, {}, false};
    // The last line of a file need not end in a line feed.
    return out == 0 ? line_read{} : yield(false);
  };

  while (out < max_line_read) {
    if (pos_ == len_ && !fill()) return stopped();
    const std::size_t span = std::min(len_ - pos_, max_line_read - out);
    const char *from = chunk_.data() + pos_;
    const std::size_t plain = find_special(from, span);
    std::memcpy(into.data() + out, from, plain);
    out += plain;
    pos_ += plain;
    if (plain == span) continue;

    const char c = chunk_[pos_++];
    if (c == '\n') {
      into[out++] = '\n';
      return yield(false);
    }
    if (c == ctrl_z) {
      stop_at_ctrl_z();
      return stopped();
    }
    // A carriage return is dropped and does not count.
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
    const std::size_t left = len_ - pos_;
    const std::size_t plain = find_special(chunk_.data() + pos_, left);
    pos_ += plain;
    if (plain == left) continue;
    const char c = chunk_[pos_++];
    if (c == '\n') return read_status::line;
    if (c == ctrl_z) {
      stop_at_ctrl_z();
      return read_status::end;
    }
  }
}

}  // namespace korvidel
