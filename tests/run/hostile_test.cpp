// korvidel on what people really hand it: binary junk, files from other systems, pipes, files
// that vanish, and an operating system that fails to read or close. Whatever it gets, it ends
// with the status the rules give and runs nothing but the command text of a matching line.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "command_file_cases.h"
#include "e2e.h"

using namespace std::string_literals;
using namespace e2e;
using testing::ValuesIn;

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::string file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string repeated(const std::string &piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `text` padded with "x" to one full read of 255 characters.
std::string full_read(const std::string &text) { return text + xs(255 - text.size()); }

// A piece that would run if the tail of an overlong line were ever taken for a line.
const std::string date_led_piece = full_read("2026-12-25 echo TAIL RAN");

std::string cr_only_lines() {
  std::string out;
  for (int i = 10; i < 30; ++i) out += "2026-12-25 echo line " + std::to_string(i) + "\r";
  return out;
}

std::string without(std::string bytes, char dropped) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), dropped), bytes.end());
  return bytes;
}

// korvidel on the command file `bytes`, a regular file unless the row says otherwise.
e2e_case on_file(std::string name, std::string bytes, std::string out, int status = 0,
                 std::string err = {}) {
  return {.name = std::move(name),
          .binary = korvidel,
          .args = {file_mark},
          .file = std::move(bytes),
          .out = std::move(out),
          .status = status,
          .err = std::move(err)};
}

