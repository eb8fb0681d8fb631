// Runs the built korvidel-catchup at a fixed instant (2026-12-25 noon UTC) on small state and
// command files, and compares its whole output, its exit status and the state it leaves.

#include "e2e.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/span.h"

using namespace e2e;

namespace {

const std::string banner = "\n\nKORVIDEL-CATCHUP Version " KORVIDEL_VERSION
                           " - Copyright (C) The KORVIDEL developers\n\nCurrent Date: 2026-12-25\n";
const std::string normal_end = "\n\nNormal termination.  Thank-you for using KORVIDEL.\n";

std::optional<std::string> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

run_result run_catchup(run_options opt) { return run_program(KORVIDEL_CATCHUP_BINARY, opt); }

// The names in `dir`, sorted, so that a file left behind or made where it should not be shows.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a run leaves in the state's directory: the command file, the state and its lock.
const std::vector<std::string> state_names = {"commands.txt", "last", "last.lock"};

// Lines due on single days, on several, every day, and never in the span, with a comment and
// an empty command among them.
const std::string mixed_file =
    "2026-12-25 echo christmas\n"
    "2026-12-24 echo eve\n"
    "????-??-?? echo daily\n"
    "; a comment\n"
    "2026-12-2? \n"
    "2026-12-2? echo twenties\n"
    "2026-12-26 echo tomorrow\n"
    "2026-11-?? echo november\n";

}  // namespace

