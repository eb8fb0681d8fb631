// Runs the built korvidel on small command files at a fixed instant and compares its whole
// standard output, its standard error and its exit status.

#include "e2e.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "command_file_cases.h"

using namespace e2e;

TEST(Korvidel, RunsCommandFiles) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const e2e_case &c : file_cases()) {
    run_options opt;
    const std::string file = dir.write("commands.txt", c.file);
    opt.args = {file};
    opt.instant = c.instant;
    opt.tz = c.tz;
    const run_result r = run_korvidel(opt);
    expect_run(r, c.expected, c.status, c.signal, with_path(c.err, file), c.name);
  }
}

TEST(Korvidel, ArgumentsAndFilesItCannotUse) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo no\n");
  const std::string missing = dir.path() + "/missing.txt";
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string expected;
    int status;
    std::string err;
  } const cases[] = {
      {"no argument",
       {},
       banner + usage(""),
       1,
       "korvidel: expected one argument, the command file, but got 0\n"},
      {"two arguments",
       {file, file},
       banner + usage(""),
       1,
       "korvidel: expected one argument, the command file, but got 2\n"},
      {"a file that does not exist",
       {missing},
       banner + usage(open_failed),
       2,
       "korvidel: " + missing + ": No such file or directory\n"},
      {"a directory",
       {dir.path()},
       banner + usage(open_failed),
       2,
       "korvidel: " + dir.path() + ": Is a directory\n"},
      {"a file that fails at its first read",
       {"/proc/self/mem"},
       start + usage(read_failed),
       5,
       "korvidel: /proc/self/mem: Input/output error\n"},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = c.args;
    const run_result r = run_korvidel(opt);
    expect_run(r, c.expected, c.status, 0, c.err, c.name);
  }
}

TEST(Korvidel, ReadsAPipe) {
  run_options opt;
  opt.args = {"/dev/stdin"};
  opt.input = "2026-12-25 echo from a pipe\r\n";
  const run_result r = run_korvidel(opt);
  EXPECT_EQ(escaped(r.out),
            escaped(start + executing("echo from a pipe") + "from a pipe\n" + closing));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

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

}  // namespace

// However korvidel's caller leaves signals and descriptors, a command sees what it would see if
// korvidel were a program that ran it with system(): the same probe runs through both, started
// alike, and must print the same. It reports the interpreter's start (through a preload library,
// before the shell changes anything) and what the programs that the shell runs see.
TEST(Korvidel, StartsCommandsAsSystemDoes) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string probe = dir.write("probe.sh", start_probe);
  const std::string command = ". " + probe;
  // On the real clock: libfaketime would add a descriptor and a variable of its own, named
  // after whichever process loaded it first.
  const std::string file = dir.write("commands.txt", "????-??-?? " + command + "\n");
  struct {
    const char *name;
    std::vector<std::string> settings;  // of korvidel_start_as
    std::string shows;                  // what the probe must show through system(), a regex
    int system_status;
  } const cases[] = {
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
  for (const auto &c : cases) {
    run_options opt;
    opt.real_clock = true;
    opt.preload = {KORVIDEL_START_REPORT_LIB};
    opt.extra_env = {"KORVIDEL_START_REPORT=1"};
    opt.args = c.settings;
    opt.args.insert(opt.args.end(), {"--system", command});
    const run_result by_system = run_program(KORVIDEL_START_AS, opt);
    const std::string seen = without_reserved_signals(by_system.out);
    EXPECT_EQ(by_system.status, c.system_status) << c.name;
    EXPECT_EQ(by_system.err, "") << c.name;
    EXPECT_NE(seen.find("sh -c " + command + " \n"), std::string::npos) << c.name << "\n" << seen;
    EXPECT_TRUE(std::regex_search(seen, std::regex(c.shows))) << c.name << "\n" << seen;

    opt.args = c.settings;
    opt.args.insert(opt.args.end(), {"--", KORVIDEL_BINARY, file});
    const run_result by_korvidel = run_program(KORVIDEL_START_AS, opt);
    const std::string date_line = "\nCurrent Date: ";
    const std::size_t date = by_korvidel.out.find(date_line);
    ASSERT_NE(date, std::string::npos) << c.name;
    const std::string key = by_korvidel.out.substr(date + date_line.size(), 10);
    const std::string korvidel_seen =
        without_options_end(without_reserved_signals(by_korvidel.out), command);
    EXPECT_NE(by_korvidel.out.find("sh -c -- " + command + " \n"), std::string::npos) << c.name;
    EXPECT_EQ(escaped(korvidel_seen),
              escaped(banner + current(key) + executing(command) + seen + closing))
        << c.name;
    EXPECT_EQ(by_korvidel.status, 0) << c.name;
    EXPECT_EQ(by_korvidel.err, "") << c.name;
  }
}