std::vector<e2e_case> shape_cases() {
  const std::string binary = file_bytes(korvidel);
  const std::string cr_only = cr_only_lines();
  const std::string comments = repeated(";" + xs(60) + "\n", mib / 62);
  std::vector<e2e_case> cases = {
      {.name = "the korvidel executable itself",
       .binary = korvidel,
       .args = {korvidel},
       .out = start + nothing + closing},
      on_file("the executable without its ctrl-z bytes, then one command",
              without(binary, '\x1a') + "\n2026-12-25 echo after the binary\n",
              start + executing("echo after the binary") + "after the binary\n" + closing),
      on_file(
          "cr-only line endings make one line", "2026-12-25 echo one\r2026-12-25 echo two\r",
          start + executing("echo one2026-12-25 echo two") + "one2026-12-25 echo two\n" + closing),
      // Its first 255 characters are one line, whose command text (from column 12 on) is
      // announced but not run.
      on_file("cr-only line endings, longer than a line can hold", cr_only,
              start + executing(without(cr_only, '\r').substr(11, 244)) + usage(command_failed), 4,
              refused(1, without(cr_only, '\r').substr(11, 244))),
      on_file("a cr-only file that starts with a comment", ";old notes\r" + cr_only,
              start + nothing + closing),
      on_file("a file of one 1 MiB line, no line feed", "2026-12-25 echo " + xs(mib - 16),
              start + executing("echo " + xs(239)) + usage(command_failed), 4,
              refused(1, "echo " + xs(239))),
      on_file("one 1 MiB comment made of date-led pieces",
              full_read(";") + repeated(date_led_piece, mib / 255) + "\n2026-12-25 echo next\n",
              start + executing("echo next") + "next\n" + closing),
      // Standard output keeps the command's bytes; the line on standard error shows them, and
      // a carriage return never reaches a command.
      on_file("control characters and backslashes of a failed command",
              "2026-12-25 exit 3 # \x1b[2K\b\v\f\t\x7f\\n \xc3\xa4\n"
              "2026-12-25 ex\rit 4 # \x1b]0;title\x07\n"
              "2026-12-25 echo \x1b[2K" +
                  xs(300) + "\n",
              start + executing("exit 3 # \x1b[2K\b\v\f\t\x7f\\n \xc3\xa4") +
                  executing("exit 4 # \x1b]0;title\x07") + executing("echo \x1b[2K" + xs(235)) +
                  usage(command_failed),
              4,
              exited(1, "exit 3 # \\x1b[2K\\x08\\x0b\\x0c\\t\\x7f\\\\n \xc3\xa4", 3) +
                  exited(2, "exit 4 # \\x1b]0;title\\x07", 4) +
                  refused(3, "echo \\x1b[2K" + xs(235))),
      // The open file outlives its name; the test line proves the name is gone by then.
      on_file("a file deleted by its own first command",
              "2026-12-25 rm " + file_mark + "\n" + comments + "2026-12-25 echo still read\n" +
                  "2026-12-25 test ! -e " + file_mark + "\n",
              start + executing("rm " + file_mark) + executing("echo still read") + "still read\n" +
                  executing("test ! -e " + file_mark) + closing),
  };
  e2e_case fifo =
      on_file("a named pipe with 1 MiB lines",
              full_read(";") + repeated(date_led_piece, mib / 255) + "\r\n2026-12-25 echo " +
                  xs(mib) + "\r\n2026-12-25 echo through the pipe\r\n",
              start + executing("echo " + xs(239)) + executing("echo through the pipe") +
                  "through the pipe\n" + usage(command_failed),
              4, refused(2, "echo " + xs(239)));
  fifo.file_name = "commands.fifo";
  fifo.fifo = true;
  cases.push_back(fifo);
  // Reading on past the Ctrl-Z would wait for a writer that never writes nor closes.
  cases.push_back({.name = "/dev/stdin left open after a ctrl-z",
                   .binary = korvidel,
                   .args = {"/dev/stdin"},
                   .run = {.input = "2026-12-25 echo from stdin\r\n\x1a"
                                    "2026-12-25 echo after\r\n",
                           .keep_input_open = true},
                   .out = start + executing("echo from stdin") + "from stdin\n" + closing});
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(HostileFiles, E2E, ValuesIn(shape_cases()), row_name{});

namespace {

// Whatever bytes its name holds, a command file is named in one line that shows them: a line
// feed cannot forge a line of its own in a log, nor an escape sequence, a carriage return or a
// backspace rewrite on a terminal what stands in front.
std::vector<e2e_case> file_name_cases() {
  const struct {
    const char *name;
    std::string file;
    std::string shown;
  } names[] = {
      {"a line feed", "a\nkorvidel: forged.txt", "a\\nkorvidel: forged.txt"},
      {"an escape sequence, a carriage return and a backspace", "\x1b[2K\rwiped\b.txt",
       "\\x1b[2K\\rwiped\\x08.txt"},
      {"a tab, a vertical tab, a form feed and a delete", "t\tv\vf\fd\x7f.txt",
       "t\\tv\\x0bf\\x0cd\\x7f.txt"},
      {"a backslash", "back\\slash.txt", "back\\\\slash.txt"},
      {"utf-8",
       "gr\xc3\xbc\xc3\x9f"
       "e.txt",
       "gr\xc3\xbc\xc3\x9f"
       "e.txt"},
  };
  // `text` with the file `name` of the directory named as korvidel shows it.
  const auto showing = [](const std::string &text, const std::string &name) {
    return with_paths(text, dir_mark + "/" + name, dir_mark);
  };
  std::vector<e2e_case> cases;
  for (const auto &n : names) {
    cases.push_back(
        {.name = n.name,
         .binary = korvidel,
         .args = {file_mark},
         .file = "2026-12-25 exit 3\n2026-12-25 echo " + xs(300) + "\n",
         .file_name = n.file,
         .out = start + executing("exit 3") + executing("echo " + xs(239)) + usage(command_failed),
         .status = 4,
         .err = showing(exited(1, "exit 3", 3) + refused(2, "echo " + xs(239)), n.shown)});
    cases.push_back({.name = "missing, " + std::string(n.name),
                     .binary = korvidel,
                     .args = {dir_mark + "/missing " + n.file},
                     .out = banner + usage(open_failed),
                     .status = 2,
                     .err = showing(file_error("No such file or directory"),
                                    "missing " + std::string(n.shown))});
  }
  // Escaped, a name longer than the system takes is longer than one write of the line, and
  // still comes whole.
  cases.push_back(
      {.name = "a name of 5000 line feeds",
       .binary = korvidel,
       .args = {dir_mark + "/" + std::string(5000, '\n')},
       .out = banner + usage(open_failed),
       .status = 2,
       .err = "korvidel: " + dir_mark + "/" + repeated("\\n", 5000) + ": File name too long\n"});
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(HostileFileNames, E2E, ValuesIn(file_name_cases()), row_name{});

namespace {

const std::string three_lines = "2026-12-25 echo A\n2026-12-25 echo B\n2026-12-25 echo C\n";
const std::string ran_a = executing("echo A") + "A\n";
const std::string ran_b = executing("echo B") + "B\n";
const std::string ran_c = executing("echo C") + "C\n";

std::string fail_reads_after(std::size_t bytes) {
  return "KORVIDEL_FAULT_READ_AFTER=" + std::to_string(bytes);
}

const std::string fail_close = "KORVIDEL_FAULT_CLOSE=1";
const std::string interrupt_reads = "KORVIDEL_FAULT_READ_EINTR=1";
const std::string one_byte_reads = "KORVIDEL_FAULT_READ_PIECE=1";

// korvidel with the fault injector set to `faults` on its command file.
e2e_case faulty(std::string name, std::string bytes, const std::vector<std::string> &faults,
                std::string out, int status, std::string err = {}, int signal = 0) {
  std::vector<std::string> env = {"KORVIDEL_FAULT_FILE=" + file_mark};
  env.insert(env.end(), faults.begin(), faults.end());
  return {.name = std::move(name),
          .binary = korvidel,
          .args = {file_mark},
          .file = std::move(bytes),
          .run = {.preload = {KORVIDEL_FAULT_LIB}, .extra_env = env},
          .out = std::move(out),
          .status = status,
          .signal = signal,
          .err = std::move(err)};
}

std::vector<e2e_case> fault_cases() {
  const std::string overlong = "2026-12-25 echo " + xs(300);
  const std::string dos_file = "2026-12-25 echo A\r\n" + overlong + "\r\n2026-12-25 echo C\r\n";
  return {
      faulty("close fails after a clean run", three_lines, {fail_close},
             start + ran_a + ran_b + ran_c + usage(close_failed), 3, io_error),
      faulty("close fails when nothing ran", ";nothing\n", {fail_close},
             start + usage(close_failed), 3, io_error),
      faulty("a close failure outranks a failed command", "2026-12-25 false\n2026-12-25 echo B\n",
             {fail_close}, start + executing("false") + ran_b + usage(close_failed), 3,
             exited(1, "false", 1) + io_error),
      faulty("a close failure outranks a read failure", three_lines,
             {fail_close, fail_reads_after(20)}, start + ran_a + usage(close_failed), 3,
             io_error + io_error),
      faulty("ctrl-c in a command outranks a close failure",
             "2026-12-25 kill -INT $$\n2026-12-25 echo after\n", {fail_close},
             start + executing("kill -INT $$"), 0,
             signalled(1, "kill -INT $$", "SIGINT") + io_error, SIGINT),
      faulty("a read fails in the middle of a line", three_lines, {fail_reads_after(18 + 5)},
             start + ran_a + usage(read_failed), 5, io_error),
      faulty("a read fails right after a whole line", three_lines, {fail_reads_after(36)},
             start + ran_a + ran_b + usage(read_failed), 5, io_error),
      faulty("a read fails at the end of the file", three_lines, {fail_reads_after(54)},
             start + ran_a + ran_b + ran_c + usage(read_failed), 5, io_error),
      faulty("a read failure outranks a failed command", "2026-12-25 false\n2026-12-25 echo B\n",
             {fail_reads_after(20)}, start + executing("false") + usage(read_failed), 5,
             exited(1, "false", 1) + io_error),
      faulty("a read fails in the dropped rest of an overlong line",
             overlong + "\n2026-12-25 echo next\n", {fail_reads_after(280)},
             start + usage(read_failed), 5, io_error),
      faulty("nothing behind a ctrl-z is read", "2026-12-25 echo A\n\x1a" + three_lines,
             {fail_reads_after(19)}, start + ran_a + closing, 0),
      faulty("nothing behind a ctrl-z in the dropped rest of an overlong line",
             overlong + "\x1a" + three_lines, {fail_reads_after(overlong.size() + 1)},
             start + executing("echo " + xs(239)) + usage(command_failed), 4,
             refused(1, "echo " + xs(239))),
      faulty("interrupted reads are retried", three_lines, {interrupt_reads, fail_reads_after(36)},
             start + ran_a + ran_b + usage(read_failed), 5, io_error),
      faulty("reads of one byte each, up to a fault in the last line", dos_file,
             {one_byte_reads, fail_reads_after(dos_file.size() - 3)},
             start + ran_a + executing("echo " + xs(239)) + usage(read_failed), 5,
             refused(2, "echo " + xs(239)) + io_error),
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(HostileFaults, E2E, ValuesIn(fault_cases()), row_name{});

namespace {

// A command file's own commands may rewrite it while korvidel reads it. korvidel runs it as it
// was when the run began: once it has changed, no line read after the change runs, unless the
// file had been read to its end already.
std::vector<e2e_case> rewrite_cases() {
  const std::string file = file_mark;
  const std::string other = dir_mark + "/other.txt";
  // More than one read of 64 KiB, so that the rest of the file is read after the command ran.
  const std::string comments = repeated(";" + xs(60) + "\n", 70 * 1024 / 62);
  const std::string tail = "2026-12-25 echo after\n";
  const auto big = [&](const std::string &command) {
    return "2026-12-25 " + command + "\n" + comments + tail;
  };
  const std::string copy = "cp " + other + " " + file;
  const std::string truncate = ": > " + file;
  // A byte of the comments behind the first read.
  const std::string overwrite_byte =
      "printf X | dd of=" + file + " bs=1 seek=70000 conv=notrunc 2>/dev/null";
  const std::string rename = copy + ".new && mv " + file + ".new " + file;
  const std::string replace_small = "echo '2026-12-25 echo injected' > " + file;
  const std::string append_small = "echo '2026-12-25 echo appended' >> " + file;
  std::vector<e2e_case> cases = {
      on_file("rewritten in place by a copy", big(copy),
              start + executing(copy) + usage(read_failed), 5, changed_file),
      on_file("emptied by a shell redirection", big(truncate),
              start + executing(truncate) + usage(read_failed), 5, changed_file),
      on_file("one byte overwritten in place, the size unchanged", big(overwrite_byte),
              start + executing(overwrite_byte) + usage(read_failed), 5, changed_file),
      // Found when the file's end is reached: nothing due follows the change.
      on_file("one byte overwritten in place, nothing due behind it",
              "2026-12-25 " + overwrite_byte + "\n" + comments,
              start + executing(overwrite_byte) + usage(read_failed), 5, changed_file),
      on_file("replaced by a rename, as editors save", big(rename),
              start + executing(rename) + executing("echo after") + "after\n" + closing),
      on_file("a file read whole, then rewritten", "2026-12-25 " + replace_small + "\n" + tail,
              start + executing(replace_small) + executing("echo after") + "after\n" + closing),
      on_file("a file read whole, then appended to", "2026-12-25 " + append_small + "\n" + tail,
              start + executing(append_small) + executing("echo after") + "after\n" + closing),
  };
  for (e2e_case &c : cases) {
    // Another command file of the same size, whose lines must never run.
    std::string replacement = *c.file;
    for (std::size_t at = replacement.find("echo"); at != std::string::npos;
         at = replacement.find("echo", at + 1)) {
      replacement.replace(at, 4, "ECHO");
    }
    c.other_files = {{"other.txt", replacement}};
  }
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(HostileRewrites, E2E, ValuesIn(rewrite_cases()), row_name{});