TEST(Catchup, SpansFromTheStateFile) {
  struct {
    const char *name;
    std::optional<std::string> state;  // none: no state file
    std::vector<std::string> options;
    std::string out;
    std::string err;
    std::string state_after = "2026-12-25\n";
  } const cases[] = {
      {"no state file: today only",
       std::nullopt,
       {},
       banner + "\nNo earlier run recorded: today only.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
      {"yesterday's run: today only",
       "2026-12-24\n",
       {},
       banner + "\nLast run: 2026-12-24; catching up 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
      {"three days missed: each line once, late lines too",
       "2026-12-21",
       {},
       banner + "\nLast run: 2026-12-21; catching up on 4 days, 2026-12-22 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n"
           "\nExecuting 'echo daily' (due on 4 days, 2026-12-22 to 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due on 4 days, 2026-12-22 to 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
      {"a missed month beyond the cap is named",
       "2026-10-30\n",
       {},
       banner + "\nLast run: 2026-10-30; catching up on 31 days, 2026-11-25 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n"
           "\nExecuting 'echo daily' (due on 31 days, 2026-11-25 to 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due on 6 days, 2026-12-20 to 2026-12-25)\n\ntwenties\n"
           "\nExecuting 'echo november' (due on 6 days, 2026-11-25 to 2026-11-30)\n\nnovember\n" +
           normal_end,
       "korvidel-catchup: the cap of 31 days leaves out 25 days, 2026-10-31 to 2026-11-24: a "
       "line due only then was not run\n"},
      {"--days 1 leaves the eve's line alone",
       "2026-12-20\n",
       {"--days", "1"},
       banner + "\nLast run: 2026-12-20; catching up 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       "korvidel-catchup: the cap of 1 day leaves out 4 days, 2026-12-21 to 2026-12-24: a line "
       "due only then was not run\n"},
      {"the clock went back: today only, and said",
       "2027-01-03\n",
       {},
       banner + "\nLast run: 2027-01-03, after today: today only.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       "korvidel-catchup: the last run recorded in '@STATE@', 2027-01-03, is after today, "
       "2026-12-25: the clock went back; today's lines run, and the state keeps its date\n",
       "2027-01-03\n"},
      {"the day after: once a day due, with no gap between the days named",
       "2026-12-23\n",
       {"--days=5"},
       banner + "\nLast run: 2026-12-23; catching up on 2 days, 2026-12-24 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n"
           "\nExecuting 'echo daily' (due on 2 days, 2026-12-24 to 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due on 2 days, 2026-12-24 to 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.path() + "/last";
    if (c.state) dir.write("last", *c.state);
    const std::string file = dir.write("commands.txt", mixed_file);
    run_options opt;
    opt.args = c.options;
    opt.args.push_back(state);
    opt.args.push_back(file);
    std::string err = c.err;
    if (const auto at = err.find("@STATE@"); at != std::string::npos) err.replace(at, 7, state);
    expect_run(run_catchup(opt), c.out, 0, 0, err, c.name);
    EXPECT_EQ(read_file(state), c.state_after) << c.name;
    EXPECT_EQ(names_in(dir.path()), state_names) << c.name << ": a file beside the state";
  }
}

TEST(Catchup, AlreadyRanTodayRunsNothingAndKeepsTheState) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-25");
  const std::string log = dir.path() + "/log";
  const std::string file = dir.write("commands.txt", "????-??-?? echo ran >>" + log + "\n");
  run_options opt;
  opt.args = {state, file};
  expect_run(run_catchup(opt), banner + "\nAlready ran today.\n", 0, 0, "", "already ran");
  EXPECT_FALSE(read_file(log));
  // Left byte for byte: no line feed added.
  EXPECT_EQ(read_file(state), "2026-12-25");
}

TEST(Catchup, StateFilesItCannotUseRunNothing) {
  struct {
    const char *name;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"not a date", "yesterday\n"},
      {"no such day", "2026-02-30\n"},
      {"a pattern", "2026-12-2?\n"},
      {"two line feeds", "2026-12-20\n\n"},
      {"a carriage return", "2026-12-20\r\n"},
      {"a second line", "2026-12-20\n2026-12-21\n"},
      {"leading space", " 2026-12-20"},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.write("last", c.bytes);
    const std::string log = dir.path() + "/log";
    const std::string file = dir.write("commands.txt", "????-??-?? echo ran >>" + log + "\n");
    run_options opt;
    opt.args = {state, file};
    expect_run(run_catchup(opt), banner.substr(0, banner.find("\nCurrent")), 6, 0,
               "korvidel-catchup: the state file '" + state +
                   "' holds no date YYYY-MM-DD; nothing was run and the file was left as it is\n",
               c.name);
    EXPECT_FALSE(read_file(log)) << c.name;
    EXPECT_EQ(read_file(state), c.bytes) << c.name;
  }
  // A state file that cannot be read at all: a directory.
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.path() + "/last";
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  const std::string file = dir.write("commands.txt", "????-??-?? echo ran\n");
  run_options opt;
  opt.args = {state, file};
  expect_run(run_catchup(opt), banner.substr(0, banner.find("\nCurrent")), 6, 0,
             "korvidel-catchup: cannot read the state file '" + state +
                 "': Is a directory; nothing was run\n",
             "a directory");
}

TEST(Catchup, FailedAndRefusedLinesRanSoTheStateMovesOn) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-23\n");
  const std::string cut(300, 'x');
  const std::string file = dir.write("commands.txt", "2026-12-24 exit 3\n2026-12-2? \n2026-12-24 " +
                                                         cut + "\n2026-12-25 echo after\n");
  run_options opt;
  opt.args = {state, file};
  // What one read holds behind the date field and its space.
  const std::string shown_cut(244, 'x');
  expect_run(run_catchup(opt),
             banner + "\nLast run: 2026-12-23; catching up on 2 days, 2026-12-24 to 2026-12-25.\n" +
                 "\nExecuting 'exit 3' (due 2026-12-24)\n\n"
                 "\nExecuting '" +
                 shown_cut +
                 "' (due 2026-12-24)\n\n"
                 "\nExecuting 'echo after' (due 2026-12-25)\n\nafter\n",
             4, 0,
             "korvidel-catchup: " + file + ":1: 'exit 3' exited with status 3\nkorvidel-catchup: " +
                 file + ":3: the line is longer than 255 characters, so its command '" + shown_cut +
                 "' was not run\n",
             "failed and refused");
  EXPECT_EQ(read_file(state), "2026-12-25\n");
}

TEST(Catchup, ArgumentsAndFilesItCannotUse) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo no\n");
  const std::string state = dir.path() + "/last";
  const std::string missing_dir_state = dir.path() + "/no/such/dir/last";
  struct {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } const cases[] = {
      {"no argument",
       {},
       1,
       "korvidel-catchup: expected two arguments, the state file and the command file\n"
       "Try 'korvidel-catchup --help'.\n"},
      {"one argument", {state}, 1, "korvidel-catchup: expected two arguments"},
      {"three arguments", {state, file, file}, 1, "korvidel-catchup: expected two arguments"},
      {"--days 0",
       {"--days", "0", state, file},
       1,
       "korvidel-catchup: --days needs a count from 1 to 3660, not '0'\n"
       "Try 'korvidel-catchup --help'.\n"},
      {"--days without a number", {"--days"}, 1, "korvidel-catchup: --days needs a value\n"},
      {"--days 12x", {"--days=12x", state, file}, 1, "korvidel-catchup: --days needs a count"},
      {"--days given twice",
       {"--days", "5", "--days=6", state, file},
       1,
       "korvidel-catchup: --days is given twice\nTry 'korvidel-catchup --help'.\n"},
      {"an unknown option", {"-x", state, file}, 1, "korvidel-catchup: unknown option '-x'\n"},
      {"an abbreviation", {"--day", "5", state, file}, 1, "korvidel-catchup: unknown option"},
      {"a value for --help", {"--help=1"}, 1, "korvidel-catchup: --help takes no value\n"},
      {"an option after --", {"--", "--days", state, file}, 1, "korvidel-catchup: expected two"},
      {"a command file that is missing",
       {state, dir.path() + "/missing.txt"},
       2,
       "korvidel-catchup: " + dir.path() + "/missing.txt: No such file or directory\n"},
      {"a state file in no directory",
       {missing_dir_state, file},
       8,
       "korvidel-catchup: cannot lock '" + missing_dir_state +
           ".lock': No such file or directory; nothing was run\n"},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = c.args;
    const run_result r = run_catchup(opt);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.name;
    EXPECT_EQ(r.out.find("Executing"), std::string::npos) << c.name;
  }
  EXPECT_FALSE(read_file(state)) << "a run that ran nothing wrote a state";
}

// --help and --version answer on standard output, whatever else is on the line, once it reads
// well; the usage text names the caps the program works by.
TEST(Catchup, HelpAndVersion) {
  run_options opt;
  opt.args = {"only-one-operand", "--help"};
  const run_result help = run_catchup(opt);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: korvidel-catchup "));
  EXPECT_NE(help.out.find("\n  --days N   catch up at most the last N days (1 to 3660, default "
                          "31)\n"),
            std::string::npos)
      << help.out;
  opt.args = {"--version"};
  expect_run(run_catchup(opt), "korvidel-catchup " KORVIDEL_VERSION "\n", 0, 0, "", "version");
}