// A signal that korvidel's caller ignores stays ignored for the commands, and a command that
// dies of it all the same (it may set its own disposition) only failed: the run goes on, and
// korvidel does not end by that signal.
TEST(Korvidel, KeepsTheSignalsItsCallerIgnores) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string resets_and_dies =
      "exec " + std::string(KORVIDEL_START_AS) + " --default INT -- /bin/sh -c 'kill -INT $$'";
  struct {
    const char *name;
    std::vector<std::string> settings;
    std::string file;
    std::string expected;
    int status;
    std::string err;
  } const cases[] = {
      {"sigint ignored",
       {"--ignore", "INT"},
       "2026-12-25 kill -INT $$; echo survived\n2026-12-25 echo next\n",
       start + executing("kill -INT $$; echo survived") + "survived\n" + executing("echo next") +
           "next\n" + closing,
       0,
       ""},
      {"sigquit ignored",
       {"--ignore", "QUIT"},
       "2026-12-25 kill -QUIT $$; echo survived\n2026-12-25 echo next\n",
       start + executing("kill -QUIT $$; echo survived") + "survived\n" + executing("echo next") +
           "next\n" + closing,
       0,
       ""},
      {"sigint ignored, and a command that dies of it anyway",
       {"--ignore", "INT"},
       "2026-12-25 " + resets_and_dies + "\n2026-12-25 echo next\n",
       start + executing(resets_and_dies) + executing("echo next") + "next\n" +
           usage(command_failed),
       4,
       signalled(1, resets_and_dies, "SIGINT")},
  };
  for (const auto &c : cases) {
    run_options opt;
    const std::string file = dir.write("commands.txt", c.file);
    opt.args = c.settings;
    opt.args.insert(opt.args.end(), {"--", KORVIDEL_BINARY, file});
    const run_result r = run_program(KORVIDEL_START_AS, opt);
    expect_run(r, c.expected, c.status, 0, with_path(c.err, file), c.name);
  }
}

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
  opt.args = {"-c", "ulimit -c unlimited && exec \"$0\" \"$1\"", KORVIDEL_BINARY, file};
  const run_result r = run_program("/bin/sh", opt);
  EXPECT_EQ(escaped(r.out), escaped(start + executing("ulimit -c 0; kill -QUIT $$")));
  EXPECT_EQ(r.signal, SIGQUIT);
  EXPECT_FALSE(r.core_dumped);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"commands.txt"});
  EXPECT_EQ(r.err, with_path(signalled(1, "ulimit -c 0; kill -QUIT $$", "SIGQUIT"), file));
}

// Today's date decides what runs. Where the clock shows no date that the system can name, no
// command runs; the last years it can name keep their last four digits.
TEST(Korvidel, RunsNothingOnADateItCannotTell) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt",
                                     "????-??-?? echo every day\n3648-01-01 echo 2147483648\n"
                                     "5547-12-31 echo 2147485547\n");
  struct {
    const char *name;
    std::string faketime;
    std::string expected;
    int status;
    std::string err;
  } const cases[] = {
      {"a clock past the last year that the system's dates hold", "+67768036191676800s",
       banner + usage(command_failed), 4,
       "korvidel: cannot tell today's local date: Value too large for defined data type; no "
       "command was run\n"},
      {"the first year past the largest int", "@67767976233576000",
       banner + current("3648-01-01") + executing("echo every day") + "every day\n" +
           executing("echo 2147483648") + "2147483648\n" + closing,
       0, ""},
      {"the last year the system's dates hold", "@67768036191633600",
       banner + current("5547-12-31") + executing("echo every day") + "every day\n" +
           executing("echo 2147485547") + "2147485547\n" + closing,
       0, ""},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = {file};
    opt.faketime = c.faketime;
    const run_result r = run_korvidel(opt);
    expect_run(r, c.expected, c.status, 0, c.err, c.name);
  }
}

