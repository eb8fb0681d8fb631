// korvidel on what people really hand it: binary junk, files from other systems, pipes, files
// that vanish, and an operating system that fails to read or close. Whatever it gets, it ends
// with the status the rules give and runs nothing but the command text of a matching line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "command_file_cases.h"
#include "e2e.h"

using namespace std::string_literals;
using namespace e2e;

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

// How the command file reaches korvidel.
enum class via {
  file,        // a regular file holding `bytes`
  path,        // `bytes` is the path of an existing file
  named_pipe,  // a FIFO that a writer fills with `bytes`, then closes
  open_stdin,  // /dev/stdin, a pipe holding `bytes` that stays open until korvidel ends
};

struct hostile_case {
  const char *name;
  via how;
  std::string bytes;
  std::string expected;
  int status;
  std::string err{};  // standard error, the path as `path_mark`
};

std::string cr_only_lines() {
  std::string out;
  for (int i = 10; i < 30; ++i) out += "2026-12-25 echo line " + std::to_string(i) + "\r";
  return out;
}

std::string without(std::string bytes, char dropped) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), dropped), bytes.end());
  return bytes;
}

std::vector<hostile_case> hostile_cases(const std::string &command_file) {
  const std::string binary = file_bytes(KORVIDEL_BINARY);
  const std::string cr_only = cr_only_lines();
  const std::string comments = repeated(";" + xs(60) + "\n", mib / 62);
  return {
      {"the korvidel executable itself", via::path, KORVIDEL_BINARY, start + nothing + closing, 0},
      {"the executable without its ctrl-z bytes, then one command", via::file,
       without(binary, '\x1a') + "\n2026-12-25 echo after the binary\n",
       start + executing("echo after the binary") + "after the binary\n" + closing, 0},
      {"cr-only line endings make one line", via::file,
       "2026-12-25 echo one\r2026-12-25 echo two\r",
       start + executing("echo one2026-12-25 echo two") + "one2026-12-25 echo two\n" + closing, 0},
      // Its first 255 characters are one line, whose command text (from column 12 on) is
      // announced but not run.
      {"cr-only line endings, longer than a line can hold", via::file, cr_only,
       start + executing(without(cr_only, '\r').substr(11, 244)) + usage(command_failed), 4,
       refused(1, without(cr_only, '\r').substr(11, 244))},
      {"a cr-only file that starts with a comment", via::file, ";old notes\r" + cr_only,
       start + nothing + closing, 0},
      {"a file of one 1 MiB line, no line feed", via::file, "2026-12-25 echo " + xs(mib - 16),
       start + executing("echo " + xs(239)) + usage(command_failed), 4,
       refused(1, "echo " + xs(239))},
      {"one 1 MiB comment made of date-led pieces", via::file,
       full_read(";") + repeated(date_led_piece, mib / 255) + "\n2026-12-25 echo next\n",
       start + executing("echo next") + "next\n" + closing, 0},
      {"a named pipe with 1 MiB lines", via::named_pipe,
       full_read(";") + repeated(date_led_piece, mib / 255) + "\r\n2026-12-25 echo " + xs(mib) +
           "\r\n2026-12-25 echo through the pipe\r\n",
       start + executing("echo " + xs(239)) + executing("echo through the pipe") +
           "through the pipe\n" + usage(command_failed),
       4, refused(2, "echo " + xs(239))},
      // Standard output keeps the command's bytes; the line on standard error shows them, and
      // a carriage return never reaches a command.
      {"control characters and backslashes of a failed command", via::file,
       "2026-12-25 exit 3 # \x1b[2K\b\v\f\t\x7f\\n \xc3\xa4\n"
       "2026-12-25 ex\rit 4 # \x1b]0;title\x07\n"
       "2026-12-25 echo \x1b[2K" +
           xs(300) + "\n",
       start + executing("exit 3 # \x1b[2K\b\v\f\t\x7f\\n \xc3\xa4") +
           executing("exit 4 # \x1b]0;title\x07") + executing("echo \x1b[2K" + xs(235)) +
           usage(command_failed),
       4,
       exited(1, "exit 3 # \\x1b[2K\\x08\\x0b\\x0c\\t\\x7f\\\\n \xc3\xa4", 3) +
           exited(2, "exit 4 # \\x1b]0;title\\x07", 4) + refused(3, "echo \\x1b[2K" + xs(235))},
      // Reading on past the Ctrl-Z would wait for a writer that never writes nor closes.
      {"/dev/stdin left open after a ctrl-z", via::open_stdin,
       "2026-12-25 echo from stdin\r\n\x1a"
       "2026-12-25 echo after\r\n",
       start + executing("echo from stdin") + "from stdin\n" + closing, 0},
      // The open file outlives its name; the test line proves the name is gone by then.
      {"a file deleted by its own first command", via::file,
       "2026-12-25 rm " + command_file + "\n" + comments + "2026-12-25 echo still read\n" +
           "2026-12-25 test ! -e " + command_file + "\n",
       start + executing("rm " + command_file) + executing("echo still read") + "still read\n" +
           executing("test ! -e " + command_file) + closing,
       0},
  };
}