// The caps have one home, core/span.h: the usage text, the manual page and the zsh completion
// name them as the program has them.
TEST(Catchup, TheCapsAreNamedAsTheProgramHasThem) {
  const std::string most = std::to_string(korvidel::max_span_cap);
  const std::string usual = std::to_string(korvidel::default_span_cap);
  run_options opt;
  opt.args = {"--help"};
  EXPECT_NE(run_catchup(opt).out.find("(1 to " + most + ", default " + usual + ")"),
            std::string::npos);
  const std::string source = KORVIDEL_SOURCE_DIR;
  const std::optional<std::string> page = read_file(source + "/man/korvidel-catchup.1");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find(".Pq Fl \\-days , No default " + usual + " :"), std::string::npos);
  EXPECT_NE(page->find("days, 1 to " + most + "."), std::string::npos);
  const std::optional<std::string> zsh = read_file(source + "/packaging/zsh/_korvidel-catchup");
  ASSERT_TRUE(zsh);
  EXPECT_NE(zsh->find("number of days (1 to " + most + ")"), std::string::npos);
}

// Each step of saving the state that fails is named with its reason and ends with status 8;
// the old state stays, and no temporary file is left.
TEST(Catchup, AStateThatCannotBeSavedIsNamedAndLeftAsItWas) {
  struct {
    const char *name;
    std::string fault;
    std::string reason;
  } const cases[] = {
      {"a write that writes nothing", "KORVIDEL_FAULT_WRITE_ZERO=1",
       ": the system wrote no byte of the new state"},
      {"a failing flush of the file", "KORVIDEL_FAULT_FSYNC=file",
       ": flushing the new state to the disk: Input/output error"},
      {"a failing rename", "KORVIDEL_FAULT_RENAME=1",
       ": renaming the new state over it: Input/output error"},
      {"a failing flush of the directory", "KORVIDEL_FAULT_FSYNC=dir",
       ": flushing its directory to the disk: Input/output error"},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.write("last", "2026-12-23\n");
    const std::string file = dir.write("commands.txt", "2026-12-24 echo eve\n");
    run_options opt;
    opt.args = {state, file};
    opt.preload = {KORVIDEL_FAULT_LIB};
    opt.extra_env = {c.fault};
    expect_run(run_catchup(opt),
               banner +
                   "\nLast run: 2026-12-23; catching up on 2 days, 2026-12-24 to 2026-12-25.\n" +
                   "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n",
               8, 0,
               "korvidel-catchup: cannot save the state file '" + state + "'" + c.reason +
                   "; the lines that ran will run again next time\n",
               c.name);
    EXPECT_EQ(read_file(state), "2026-12-23\n") << c.name;
    EXPECT_EQ(names_in(dir.path()), state_names) << c.name;
  }
}

// Several runs started together on one state file: exactly one runs the lines, each once; the
// others end at once with status 7 and run nothing.
TEST(Catchup, RunsStartedTogetherRunEachLineOnce) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-20\n");
  const std::string log = dir.path() + "/log";
  // The first line stays long enough for every other run to find the lock taken.
  const std::string file =
      dir.write("commands.txt",
                "2026-12-2? echo first >>" + log + "; sleep 2\n" +
                    // The commands get no descriptor of the lock.
                    "????-??-?? if ls -l /proc/$$/fd | grep -q 'last.lock'; then echo leaked >>" +
                    log + "; fi\n" + "????-??-?? echo daily >>" + log + "\n");
  constexpr int runs = 6;
  std::vector<run_result> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    threads.emplace_back([&, i] {
      run_options opt;
      opt.args = {state, file};
      results[static_cast<std::size_t>(i)] = run_catchup(opt);
    });
  }
  for (std::thread &t : threads) t.join();
  int ran = 0;
  for (const run_result &r : results) {
    if (r.status == 0) {
      ++ran;
      continue;
    }
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.err, "korvidel-catchup: another run holds the lock '" + state +
                         ".lock'; nothing was run\n");
    EXPECT_EQ(r.out.find("Executing"), std::string::npos);
  }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(read_file(log), "first\ndaily\n");
  EXPECT_EQ(read_file(state), "2026-12-25\n");

  // And once the first has ended, the next run of the day finds nothing to do.
  run_options opt;
  opt.args = {state, file};
  expect_run(run_catchup(opt), banner + "\nAlready ran today.\n", 0, 0, "", "after them");
  EXPECT_EQ(read_file(log), "first\ndaily\n");
}

// A run killed midway saves no state: the lines that ran before the kill run again next time
// (at least once, not exactly once), the line it died in too, and none is skipped.
TEST(Catchup, ARunKilledMidwayRunsItsLinesAgainNextTime) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-22\n");
  const std::string log = dir.path() + "/log";
  const std::string mark = dir.path() + "/killed";
  const std::string file = dir.write(
      "commands.txt", "2026-12-23 echo one >>" + log + "\n" + "????-??-?? echo two >>" + log +
                          "; [ -e " + mark + " ] || { touch " + mark + "; kill -KILL $PPID; }\n" +
                          "2026-12-25 echo three >>" + log + "\n");
  run_options opt;
  opt.args = {state, file};
  const run_result killed = run_catchup(opt);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(read_file(log), "one\ntwo\n");
  EXPECT_EQ(read_file(state), "2026-12-22\n") << "the killed run saved a state";

  const run_result again = run_catchup(opt);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(log), "one\ntwo\none\ntwo\nthree\n");
  EXPECT_EQ(read_file(state), "2026-12-25\n");
}