// When korvidel's own output is lost, every command still runs, and the run ends with status 4
// and a line that says so.
TEST(Korvidel, NamesItsOwnOutputLost) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string marker = dir.path() + "/ran";
  const std::string file =
      dir.write("commands.txt", "????-??-?? echo one >>" + marker + "\n????-??-?? true\n" +
                                    "????-??-?? echo two >>" + marker + "\n");
  struct {
    const char *name;
    std::string stdout_path;
    bool stdout_closed;
    bool stdout_unread;
    std::string err;
  } const cases[] = {
      {"a full disk", "/dev/full", false, false,
       "korvidel: write error on standard output: No space left on device\n"},
      {"standard output closed", "", true, false,
       "korvidel: write error on standard output: Bad file descriptor\n"},
      // Without SIGPIPE kept off, the first write would end korvidel before its commands.
      {"a pipe that nobody reads", "", false, true,
       "korvidel: write error on standard output: Broken pipe\n"},
  };
  for (const auto &c : cases) {
    std::remove(marker.c_str());
    run_options opt;
    opt.args = {file};
    opt.stdout_path = c.stdout_path;
    opt.stdout_closed = c.stdout_closed;
    opt.stdout_unread = c.stdout_unread;
    opt.real_clock = true;
    const run_result r = run_korvidel(opt);
    std::ifstream ran(marker);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), std::istreambuf_iterator<char>()),
              "one\ntwo\n")
        << c.name;
    EXPECT_EQ(r.status, 4) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// Past the file size limit (ulimit -f, systemd's LimitFSIZE=) korvidel's output is lost like any
// other: SIGXFSZ does not end korvidel, the write error is named once, every command still runs,
// and the run ends with status 4. The commands get SIGXFSZ at its default, as korvidel got it.
TEST(Korvidel, SurvivesTheFileSizeLimit) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  // dash counts the limit in blocks of 512 bytes: korvidel's announcements fill it soon.
  std::string lines;
  std::string expected = start;
  for (int i = 0; i < 12; ++i) {
    lines += "2026-12-25 : " + xs(200) + "\n";
    expected += executing(": " + xs(200));
  }
  const std::string too_big = "ulimit -c 0; exec head -c 4096 /dev/zero >" + dir.path() + "/big";
  const std::string marker = dir.path() + "/ran";
  lines += "2026-12-25 " + too_big + "\n2026-12-25 echo last >>" + marker + "\n";
  expected += executing(too_big) + executing("echo last >>" + marker) + usage(command_failed);
  const std::string file = dir.write("commands.txt", lines);
  const std::string out = dir.write("out.txt", "");

  run_options opt;
  opt.stdout_path = out;
  opt.args = {"-c", "ulimit -f 2 && exec \"$0\" \"$1\"", KORVIDEL_BINARY, file};
  const run_result r = run_program("/bin/sh", opt);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.core_dumped);
  EXPECT_EQ(r.err, "korvidel: write error on standard output: File too large\n" +
                       with_path(signalled(13, too_big, "SIGXFSZ"), file));
  std::ifstream ran(marker);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ran), std::istreambuf_iterator<char>()),
            "last\n");
  std::ifstream written(out, std::ios::binary);
  const std::string kept{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
  EXPECT_EQ(kept.size(), 1024U);
  EXPECT_EQ(escaped(kept), escaped(expected.substr(0, kept.size())));
}

