// Runs the built korvidel on small command files at a fixed instant and compares its whole
// standard output, its standard error and its exit status: its command files, its arguments,
// the clock, its own output lost, and how it starts and stops commands.

#include "e2e.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "command_file_cases.h"

using namespace e2e;
using testing::ValuesIn;

INSTANTIATE_TEST_SUITE_P(KorvidelFiles, E2E, ValuesIn(file_cases()), row_name{});

namespace {

std::vector<e2e_case> argument_cases() {
  const std::string any_file = "????-??-?? echo no\n";
  return {
      {.name = "no argument",
       .binary = korvidel,
       .file = any_file,
       .out = banner + usage(""),
       .status = 1,
       .err = "korvidel: expected one argument, the command file, but got 0\n"},
      {.name = "two arguments",
       .binary = korvidel,
       .args = {file_mark, file_mark},
       .file = any_file,
       .out = banner + usage(""),
       .status = 1,
       .err = "korvidel: expected one argument, the command file, but got 2\n"},
      {.name = "a file that does not exist",
       .binary = korvidel,
       .args = {dir_mark + "/missing.txt"},
       .out = banner + usage(open_failed),
       .status = 2,
       .err = "korvidel: " + dir_mark + "/missing.txt: No such file or directory\n"},
      {.name = "a directory",
       .binary = korvidel,
       .args = {dir_mark},
       .out = banner + usage(open_failed),
       .status = 2,
       .err = "korvidel: " + dir_mark + ": Is a directory\n"},
      {.name = "a file that fails at its first read",
       .binary = korvidel,
       .args = {"/proc/self/mem"},
       .out = start + usage(read_failed),
       .status = 5,
       .err = "korvidel: /proc/self/mem: Input/output error\n"},
      {.name = "a pipe",
       .binary = korvidel,
       .args = {"/dev/stdin"},
       .run = {.input = "2026-12-25 echo from a pipe\r\n"},
       .out = start + executing("echo from a pipe") + "from a pipe\n" + closing},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelArguments, E2E, ValuesIn(argument_cases()), row_name{});

namespace {

// What a command sees of how it was started, from inside it: the interpreter's arguments, the
// signals ignored, blocked and caught (by the interpreter and by a program it starts), the
// signal its end is reported by, the descriptors a program it starts has, the file mode mask
// and the environment. (The interpreter's own descriptors change while it runs a pipeline; the
// start report lists them as they were at its start.)
const std::string start_probe =
    "tr '\\0' ' ' </proc/$$/cmdline; echo\n"
    "grep '^SigIgn' /proc/$$/status\n"
    "grep -E '^Sig(Blk|Ign|Cgt)' /proc/self/status\n"
    "cut -d' ' -f38 /proc/$$/stat\n"
    "ls /proc/self/fd | tr '\\n' ' '; echo\n"
    "umask\n"
    "env | sort\n";

// glibc keeps two real-time signals below SIGRTMIN for itself; no program built on it can see
// or set them. glibc 2.36's posix_spawn leaves them ignored in the child, later versions (with
// clone3) at their defaults: how they stand is that version's, not system()'s, and korvidel
// leaves them at their defaults.
std::string without_reserved_signals(std::string probe) {
  unsigned long long reserved = 0;
  for (int signal = 32; signal < SIGRTMIN; ++signal) reserved |= 1ULL << (signal - 1);
  const std::string tag = "SigIgn:\t";
  for (std::size_t at = probe.find(tag); at != std::string::npos; at = probe.find(tag, at + 1)) {
    const std::size_t digits = at + tag.size();
    const unsigned long long mask = std::stoull(probe.substr(digits, 16), nullptr, 16);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", mask & ~reserved);
    probe.replace(digits, 16, text);
  }
  return probe;
}

// korvidel ends the interpreter's options with "--" before the text, so that a text that begins
// with "-" or "+" is a command too; glibc 2.36's system() does not. The probe compares the rest
// of the start, so the one difference is taken out: the system() run must show none, and the
// korvidel run exactly that one.
std::string without_options_end(std::string probe, const std::string &command) {
  const std::string ended = "sh -c -- " + command + " \n";
  const std::size_t at = probe.find(ended);
  if (at != std::string::npos) probe.replace(at, ended.size(), "sh -c " + command + " \n");
  return probe;
}

// However korvidel's caller leaves signals and descriptors, a command sees what it would see if
// korvidel were a program that ran it with system(): the same probe runs through both, started
// alike, and must print the same. It reports the interpreter's start (through a preload library,
// before the shell changes anything) and what the programs that the shell runs see.
struct start_case {
  const char *name;
  std::vector<std::string> settings;  // of korvidel_start_as
  std::string shows;                  // what the probe must show through system(), a regex
  int system_status;
};

const start_case start_cases[] = {
    {"as a terminal starts it", {}, "SigIgn:\t0000000000000000\nSigBlk:\t0000000000000000", 0},
    {"sigint and sigquit ignored, as in a background job of a script",
     {"--ignore", "INT", "--ignore", "QUIT"},
     "SigIgn:\t0000000000000006\nSigBlk:\t0000000000000000",
     0},
    {"sighup ignored, as by nohup, and sigpipe and sigterm",
     {"--ignore", "HUP", "--ignore", "PIPE", "--ignore", "TERM"},
     "SigIgn:\t0000000000005001\n",
     0},
    // system() itself then loses the command's status and reports failure.
    {"sigchld ignored", {"--ignore", "CHLD"}, "SigIgn:\t0000000000010000\n", 1},
    {"signals blocked, sigchld and sigint among them",
     {"--block", "USR1", "--block", "CHLD", "--block", "INT"},
     "SigBlk:\t0000000000010202\n",
     0},
    {"an inherited descriptor", {"--open-fd", "7"}, "descriptors:( [0-9]+)* 7( |\n)", 0},
    // korvidel ignores both for itself, and only for itself.
    {"sigxfsz ignored, as a file size limit's signal may be",
     {"--ignore", "XFSZ"},
     "SigIgn:\t0000000001000000\n",
     0},
};

class StartsCommands : public testing::TestWithParam<start_case> {};

}  // namespace

TEST_P(StartsCommands, AsSystemDoes) {
  const start_case &c = GetParam();
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string probe = dir.write("probe.sh", start_probe);
  const std::string command = ". " + probe;
  // On the real clock: libfaketime would add a descriptor and a variable of its own, named
  // after whichever process loaded it first.
  const std::string file = dir.write("commands.txt", "????-??-?? " + command + "\n");
  run_options opt;
  opt.real_clock = true;
  opt.preload = {KORVIDEL_START_REPORT_LIB};
  opt.extra_env = {"KORVIDEL_START_REPORT=1"};
  opt.args = c.settings;
  opt.args.insert(opt.args.end(), {"--system", command});
  const run_result by_system = run_program(KORVIDEL_START_AS, opt);
  const std::string seen = without_reserved_signals(by_system.out);
  EXPECT_EQ(by_system.status, c.system_status);
  EXPECT_EQ(by_system.err, "");
  EXPECT_NE(seen.find("sh -c " + command + " \n"), std::string::npos) << seen;
  EXPECT_TRUE(std::regex_search(seen, std::regex(c.shows))) << seen;

  opt.args = c.settings;
  opt.args.insert(opt.args.end(), {"--", korvidel, file});
  const run_result by_korvidel = run_program(KORVIDEL_START_AS, opt);
  const std::string date_line = "\nCurrent Date: ";
  const std::size_t date = by_korvidel.out.find(date_line);
  ASSERT_NE(date, std::string::npos);
  const std::string key = by_korvidel.out.substr(date + date_line.size(), 10);
  const std::string korvidel_seen =
      without_options_end(without_reserved_signals(by_korvidel.out), command);
  EXPECT_NE(by_korvidel.out.find("sh -c -- " + command + " \n"), std::string::npos);
  EXPECT_EQ(escaped(korvidel_seen),
            escaped(banner + current(key) + executing(command) + seen + closing));
  EXPECT_EQ(by_korvidel.status, 0);
  EXPECT_EQ(by_korvidel.err, "");
}

INSTANTIATE_TEST_SUITE_P(Korvidel, StartsCommands, ValuesIn(start_cases), row_name{});

namespace {

// korvidel started by korvidel_start_as with `settings` on its command file.
std::vector<std::string> started_as(std::vector<std::string> settings) {
  settings.insert(settings.end(), {"--", korvidel, file_mark});
  return settings;
}

// A signal that korvidel's caller ignores stays ignored for the commands, and a command that
// dies of it all the same (it may set its own disposition) only failed: the run goes on, and
// korvidel does not end by that signal.
std::vector<e2e_case> ignored_signal_cases() {
  const std::string resets_and_dies =
      "exec " + std::string(KORVIDEL_START_AS) + " --default INT -- /bin/sh -c 'kill -INT $$'";
  return {
      {.name = "sigint ignored",
       .binary = KORVIDEL_START_AS,
       .args = started_as({"--ignore", "INT"}),
       .file = "2026-12-25 kill -INT $$; echo survived\n2026-12-25 echo next\n",
       .out = start + executing("kill -INT $$; echo survived") + "survived\n" +
              executing("echo next") + "next\n" + closing},
      {.name = "sigquit ignored",
       .binary = KORVIDEL_START_AS,
       .args = started_as({"--ignore", "QUIT"}),
       .file = "2026-12-25 kill -QUIT $$; echo survived\n2026-12-25 echo next\n",
       .out = start + executing("kill -QUIT $$; echo survived") + "survived\n" +
              executing("echo next") + "next\n" + closing},
      {.name = "sigint ignored, and a command that dies of it anyway",
       .binary = KORVIDEL_START_AS,
       .args = started_as({"--ignore", "INT"}),
       .file = "2026-12-25 " + resets_and_dies + "\n2026-12-25 echo next\n",
       .out = start + executing(resets_and_dies) + executing("echo next") + "next\n" +
              usage(command_failed),
       .status = 4,
       .err = signalled(1, resets_and_dies, "SIGINT")},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelIgnoredSignals, E2E, ValuesIn(ignored_signal_cases()), row_name{});

namespace {

std::vector<std::string> names_in(const std::string &path) {
  std::vector<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (const dirent *entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

}  // namespace

// Ended by Ctrl-\ in a command, korvidel dies of SIGQUIT as its caller expects, but leaves no
// core file of its own where it ran, nor anywhere else: it did not crash.
TEST(Korvidel, LeavesNoCoreFileWhenItEndsBySigquit) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  run_options opt;
  opt.cwd = dir.path();
  // Whether this system writes a core file at all for a process that dies of SIGQUIT.
  opt.args = {"-c", "ulimit -c unlimited && kill -QUIT $$"};
  const run_result control = run_program("/bin/sh", opt);
  ASSERT_EQ(control.signal, SIGQUIT);
  if (!control.core_dumped) GTEST_SKIP() << "this system writes no core files";
  for (const std::string &name : names_in(dir.path())) {
    std::remove((dir.path() + "/" + name).c_str());
  }

  // The command itself may not dump core, so that only korvidel could leave one.
  const std::string file =
      dir.write("commands.txt", "2026-12-25 ulimit -c 0; kill -QUIT $$\n2026-12-25 echo after\n");
  opt.args = {"-c", "ulimit -c unlimited && exec \"$0\" \"$1\"", korvidel, file};
  const run_result r = run_program("/bin/sh", opt);
  EXPECT_EQ(escaped(r.out), escaped(start + executing("ulimit -c 0; kill -QUIT $$")));
  EXPECT_EQ(r.signal, SIGQUIT);
  EXPECT_FALSE(r.core_dumped);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"commands.txt"});
  EXPECT_EQ(r.err,
            with_paths(signalled(1, "ulimit -c 0; kill -QUIT $$", "SIGQUIT"), file, dir.path()));
}

namespace {

// Today's date decides what runs. Where the clock shows no date that the system can name, no
// command runs; the last years it can name keep their last four digits.
std::vector<e2e_case> clock_cases() {
  const std::string file =
      "????-??-?? echo every day\n3648-01-01 echo 2147483648\n5547-12-31 echo 2147485547\n";
  return {
      {.name = "a clock past the last year that the system's dates hold",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.faketime = "+67768036191676800s"},
       .out = banner + usage(command_failed),
       .status = 4,
       .err = "korvidel: cannot tell today's local date: Value too large for defined data type; "
              "no command was run\n"},
      {.name = "the first year past the largest int",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.faketime = "@67767976233576000"},
       .out = banner + current("3648-01-01") + executing("echo every day") + "every day\n" +
              executing("echo 2147483648") + "2147483648\n" + closing},
      {.name = "the last year the system's dates hold",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.faketime = "@67768036191633600"},
       .out = banner + current("5547-12-31") + executing("echo every day") + "every day\n" +
              executing("echo 2147485547") + "2147485547\n" + closing},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelClock, E2E, ValuesIn(clock_cases()), row_name{});

namespace {

// When korvidel's own output is lost, every command still runs, and the run ends with status 4
// and a line that says so.
std::vector<e2e_case> lost_output_cases() {
  const std::string marker = dir_mark + "/ran";
  const std::string file = "????-??-?? echo one >>" + marker + "\n????-??-?? true\n" +
                           "????-??-?? echo two >>" + marker + "\n";
  const std::vector<std::pair<std::string, std::string>> both_ran = {{"ran", "one\ntwo\n"}};

  // Past the file size limit (ulimit -f, systemd's LimitFSIZE=) korvidel's output is lost like
  // any other: SIGXFSZ does not end korvidel, the write error is named once, every command still
  // runs, and the run ends with status 4. The commands get SIGXFSZ at its default, as korvidel
  // got it. dash counts the limit in blocks of 512 bytes: korvidel's announcements fill it soon.
  std::string lines;
  std::string expected = start;
  for (int i = 0; i < 12; ++i) {
    lines += "2026-12-25 : " + xs(200) + "\n";
    expected += executing(": " + xs(200));
  }
  const std::string too_big = "ulimit -c 0; exec head -c 4096 /dev/zero >" + dir_mark + "/big";
  lines += "2026-12-25 " + too_big + "\n2026-12-25 echo last >>" + marker + "\n";
  expected += executing(too_big) + executing("echo last >>" + marker) + usage(command_failed);

  return {
      {.name = "a full disk",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.real_clock = true, .stdout_path = "/dev/full"},
       .status = 4,
       .err = "korvidel: write error on standard output: No space left on device\n",
       .files_after = both_ran},
      {.name = "standard output closed",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.real_clock = true, .stdout_closed = true},
       .status = 4,
       .err = "korvidel: write error on standard output: Bad file descriptor\n",
       .files_after = both_ran},
      // Without SIGPIPE kept off, the first write would end korvidel before its commands.
      {.name = "a pipe that nobody reads",
       .binary = korvidel,
       .args = {file_mark},
       .file = file,
       .run = {.real_clock = true, .stdout_unread = true},
       .status = 4,
       .err = "korvidel: write error on standard output: Broken pipe\n",
       .files_after = both_ran},
      {.name = "the file size limit",
       .binary = "/bin/sh",
       .args = {"-c", "ulimit -f 2 && exec \"$0\" \"$1\"", korvidel, file_mark},
       .file = lines,
       .other_files = {{"out.txt", ""}},
       .run = {.stdout_path = dir_mark + "/out.txt"},
       .status = 4,
       .err = "korvidel: write error on standard output: File too large\n" +
              signalled(13, too_big, "SIGXFSZ"),
       .files_after = {{"ran", "last\n"}, {"out.txt", expected.substr(0, 1024)}}},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelOutputLost, E2E, ValuesIn(lost_output_cases()), row_name{});

namespace {

// A signal sent to korvidel alone while a command runs is passed on to the command's
// interpreter; korvidel waits for it, names the signal and the command in one line, runs no
// further line and ends by that signal. Sent to the whole process group, as by a terminal, by
// systemd or by timeout, it ends the same way. A signal that korvidel's caller ignores or
// blocks is left as it was.
std::vector<e2e_case> stop_cases() {
  const std::string next = "\n2026-12-25 echo next\n";
  const auto stopped = [](const std::string &command, const std::string &name) {
    return "korvidel: " + file_mark + ":1: stopped by " + name + " while '" + command +
           "' was running; no further line was run\n";
  };
  const auto stop = [&](std::string name, std::vector<std::string> settings,
                        const std::string &command, const std::string &out, int status, int signal,
                        std::string err) {
    return e2e_case{.name = std::move(name),
                    .binary = KORVIDEL_START_AS,
                    .args = started_as(std::move(settings)),
                    .file = "2026-12-25 " + command + next,
                    .run = {.timeout = std::chrono::seconds(20)},
                    .out = start + executing(command) + out,
                    .status = status,
                    .signal = signal,
                    .err = std::move(err)};
  };
  // The interpreter lives on after the signal is passed on, and runs its trap once its
  // foreground child, which the signal did not reach, has ended.
  const std::string trapped =
      "trap 'echo passed on; exit 0' TERM; kill -TERM $PPID; while :; do sleep 0.1; done";
  std::vector<e2e_case> cases = {
      stop("sigterm to the whole process group", {}, "kill -TERM 0; exec sleep 30", "", 0, SIGTERM,
           stopped("kill -TERM 0; exec sleep 30", "SIGTERM")),
      stop("a command that traps the signal passed on", {}, trapped, "passed on\n", 0, SIGTERM,
           stopped(trapped, "SIGTERM")),
      stop("sighup ignored, as by nohup", {"--ignore", "HUP"}, "kill -HUP $PPID; echo survived",
           "survived\n" + executing("echo next") + "next\n" + closing, 0, 0, ""),
      stop("sigterm blocked", {"--block", "TERM"}, "kill -TERM $PPID; echo survived",
           "survived\n" + executing("echo next") + "next\n" + closing, 0, 0, ""),
  };
  const struct {
    const char *name;
    int number;
  } requests[] = {
      {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
  for (const auto &request : requests) {
    // Whichever of the interpreter and the sleep it becomes gets the signal passed on; neither
    // ends otherwise before the test's timeout.
    const std::string command = "kill -" + std::string(request.name) + " $PPID; exec sleep 30";
    const std::string name = "SIG" + std::string(request.name);
    cases.push_back(stop(name, {}, command, "", 0, request.number, stopped(command, name)));
  }
  // Between commands such a signal ends korvidel at once, by the same signal, as it did before
  // it passed any on: here while it waits for the next line of its command file.
  const std::string later = "(sleep 0.2; kill -USR1 $PPID) >/dev/null 2>&1 &";
  cases.push_back({.name = "between commands",
                   .binary = korvidel,
                   .args = {"/dev/stdin"},
                   .run = {.input = "2026-12-25 " + later + "\n",
                           .keep_input_open = true,
                           .timeout = std::chrono::seconds(20)},
                   .out = start + executing(later),
                   .signal = SIGUSR1});
  return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelSignalled, E2E, ValuesIn(stop_cases()), row_name{});

namespace {

// A command must not read away the lines of its own command file: when the file is the pipe
// that is also korvidel's standard input, commands read /dev/null instead. A regular file given
// as /dev/stdin has an offset of its own, and another pipe is the commands' to read.
std::vector<e2e_case> own_file_cases() {
  return {
      {.name = "the pipe of standard input",
       .binary = korvidel,
       .args = {"/dev/stdin"},
       .run = {.input =
                   "2026-12-25 readlink /proc/self/fd/0; cat\n2026-12-25 head -c 1; echo last\n"},
       .out = start + executing("readlink /proc/self/fd/0; cat") + "/dev/null\n" +
              executing("head -c 1; echo last") + "last\n" + closing},
      {.name = "a regular file as standard input",
       .binary = "/bin/sh",
       .args = {"-c", "exec \"$0\" /dev/stdin <\"$1\"", korvidel, file_mark},
       .file = "2026-12-25 readlink /proc/self/fd/0; head -c 10; echo\n",
       .out = start + executing("readlink /proc/self/fd/0; head -c 10; echo") + file_mark + "\n" +
              "2026-12-25\n" + closing},
      {.name = "a fifo beside another standard input",
       .binary = "/bin/sh",
       .args = {"-c", "echo '2026-12-25 cat' >\"$1\" & exec \"$0\" \"$1\"", korvidel, file_mark},
       .file_name = "fifo",
       .fifo = true,
       .run = {.input = "from standard input\n"},
       .out = start + executing("cat") + "from standard input\n" + closing},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelKeepsItsFile, E2E, ValuesIn(own_file_cases()), row_name{});