TEST(Catchup, RunsNothingOnADateItCannotTell) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-22\n");
  const std::string file = dir.write("commands.txt", "????-??-?? echo every day\n");
  run_options opt;
  opt.args = {state, file};
  opt.faketime = "+67768036191676800s";
  const run_result r = run_catchup(opt);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "korvidel-catchup: cannot tell today's local date: Value too large for defined data "
            "type; no command was run\n");
  EXPECT_EQ(r.out.find("Executing"), std::string::npos);
  EXPECT_EQ(read_file(state), "2026-12-22\n");
}

TEST(Catchup, AnInterruptedCommandStopsTheRunAndSavesNothing) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-22\n");
  const std::string file =
      dir.write("commands.txt", "????-??-?? kill -INT $$\n2026-12-25 echo not reached\n");
  run_options opt;
  opt.args = {state, file};
  const run_result r = run_catchup(opt);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.out.find("not reached"), std::string::npos);
  EXPECT_EQ(read_file(state), "2026-12-22\n");
}

namespace {

// What each program announces, as "DUE: COMMAND" in order: korvidel-catchup's
// "Executing 'COMMAND' (due DUE)" and korvidel-check's "  line N, due DUE: COMMAND".
std::vector<std::string> catchup_announced(const std::string &out) {
  std::vector<std::string> found;
  const std::string start = "\nExecuting '";
  for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
    const std::size_t end = out.find('\n', at + 1);
    const std::string line = out.substr(at + start.size(), end - at - start.size());
    const std::size_t due = line.rfind("' (due ");
    found.push_back(line.substr(due + 7, line.size() - due - 8) + ": " + line.substr(0, due));
  }
  return found;
}

std::vector<std::string> check_announced(const std::string &out) {
  std::vector<std::string> found;
  const std::string start = "\n  line ";
  for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1)) {
    const std::size_t end = out.find('\n', at + 1);
    std::string line = out.substr(at + start.size(), end - at - start.size());
    line = line.substr(line.find(", due ") + 6);
    if (const auto refused = line.find(", refused (line too long)"); refused != std::string::npos)
      line.erase(refused, 25);
    found.push_back(line);
  }
  return found;
}

// A random date pattern near the test's instant, where the spans lie: whole dates, wildcards
// in any place, separators of either kind.
std::string random_pattern(std::mt19937 &random) {
  const auto pick = [&](std::initializer_list<const char *> choices) {
    std::uniform_int_distribution<std::size_t> d(0, choices.size() - 1);
    return std::string(*(choices.begin() + d(random)));
  };
  return pick({"2026", "????", "202?", "2027", "2025", "20?6"}) + pick({"-", "-", "?"}) +
         pick({"12", "11", "??", "1?", "?2", "01", "10", "02"}) + pick({"-", "-", "?"}) +
         pick({"??", "25", "24", "2?", "?1", "0?", "3?", "1?", "30", "31", "29", "?5", "01"});
}

}  // namespace

// korvidel-check --since previews exactly what korvidel-catchup then runs: the same lines, due
// on the same days, over random files, state dates and caps.
TEST(Catchup, CheckSincePreviewsTheSameLinesAndDays) {
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> back(-3, 75);
  std::uniform_int_distribution<int> cap_pick(0, 3);
  const int caps[] = {1, 3, 31, 60};
  // The comparison is worth something only where lines were due.
  std::size_t announced_in_december = 0;
  std::size_t announced_in_january = 0;
  for (int round = 0; round < 40; ++round) {
    std::string file_text;
    for (int n = 0; n < 25; ++n) {
      const int k = kind(random);
      if (k == 0) {
        file_text += "; a comment\n";
      } else if (k == 1) {
        file_text += random_pattern(random) + "\n";  // an empty command
      } else if (k == 2) {
        file_text += random_pattern(random) + " " + std::string(260, 'y') + "\n";
      } else {
        file_text += random_pattern(random) + " : " + std::to_string(n) + "\n";
      }
    }
    // The state date, `days_back` days before today (after it when negative).
    const int days_back = back(random);
    const int cap = caps[cap_pick(random)];
    // Every other round runs on 2027-01-10, so that spans cross the year and share no month.
    const bool january = round % 2 == 1;
    const long instant = january ? christmas_noon_utc + 16L * 86400 : christmas_noon_utc;
    std::tm date{};
    date.tm_year = (january ? 2027 : 2026) - 1900;
    date.tm_mon = january ? 0 : 11;
    date.tm_mday = (january ? 10 : 25) - days_back;
    date.tm_hour = 12;
    (void)timegm(&date);
    char state_date[16];
    (void)std::strftime(state_date, sizeof state_date, "%Y-%m-%d", &date);
    const std::string name = "round " + std::to_string(round) + ", since " + state_date +
                             ", --days " + std::to_string(cap) + ":\n" + file_text;

    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.write("last", std::string(state_date) + "\n");
    const std::string file = dir.write("commands.txt", file_text);
    run_options check;
    check.args = {"--since", state_date, "--days", std::to_string(cap), file};
    check.instant = instant;
    const run_result preview = run_program(KORVIDEL_CHECK_BINARY, check);
    ASSERT_EQ(preview.status, 0) << preview.err << name;
    run_options run;
    run.args = {"--days", std::to_string(cap), state, file};
    run.instant = instant;
    const run_result ran = run_catchup(run);
    ASSERT_TRUE(ran.status == 0 || ran.status == 4) << ran.err << name;
    const std::vector<std::string> announced = catchup_announced(ran.out);
    EXPECT_EQ(check_announced(preview.out), announced) << name;
    (january ? announced_in_january : announced_in_december) += announced.size();
    EXPECT_EQ(preview.out.find("already ran today") != std::string::npos,
              ran.out.find("Already ran today.") != std::string::npos)
        << name;
  }
  EXPECT_GT(announced_in_december, 0U);
  EXPECT_GT(announced_in_january, 0U);
}