// A command that ends by a signal is named by the signal's name as kill -l gives it, the
// real-time ones too. (Only the two signals that glibc keeps for itself have none, and no
// command started here can die of them: posix_spawn leaves them ignored in the test's child.)
TEST(Korvidel, NamesEverySignal) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const struct {
    int signal;
    const char *name;
  } cases[] = {
      {SIGHUP, "SIGHUP"},
      {SIGSTKFLT, "SIGSTKFLT"},
      {SIGIO, "SIGIO"},
      {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"},
      {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 3, "SIGRTMIN+3"},
      {SIGRTMIN + 15, "SIGRTMIN+15"},
      {SIGRTMIN + 16, "SIGRTMAX-14"},
      {SIGRTMAX - 2, "SIGRTMAX-2"},
      {SIGRTMAX, "SIGRTMAX"},
  };
  std::string lines;
  std::string expected;
  std::string err;
  int line = 0;
  for (const auto &c : cases) {
    // The interpreter must die of it itself, and SIGSYS would leave a core file.
    const std::string command = "ulimit -c 0; kill -" + std::to_string(c.signal) + " $$";
    lines += "2026-12-25 " + command + "\n";
    expected += executing(command);
    err += signalled(++line, command, c.name);
  }
  const std::string file = dir.write("commands.txt", lines);
  run_options opt;
  opt.args = {file};
  const run_result r = run_korvidel(opt);
  expect_run(r, start + expected + usage(command_failed), 4, 0, with_path(err, file),
             "every signal");
}

// A command text that begins with "-" or "+" is a command like any other, never the
// interpreter's options.
TEST(Korvidel, TakesNoCommandTextForOptions) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file =
      dir.write("commands.txt",
                "2026-12-25 +x; echo plus\n2026-12-25 -x; echo minus\n2026-12-25 --\n"
                "2026-12-25 -c 'echo not this'; echo dash c\n");
  run_options opt;
  opt.args = {file};
  const run_result r = run_korvidel(opt);
  expect_run(r,
             start + executing("+x; echo plus") + "plus\n" + executing("-x; echo minus") +
                 "minus\n" + executing("--") + executing("-c 'echo not this'; echo dash c") +
                 "dash c\n" + usage(command_failed),
             4, 0,
             with_path("sh: 1: +x: not found\nsh: 1: -x: not found\nsh: 1: --: not found\n" +
                           exited(3, "--", 127) + "sh: 1: -c: not found\n",
                       file),
             "options");
}

