#include "core/diagnostics.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/escape.h"
#include "core/reader.h"

namespace korvidel {

namespace {

// One line of standard error, put together here and handed over in one write, so that what
// other processes write to the same log never lands inside it. 4096 bytes is what Linux writes
// to a pipe in one piece, and holds the longest command escaped beside any usual path; only a
// longer path takes more than one write.
class error_line {
 public:
  explicit error_line(const char *program) { plain(program).plain(": "); }
  error_line(const error_line &) = delete;
  error_line &operator=(const error_line &) = delete;

  // korvidel's own words, and the system's.
  error_line &plain(std::string_view text) {
    put(text);
    return *this;
  }
  // Bytes of a file name or a command text: a line feed in them must not start a line of its
  // own, nor an escape sequence rewrite the line on a terminal.
  error_line &shown(std::string_view text) {
    escape_bytes(text, [this](std::string_view piece) { put(piece); });
    return *this;
  }
  template <class Number>
  error_line &number(Number n) {
    std::array<char, 24> digits{};
    const auto done = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    put({digits.data(), static_cast<std::size_t>(done.ptr - digits.data())});
    return *this;
  }
  error_line &at_line(const char *path, line_number line) {
    return shown(path).plain(":").number(line).plain(": ");
  }
  error_line &quoted(std::string_view text) { return plain("'").shown(text).plain("'"); }

  void end() {
    put("\n");
    write_out();
  }

 private:
  void put(std::string_view piece) {
    while (!piece.empty()) {
      if (used_ == buffer_.size()) write_out();
      // Not piece.copy(): its range check would bring the C++ runtime into korvidel.
      const std::size_t n = std::min(piece.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, piece.data(), n);
      used_ += n;
      piece.remove_prefix(n);
    }
  }
  void write_out() {
    (void)std::fwrite(buffer_.data(), 1, used_, stderr);
    used_ = 0;
  }

  std::array<char, 4096> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace

void diagnostics::flush_output() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
  if (output_error_ != 0) return;
  output_error_ = errno != 0 ? errno : EIO;
  error_line(program_)
      .plain("write error on standard output: ")
      .plain(std::strerror(output_error_))
      .end();
}

void diagnostics::file_error(int error) {
  flush_output();
  error_line(program_).shown(path_).plain(": ").plain(std::strerror(error)).end();
}

void diagnostics::read_failure(const command_file &file) {
  if (!file.changed()) {
    file_error(file.error());
    return;
  }
  flush_output();
  error_line(program_)
      .shown(path_)
      .plain(": changed while it was read; no further line was run")
      .end();
}

void diagnostics::command_failure(line_number line, const char *command,
                                  const command_outcome &outcome) {
  flush_output();
  error_line out(program_);
  out.at_line(path_, line).quoted(command).plain(" ");
  using end = command_outcome::end;
  switch (outcome.how) {
    case end::exited:
      out.plain("exited with status ").number(outcome.code);
      break;
    case end::signalled:
      out.plain("was stopped by signal ");
      if (const char *name = signal_name(outcome.code)) {
        out.plain(name);
      } else {
        out.number(outcome.code);
      }
      break;
    case end::not_started:
      out.plain("could not be started: ").plain(std::strerror(outcome.code));
      break;
    case end::unknown:
      out.plain("was started, but its exit status is lost: ").plain(std::strerror(outcome.code));
      break;
  }
  out.end();
}

void diagnostics::refused(line_number line, const char *command) {
  flush_output();
  // The line is what is too long: its command text, all of it that was read, is at most 245
  // characters and may be empty.
  error_line(program_)
      .at_line(path_, line)
      .plain("the line is longer than ")
      .number(max_line_read)
      .plain(" characters, so its command ")
      .quoted(command)
      .plain(" was not run")
      .end();
}

void diagnostics::stopped(line_number line, const char *command, int signal) {
  flush_output();
  error_line out(program_);
  out.at_line(path_, line).plain("stopped by ");
  if (const char *name = signal_name(signal)) {
    out.plain(name);
  } else {
    out.plain("signal ").number(signal);
  }
  out.plain(" while ").quoted(command).plain(" was running; no further line was run").end();
}

void diagnostics::no_date(int error) {
  flush_output();
  error_line out(program_);
  out.plain("cannot tell today's local date");
  if (error != 0) out.plain(": ").plain(std::strerror(error));
  out.plain("; no command was run").end();
}

void diagnostics::message(std::string_view first, const char *shown, std::string_view after,
                          int error, std::string_view tail) {
  flush_output();
  error_line out(program_);
  out.plain(first);
  if (shown != nullptr) out.quoted(shown);
  out.plain(after);
  if (error != 0) out.plain(": ").plain(std::strerror(error));
  out.plain(tail).end();
}

}  // namespace korvidel