// korvidel's rule for a command file that changes while it is read: no further line runs, and
// status 5. The run did not reach the file's end, so it saves no state: its lines run again.
TEST(Catchup, ACommandFileChangedWhileItIsReadSavesNothing) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-23\n");
  const std::string path = dir.path() + "/commands.txt";
  // Longer than the reader's first read of 64 KiB, so that a part is still unread.
  std::string comments;
  for (int i = 0; i < 1200; ++i) comments += "; " + std::string(60, 'c') + "\n";
  const std::string file = dir.write(
      "commands.txt", "2026-12-24 echo x >>" + path + "\n" + comments + "????-??-?? echo after\n");
  run_options opt;
  opt.args = {state, file};
  expect_run(run_catchup(opt),
             banner + "\nLast run: 2026-12-23; catching up on 2 days, 2026-12-24 to 2026-12-25.\n" +
                 "\nExecuting 'echo x >>" + path + "' (due 2026-12-24)\n\n",
             5, 0,
             "korvidel-catchup: " + file + ": changed while it was read; no further line was run\n",
             "changed");
  EXPECT_EQ(read_file(state), "2026-12-23\n");
}

namespace {

std::string real_path_of(const std::string &path) {
  return std::filesystem::canonical(path).string();
}

// A command run as the second user, uid and gid 65534, with no other group.
int as_second_user(const std::string &command) {
  return std::system(
      ("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' 2>/dev/null")
          .c_str());
}

mode_t mode_of(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A run on `state` that must be refused before anything runs: its status and whole error
// output, a command that did not run, and the state's directory left as it was, but for the
// lock file when the refusal comes after the lock (`after_lock`).
void expect_refused(const std::string &state, int status, const std::string &err, const char *name,
                    bool after_lock = false) {
  const std::string dir = std::filesystem::path(state).parent_path().string();
  std::vector<std::string> before = names_in(dir);
  const std::string lock_name = std::filesystem::path(state).filename().string() + ".lock";
  if (after_lock && std::find(before.begin(), before.end(), lock_name) == before.end()) {
    before.push_back(lock_name);
    std::sort(before.begin(), before.end());
  }
  temp_dir files;
  ASSERT_FALSE(files.path().empty());
  const std::string log = files.path() + "/log";
  const std::string file = files.write("commands.txt", "????-??-?? echo ran >>" + log + "\n");
  run_options opt;
  opt.args = {state, file};
  opt.timeout = std::chrono::seconds(20);
  const run_result r = run_catchup(opt);
  EXPECT_EQ(r.status, status) << name;
  EXPECT_EQ(r.err, err) << name;
  EXPECT_FALSE(read_file(log)) << name << ": a command ran";
  EXPECT_EQ(names_in(dir), before) << name << ": a file appeared or went in the state's place";
}

}  // namespace

// The state's directory may be written by the caller alone, sticky or not, since the run makes
// files of fixed names in it; above it, a sticky directory such as /tmp is enough.
TEST(CatchupSafety, RefusesAStateOtherUsersMayChange) {
  struct {
    const char *name;
    std::vector<std::pair<std::string, mode_t>> dirs;  // made in order, under the test's own
    mode_t state_mode;
    std::string refused;  // the reason, with @DIR@ for the test's directory; empty: it runs
  } const cases[] = {
      {"a group-writable directory",
       {{"s", 0775}},
       0644,
       "the directory '@DIR@/s' of the state file can be written to by other users, who could "
       "take the names of its files: keep the state in a directory of your own"},
      {"a sticky directory all may write to",
       {{"s", 01777}},
       0644,
       "the directory '@DIR@/s' of the state file can be written to by other users, who could "
       "take the names of its files: keep the state in a directory of your own"},
      {"a directory above that all may write to",
       {{"shared", 0777}, {"shared/s", 0755}},
       0644,
       "the directory '@DIR@/shared', above the state file, can be written to by other users, "
       "who could put another directory in the place of the state's"},
      {"a state others may write to",
       {{"s", 0755}},
       0664,
       "the state file '@DIR@/s/last' can be changed by other users"},
      {"a sticky directory above", {{"tmp", 01777}, {"tmp/s", 0700}}, 0644, ""},
  };
  for (const auto &c : cases) {
    temp_dir top;
    ASSERT_FALSE(top.path().empty());
    const std::string base = real_path_of(top.path());
    std::string dir;
    for (const auto &[name, mode] : c.dirs) {
      dir = base + "/" + name;
      ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    }
    const std::string state = dir + "/last";
    top.write(state.substr(base.size() + 1), "2026-12-24\n");
    ASSERT_EQ(::chmod(state.c_str(), c.state_mode), 0);
    if (c.refused.empty()) {
      run_options opt;
      opt.args = {state, top.write("commands.txt", "2026-12-25 echo ran\n")};
      const run_result r = run_catchup(opt);
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      EXPECT_EQ(read_file(state), "2026-12-25\n") << c.name;
      continue;
    }
    std::string reason = c.refused;
    for (std::size_t at; (at = reason.find("@DIR@")) != std::string::npos;)
      reason.replace(at, 5, base);
    const bool after_lock = c.refused.starts_with("the state file");
    expect_refused(state, 8, "korvidel-catchup: " + reason + "; nothing was run\n", c.name,
                   after_lock);
    EXPECT_EQ(read_file(state), "2026-12-24\n") << c.name;
  }
}

// What stands under the state's names must be a regular file, never followed through a link
// and never waited on: a FIFO is refused at once.
TEST(CatchupSafety, RefusesWhatIsNoRegularFileOfItsOwn) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.path() + "/last";
  const std::string target = dir.write("target", "2026-12-20\n");