// A signal sent to korvidel alone while a command runs is passed on to the command's
// interpreter; korvidel waits for it, names the signal and the command in one line, runs no
// further line and ends by that signal. Sent to the whole process group, as by a terminal, by
// systemd or by timeout, it ends the same way. A signal that korvidel's caller ignores or
// blocks is left as it was.
TEST(Korvidel, StopsWhenItIsSignalledItself) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string next = "\n2026-12-25 echo next\n";
  const auto stopped = [](const std::string &command, const std::string &name) {
    return "korvidel: " + path_mark + ":1: stopped by " + name + " while '" + command +
           "' was running; no further line was run\n";
  };
  // Whichever of the interpreter and the sleep it becomes gets the signal passed on; neither
  // ends otherwise before the test's timeout.
  const auto to_korvidel = [](const std::string &signal) {
    return "kill -" + signal + " $PPID; exec sleep 30";
  };
  // The interpreter lives on after the signal is passed on, and runs its trap once its
  // foreground child, which the signal did not reach, has ended.
  const std::string trapped =
      "trap 'echo passed on; exit 0' TERM; kill -TERM $PPID; while :; do sleep 0.1; done";
  struct stop_case {
    std::string name;
    std::vector<std::string> settings;
    std::string command;
    std::string out;
    int status;
    int signal;
    std::string err;
  };
  std::vector<stop_case> cases = {
      {"sigterm to the whole process group",
       {},
       "kill -TERM 0; exec sleep 30",
       "",
       -1,
       SIGTERM,
       stopped("kill -TERM 0; exec sleep 30", "SIGTERM")},
      {"a command that traps the signal passed on",
       {},
       trapped,
       "passed on\n",
       -1,
       SIGTERM,
       stopped(trapped, "SIGTERM")},
      {"sighup ignored, as by nohup",
       {"--ignore", "HUP"},
       "kill -HUP $PPID; echo survived",
       "survived\n" + executing("echo next") + "next\n" + closing,
       0,
       0,
       ""},
      {"sigterm blocked",
       {"--block", "TERM"},
       "kill -TERM $PPID; echo survived",
       "survived\n" + executing("echo next") + "next\n" + closing,
       0,
       0,
       ""},
  };
  const struct {
    const char *name;
    int number;
  } requests[] = {
      {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"ALRM", SIGALRM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
  for (const auto &request : requests) {
    const std::string command = to_korvidel(request.name);
    const std::string name = "SIG" + std::string(request.name);
    cases.push_back({name, {}, command, "", -1, request.number, stopped(command, name)});
  }
  for (const auto &c : cases) {
    const std::string file = dir.write("commands.txt", "2026-12-25 " + c.command + next);
    run_options opt;
    opt.args = c.settings;
    opt.args.insert(opt.args.end(), {"--", KORVIDEL_BINARY, file});
    opt.timeout = std::chrono::seconds(20);
    const run_result r = run_program(KORVIDEL_START_AS, opt);
    expect_run(r, start + executing(c.command) + c.out, c.status, c.signal, with_path(c.err, file),
               c.name.c_str());
    EXPECT_FALSE(r.core_dumped) << c.name;
  }
}

// Between commands such a signal ends korvidel at once, by the same signal, as it did before it
// passed any on: here while it waits for the next line of its command file.
TEST(Korvidel, EndsAtOnceWhenSignalledBetweenCommands) {
  const std::string later = "(sleep 0.2; kill -USR1 $PPID) >/dev/null 2>&1 &";
  run_options opt;
  opt.args = {"/dev/stdin"};
  opt.input = "2026-12-25 " + later + "\n";
  opt.keep_input_open = true;
  opt.timeout = std::chrono::seconds(20);
  const run_result r = run_korvidel(opt);
  expect_run(r, start + executing(later), -1, SIGUSR1, "", "between commands");
  EXPECT_FALSE(r.core_dumped);
}

// A command must not read away the lines of its own command file: when the file is the pipe
// that is also korvidel's standard input, commands read /dev/null instead. A regular file given
// as /dev/stdin has an offset of its own, and another pipe is the commands' to read.
TEST(Korvidel, KeepsTheCommandFileFromItsCommands) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  {
    run_options opt;
    opt.args = {"/dev/stdin"};
    opt.input = "2026-12-25 readlink /proc/self/fd/0; cat\n2026-12-25 head -c 1; echo last\n";
    const run_result r = run_korvidel(opt);
    expect_run(r,
               start + executing("readlink /proc/self/fd/0; cat") + "/dev/null\n" +
                   executing("head -c 1; echo last") + "last\n" + closing,
               0, 0, "", "the pipe of standard input");
  }
  {
    const std::string file =
        dir.write("commands.txt", "2026-12-25 readlink /proc/self/fd/0; head -c 10; echo\n");
    run_options opt;
    opt.args = {"-c", "exec \"$0\" /dev/stdin <\"$1\"", KORVIDEL_BINARY, file};
    const run_result r = run_program("/bin/sh", opt);
    expect_run(r,
               start + executing("readlink /proc/self/fd/0; head -c 10; echo") + file + "\n" +
                   "2026-12-25\n" + closing,
               0, 0, "", "a regular file as standard input");
  }
  {
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run_options opt;
    opt.input = "from standard input\n";
    opt.args = {"-c", "echo '2026-12-25 cat' >\"$1\" & exec \"$0\" \"$1\"", KORVIDEL_BINARY, fifo};
    const run_result r = run_program("/bin/sh", opt);
    expect_run(r, start + executing("cat") + "from standard input\n" + closing, 0, 0, "",
               "a fifo beside another standard input");
  }
}