// Fills the FIFO at `path` with `bytes` once korvidel has opened it, and closes it; gives up
// when korvidel never opens it or stops reading.
std::thread pipe_writer(const std::string &path, const std::string &bytes) {
  return std::thread([path, &bytes] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3000; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(10000);
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(fd);
  });
}

}  // namespace

TEST(Hostile, CommandFilesOfEveryShape) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string command_file = dir.path() + "/commands.txt";
  for (const hostile_case &c : hostile_cases(command_file)) {
    run_options opt;
    std::thread writer;
    switch (c.how) {
      case via::file:
        opt.args = {dir.write("commands.txt", c.bytes)};
        break;
      case via::path:
        opt.args = {c.bytes};
        break;
      case via::named_pipe: {
        const std::string fifo = dir.path() + "/commands.fifo";
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << c.name;
        opt.args = {fifo};
        writer = pipe_writer(fifo, c.bytes);
        break;
      }
      case via::open_stdin:
        opt.args = {"/dev/stdin"};
        opt.input = c.bytes;
        opt.keep_input_open = true;
        break;
    }
    const run_result r = run_korvidel(opt);
    if (writer.joinable()) writer.join();
    expect_run(r, c.expected, c.status, 0, with_path(c.err, opt.args[0]), c.name);
  }
}

// Whatever bytes its name holds, a command file is named in one line that shows them: a line
// feed cannot forge a line of its own in a log, nor an escape sequence, a carriage return or a
// backspace rewrite on a terminal what stands in front.
TEST(Hostile, FileNamesOfAnyBytes) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const struct {
    const char *name;
    std::string file;
    std::string shown;
  } cases[] = {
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
  for (const auto &c : cases) {
    run_options opt;
    opt.args = {dir.write(c.file, "2026-12-25 exit 3\n2026-12-25 echo " + xs(300) + "\n")};
    expect_run(run_korvidel(opt),
               start + executing("exit 3") + executing("echo " + xs(239)) + usage(command_failed),
               4, 0,
               with_path(exited(1, "exit 3", 3) + refused(2, "echo " + xs(239)),
                         dir.path() + "/" + c.shown),
               c.name);
    opt.args = {dir.path() + "/missing " + c.file};
    expect_run(
        run_korvidel(opt), banner + usage(open_failed), 2, 0,
        with_path(file_error("No such file or directory"), dir.path() + "/missing " + c.shown),
        c.name);
  }

  // Escaped, a name longer than the system takes is longer than one write of the line, and
  // still comes whole.
  run_options opt;
  opt.args = {dir.path() + "/" + std::string(5000, '\n')};
  expect_run(run_korvidel(opt), banner + usage(open_failed), 2, 0,
             "korvidel: " + dir.path() + "/" + repeated("\\n", 5000) + ": File name too long\n",
             "a name of 5000 line feeds");
}