  ASSERT_EQ(::symlink(target.c_str(), state.c_str()), 0);
  expect_refused(state, 6,
                 "korvidel-catchup: the state file '" + state +
                     "' is a symbolic link, which the catch-up does not follow: name its target "
                     "instead; nothing was run\n",
                 "a state that is a link", true);
  EXPECT_EQ(read_file(target), "2026-12-20\n");
  ASSERT_EQ(::unlink(state.c_str()), 0);
  ASSERT_EQ(::symlink((dir.path() + "/nowhere").c_str(), state.c_str()), 0);
  expect_refused(state, 6,
                 "korvidel-catchup: the state file '" + state +
                     "' is a symbolic link, which the catch-up does not follow: name its target "
                     "instead; nothing was run\n",
                 "a dangling link", true);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nowhere"));
  ASSERT_EQ(::unlink(state.c_str()), 0);

  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  expect_refused(
      state, 6,
      "korvidel-catchup: the state file '" + state + "' is not a regular file; nothing was run\n",
      "a FIFO as the state");
  ASSERT_EQ(::unlink(state.c_str()), 0);

  std::filesystem::remove(state + ".lock");
  ASSERT_EQ(::mkfifo((state + ".lock").c_str(), 0600), 0);
  expect_refused(state, 8,
                 "korvidel-catchup: the lock file '" + state +
                     ".lock' is not a regular file; nothing was run\n",
                 "a FIFO as the lock");
  ASSERT_EQ(::unlink((state + ".lock").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), (state + ".lock").c_str()), 0);
  expect_refused(
      state, 8,
      "korvidel-catchup: the lock file '" + state + ".lock' is a symbolic link; nothing was run\n",
      "a link as the lock");
  EXPECT_EQ(read_file(target), "2026-12-20\n");
  ASSERT_EQ(::unlink((state + ".lock").c_str()), 0);

  // The temporary file has a name of its own: what stands under the old fixed one is left be.
  ASSERT_EQ(::mkfifo((state + ".new").c_str(), 0600), 0);
  dir.write("last", "2026-12-23\n");
  run_options opt;
  opt.args = {state, dir.write("commands.txt", "2026-12-24 echo eve\n")};
  opt.timeout = std::chrono::seconds(20);
  const run_result r = run_catchup(opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(state), "2026-12-25\n");
  EXPECT_EQ(mode_of(state + ".new") & 0777, 0600U);
}

// The new state keeps the old one's mode, whatever the umask; the lock is the caller's alone.
TEST(CatchupSafety, TheStateKeepsItsModeAndTheLockIsPrivate) {
  for (const mode_t mode : {0600U, 0640U, 0444U}) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.write("last", "2026-12-23\n");
    ASSERT_EQ(::chmod(state.c_str(), mode), 0);
    // A lock an older version left open to all is made the caller's alone.
    dir.write("last.lock", "");
    ASSERT_EQ(::chmod((state + ".lock").c_str(), 0644), 0);
    run_options opt;
    opt.args = {state, dir.write("commands.txt", "2026-12-24 echo eve\n")};
    const run_result r = run_catchup(opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(state), "2026-12-25\n");
    EXPECT_EQ(mode_of(state), mode);
    EXPECT_EQ(mode_of(state + ".lock"), 0600U);
  }
}

// A clock that goes back runs today's lines, and the state keeps the later date, so that the
// days up to it are not caught up again once the clock is right.
TEST(CatchupSafety, AClockGoneBackNeverMovesTheStateBack) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-30\n");
  const std::string file =
      dir.write("commands.txt", "2026-12-15 echo DEC15\n????-??-?? echo daily\n");
  run_options opt;
  opt.args = {state, file};
  for (const long instant : {christmas_noon_utc - 24L * 86400, 0L + 43200}) {
    opt.instant = instant;
    const run_result back = run_catchup(opt);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("\nExecuting 'echo daily' (due "), std::string::npos) << back.out;
    EXPECT_EQ(back.out.find("DEC15"), std::string::npos);
    EXPECT_NE(back.err.find("the clock went back"), std::string::npos);
    EXPECT_EQ(read_file(state), "2026-12-30\n");
  }
  opt.instant = christmas_noon_utc + 6L * 86400;
  const run_result right = run_catchup(opt);
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_NE(right.out.find("Last run: 2026-12-30; catching up 2026-12-31.\n"), std::string::npos)
      << right.out;
  EXPECT_EQ(right.out.find("DEC15"), std::string::npos);
  EXPECT_EQ(read_file(state), "2026-12-31\n");
}

// A clock before 0001-01-01 or after 9999-12-31 tells no date a state can hold.
TEST(CatchupSafety, AClockOutsideTheYearsItCanWriteRunsNothing) {
  // Noon on 0000-06-01 and on 10000-06-01, as offsets from now.
  const long long year_zero = -62151624000LL + 43200;
  const long long year_ten_thousand = 253418068800LL + 43200;
  for (const long long target : {year_zero, year_ten_thousand}) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.write("last", "2026-12-22\n");
    run_options opt;
    opt.args = {state, dir.write("commands.txt", "????-??-?? echo every day\n")};
    opt.faketime = (target >= std::time(nullptr) ? "+" : "") +
                   std::to_string(target - std::time(nullptr)) + "s";
    const run_result r = run_catchup(opt);
    EXPECT_EQ(r.status, 4) << opt.faketime;
    EXPECT_EQ(r.err,
              "korvidel-catchup: cannot tell today's local date: the clock is outside the years "
              "0001 to 9999; no command was run\n");
    EXPECT_EQ(r.out.find("Executing"), std::string::npos);
    EXPECT_EQ(read_file(state), "2026-12-22\n");
  }
}