namespace {

struct fault_case {
  const char *name;
  std::string file;
  std::vector<std::string> faults;  // settings of the fault injector
  std::string expected;
  int status;
  int signal = 0;
  std::string err{};  // standard error, the path as `path_mark`
};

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

const std::vector<fault_case> &fault_cases() {
  const std::string overlong = "2026-12-25 echo " + xs(300);
  const std::string dos_file = "2026-12-25 echo A\r\n" + overlong + "\r\n2026-12-25 echo C\r\n";
  static const std::vector<fault_case> cases = {
      {"close fails after a clean run",
       three_lines,
       {fail_close},
       start + ran_a + ran_b + ran_c + usage(close_failed),
       3,
       0,
       io_error},
      {"close fails when nothing ran",
       ";nothing\n",
       {fail_close},
       start + usage(close_failed),
       3,
       0,
       io_error},
      {"a close failure outranks a failed command",
       "2026-12-25 false\n2026-12-25 echo B\n",
       {fail_close},
       start + executing("false") + ran_b + usage(close_failed),
       3,
       0,
       exited(1, "false", 1) + io_error},
      {"a close failure outranks a read failure",
       three_lines,
       {fail_close, fail_reads_after(20)},
       start + ran_a + usage(close_failed),
       3,
       0,
       io_error + io_error},
      {"ctrl-c in a command outranks a close failure",
       "2026-12-25 kill -INT $$\n2026-12-25 echo after\n",
       {fail_close},
       start + executing("kill -INT $$"),
       -1,
       SIGINT,
       signalled(1, "kill -INT $$", "SIGINT") + io_error},
      {"a read fails in the middle of a line",
       three_lines,
       {fail_reads_after(18 + 5)},
       start + ran_a + usage(read_failed),
       5,
       0,
       io_error},
      {"a read fails right after a whole line",
       three_lines,
       {fail_reads_after(36)},
       start + ran_a + ran_b + usage(read_failed),
       5,
       0,
       io_error},
      {"a read fails at the end of the file",
       three_lines,
       {fail_reads_after(54)},
       start + ran_a + ran_b + ran_c + usage(read_failed),
       5,
       0,
       io_error},
      {"a read failure outranks a failed command",
       "2026-12-25 false\n2026-12-25 echo B\n",
       {fail_reads_after(20)},
       start + executing("false") + usage(read_failed),
       5,
       0,
       exited(1, "false", 1) + io_error},
      {"a read fails in the dropped rest of an overlong line",
       overlong + "\n2026-12-25 echo next\n",
       {fail_reads_after(280)},
       start + usage(read_failed),
       5,
       0,
       io_error},
      {"nothing behind a ctrl-z is read",
       "2026-12-25 echo A\n\x1a" + three_lines,
       {fail_reads_after(19)},
       start + ran_a + closing,
       0},
      {"nothing behind a ctrl-z in the dropped rest of an overlong line",
       overlong + "\x1a" + three_lines,
       {fail_reads_after(overlong.size() + 1)},
       start + executing("echo " + xs(239)) + usage(command_failed),
       4,
       0,
       refused(1, "echo " + xs(239))},
      {"interrupted reads are retried",
       three_lines,
       {interrupt_reads, fail_reads_after(36)},
       start + ran_a + ran_b + usage(read_failed),
       5,
       0,
       io_error},
      {"reads of one byte each, up to a fault in the last line",
       dos_file,
       {one_byte_reads, fail_reads_after(dos_file.size() - 3)},
       start + ran_a + executing("echo " + xs(239)) + usage(read_failed),
       5,
       0,
       refused(2, "echo " + xs(239)) + io_error},
  };
  return cases;
}

}  // namespace

TEST(Hostile, FaultsOfTheOperatingSystem) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const fault_case &c : fault_cases()) {
    run_options opt;
    const std::string file = dir.write("commands.txt", c.file);
    opt.args = {file};
    opt.preload = {KORVIDEL_FAULT_LIB};
    opt.extra_env = {"KORVIDEL_FAULT_FILE=" + file};
    opt.extra_env.insert(opt.extra_env.end(), c.faults.begin(), c.faults.end());
    const run_result r = run_korvidel(opt);
    expect_run(r, c.expected, c.status, c.signal, with_path(c.err, file), c.name);
  }
}

namespace {

struct rewrite_case {
  const char *name;
  std::string file;  // the command file's bytes
  std::string expected;
  int status;
  std::string err{};  // standard error, the path as `path_mark`
};

// A command file's own commands may rewrite it while korvidel reads it. korvidel runs it as it
// was when the run began: once it has changed, no line read after the change runs, unless the
// file had been read to its end already.
std::vector<rewrite_case> rewrite_cases(const std::string &file, const std::string &other) {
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
  return {
      {"rewritten in place by a copy", big(copy), start + executing(copy) + usage(read_failed), 5,
       changed_file},
      {"emptied by a shell redirection", big(truncate),
       start + executing(truncate) + usage(read_failed), 5, changed_file},
      {"one byte overwritten in place, the size unchanged", big(overwrite_byte),
       start + executing(overwrite_byte) + usage(read_failed), 5, changed_file},
      {"replaced by a rename, as editors save", big(rename),
       start + executing(rename) + executing("echo after") + "after\n" + closing, 0},
      {"a file read whole, then rewritten", "2026-12-25 " + replace_small + "\n" + tail,
       start + executing(replace_small) + executing("echo after") + "after\n" + closing, 0},
      {"a file read whole, then appended to", "2026-12-25 " + append_small + "\n" + tail,
       start + executing(append_small) + executing("echo after") + "after\n" + closing, 0},
  };
}

}  // namespace

TEST(Hostile, ACommandFileRewrittenByItsOwnCommands) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/commands.txt";
  const std::string other = dir.path() + "/other.txt";
  for (const rewrite_case &c : rewrite_cases(file, other)) {
    // Another command file of the same size, whose lines must never run.
    std::string replacement = c.file;
    for (std::size_t at = replacement.find("echo"); at != std::string::npos;
         at = replacement.find("echo", at + 1)) {
      replacement.replace(at, 4, "ECHO");
    }
    dir.write("other.txt", replacement);
    run_options opt;
    opt.args = {dir.write("commands.txt", c.file)};
    const run_result r = run_korvidel(opt);
    expect_run(r, c.expected, c.status, 0, with_path(c.err, file), c.name);
  }
}