// A lock file removed or replaced between its opening and its locking is taken again, under
// the name.
TEST(CatchupSafety, ALockReplacedWhileTakenIsTakenAgain) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-24\n");
  const std::string lock = dir.write("last.lock", "");
  ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(::stat(lock.c_str(), &before), 0);
  run_options opt;
  opt.args = {state, dir.write("commands.txt", "2026-12-25 ls -i " + lock + "\n")};
  opt.preload = {KORVIDEL_FAULT_LIB};
  opt.extra_env = {"KORVIDEL_FAULT_FLOCK_UNLINK=" + lock};
  const run_result r = run_catchup(opt);
  EXPECT_EQ(r.status, 0) << r.err;
  // The command saw the lock file under its name while the run held it.
  EXPECT_EQ(r.out.find("No such file"), std::string::npos);
  EXPECT_NE(r.out.find(lock + "\n"), std::string::npos) << r.out;
  struct stat after {};
  ASSERT_EQ(::stat(lock.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
}

// A command that removes the lock file lets no second run in while its run goes on: the run
// that makes the lock anew finds the directory held.
TEST(CatchupSafety, ALockRemovedByACommandLetsNoSecondRunIn) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-24\n");
  const std::string log = dir.path() + "/log";
  const std::string started = dir.path() + "/started";
  const std::string file =
      dir.write("commands.txt", "2026-12-25 rm " + state + ".lock; echo ran >>" + log + "; touch " +
                                    started + "; sleep 3\n");
  run_result first;
  std::thread run([&] {
    run_options opt;
    opt.args = {state, file};
    first = run_catchup(opt);
  });
  for (int i = 0; i < 200 && !std::filesystem::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run_options opt;
  opt.args = {state, file};
  // The second run makes the lock anew and finds the first holding the directory; the third
  // finds no lock file that the second left for it to take.
  const run_result second = run_catchup(opt);
  const run_result third = run_catchup(opt);
  run.join();
  for (const run_result &r : {second, third}) {
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(r.err, "korvidel-catchup: another run holds the lock '" + state +
                         ".lock'; nothing was run\n");
  }
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(read_file(log), "ran\n");
  EXPECT_EQ(read_file(state), "2026-12-25\n");
}

// --quiet: nothing on standard output unless a line is due, and then all of it; every failure
// still on standard error.
TEST(CatchupQuiet, PrintsOnlyWhenALineIsDue) {
  struct {
    const char *name;
    std::optional<std::string> state;
    std::string file;
    std::string out;
    int status;
    std::string err;
  } const cases[] = {
      {"already ran today", "2026-12-25\n", "????-??-?? echo daily\n", "", 0, ""},
      {"nothing due", "2026-12-24\n", "2026-11-11 echo no\n", "", 0, ""},
      {"a line due", "2026-12-24\n", "2026-11-11 echo no\n2026-12-25 echo yes\n",
       banner + "\nLast run: 2026-12-24; catching up 2026-12-25.\n" +
           "\nExecuting 'echo yes' (due 2026-12-25)\n\nyes\n" + normal_end,
       0, ""},
      {"a failed line", "2026-12-24\n", "2026-12-25 false\n",
       banner + "\nLast run: 2026-12-24; catching up 2026-12-25.\n" +
           "\nExecuting 'false' (due 2026-12-25)\n\n",
       4, "korvidel-catchup: @FILE@:1: 'false' exited with status 1\n"},
      {"a state that holds no date", "soon\n", "????-??-?? echo daily\n", "", 6,
       "korvidel-catchup: the state file '@STATE@' holds no date YYYY-MM-DD; nothing was run and "
       "the file was left as it is\n"},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string state = dir.path() + "/last";
    if (c.state) dir.write("last", *c.state);
    const std::string file = dir.write("commands.txt", c.file);
    run_options opt;
    opt.args = {"--quiet", state, file};
    std::string err = c.err;
    if (const auto at = err.find("@STATE@"); at != std::string::npos) err.replace(at, 7, state);
    if (const auto at = err.find("@FILE@"); at != std::string::npos) err.replace(at, 6, file);
    expect_run(run_catchup(opt), c.out, c.status, 0, err, c.name);
  }
}

// The attacks of a second user on a state that root runs on, as that user (uid 65534).
TEST(CatchupSafety, ASecondUserCanNeitherSteerNorStopARootRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (uid 65534)";
  temp_dir top;
  ASSERT_FALSE(top.path().empty());
  const std::string base = real_path_of(top.path());
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string shadow = top.write("shadow", "precious\n");
  const std::string nologin = base + "/nologin";

  // A directory the second user's group may write to, and one all may: links planted under
  // the state's names are never written through.
  for (const mode_t mode : {02775U, 01777U}) {
    const std::string dir = base + (mode == 02775U ? "/gwg" : "/tmp");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir.c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    const std::string state = top.write(dir.substr(base.size() + 1) + "/last", "2026-12-23\n");
    ASSERT_EQ(as_second_user("ln -s " + shadow + " " + state + ".new && ln -s " + nologin + " " +
                             state + ".lock"),
              0);
    expect_refused(state, 8,
                   "korvidel-catchup: the directory '" + dir +
                       "' of the state file can be written to by other users, who could take "
                       "the names of its files: keep the state in a directory of your own; "
                       "nothing was run\n",
                   "links planted by a second user");
    EXPECT_EQ(read_file(shadow), "precious\n");
    EXPECT_FALSE(std::filesystem::exists(nologin));
    EXPECT_EQ(read_file(state), "2026-12-23\n");
  }

  // Root's own directory: the lock is root's alone, so the second user cannot hold it.
  const std::string s1 = base + "/s1";
  ASSERT_EQ(::mkdir(s1.c_str(), 0755), 0);
  const std::string state = top.write("s1/last", "2026-12-24\n");
  run_options opt;
  opt.args = {state, top.write("commands.txt", "2026-12-25 echo ran\n")};
  EXPECT_EQ(run_catchup(opt).status, 0);
  EXPECT_EQ(mode_of(state + ".lock"), 0600U);
  EXPECT_NE(as_second_user("flock -x -n " + state + ".lock true"), 0);

  // Root on the second user's state: refused, and no file of root's left behind.
  const std::string theirs = base + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const std::string their_state = top.write("theirs/last", "2026-12-24\n");
  ASSERT_EQ(::chown(their_state.c_str(), 65534, 65534), 0);
  expect_refused(their_state, 8,
                 "korvidel-catchup: the directory '" + theirs +
                     "' of the state file belongs to another user, who could replace the "
                     "state: keep it in a directory of your own; nothing was run\n",
                 "root on another user's state");

  // Their files in root's directory are not trusted either.
  const std::string s2 = base + "/s2";
  ASSERT_EQ(::mkdir(s2.c_str(), 0755), 0);
  const std::string lock = top.write("s2/last.lock", "");
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  expect_refused(s2 + "/last", 8,
                 "korvidel-catchup: the lock file '" + lock +
                     "' belongs to another user, who could change it; nothing was run\n",
                 "a lock of another user's");
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  const std::string s2_state = top.write("s2/last", "2026-12-24\n");
  ASSERT_EQ(::chown(s2_state.c_str(), 65534, 65534), 0);
  expect_refused(s2_state, 8,
                 "korvidel-catchup: the state file '" + s2_state +
                     "' belongs to another user, who could change it; nothing was run\n",
                 "a state of another user's", true);
}

// korvidel-check --since heads its preview with the span in the catch-up's own words: with
// today's own date, one that already ran today.
TEST(Catchup, CheckSinceHeadings) {
  struct {
    std::vector<std::string> options;
    std::string out;
  } const cases[] = {
      {{"--since", "2026-12-25"}, "since 2026-12-25: already ran today\n  nothing to execute\n"},
      {{"--since", "2026-12-20", "--days", "1"},
       "since 2026-12-20: catching up 2026-12-25\n"
       "  beyond the cap of 1 day, not run: on 4 days, 2026-12-21 to 2026-12-24\n"
       "  line 1, due 2026-12-25: echo daily\n"},
      {{"--since", "2026-12-23"},
       "since 2026-12-23: catching up on 2 days, 2026-12-24 to 2026-12-25\n"
       "  line 1, due on 2 days, 2026-12-24 to 2026-12-25: echo daily\n"},
  };
  for (const auto &c : cases) {
    temp_dir dir;
    ASSERT_FALSE(dir.path().empty());
    run_options opt;
    opt.args = c.options;
    opt.args.push_back(dir.write("commands.txt", "????-??-?? echo daily\n"));
    expect_run(run_program(KORVIDEL_CHECK_BINARY, opt), c.out, 0, 0, "", c.out.c_str());
  }
}
