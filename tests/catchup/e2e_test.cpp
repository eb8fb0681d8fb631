// Runs the built korvidel-catchup at a fixed instant (2026-12-25 noon UTC) on small state and
// command files, and compares its whole output, its exit status and the state it leaves.

#include "e2e.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
       banner + "\nLast run: 2026-12-24; catching up 1 day, 2026-12-25 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
      {"three days missed: each line once, late lines too",
       "2026-12-21",
       {},
       banner + "\nLast run: 2026-12-21; catching up 4 days, 2026-12-22 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n"
           "\nExecuting 'echo daily' (due on 4 days, 2026-12-22 to 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due on 4 days, 2026-12-22 to 2026-12-25)\n\ntwenties\n" +
           normal_end,
       ""},
      {"a missed month beyond the cap is named",
       "2026-10-30\n",
       {},
       banner + "\nLast run: 2026-10-30; catching up 31 days, 2026-11-25 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n"
           "\nExecuting 'echo daily' (due on 31 days, 2026-11-25 to 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due on 6 days, 2026-12-20 to 2026-12-25)\n\ntwenties\n"
           "\nExecuting 'echo november' (due on 6 days, 2026-11-25 to 2026-11-30)\n\nnovember\n" +
           normal_end,
       "korvidel-catchup: 25 days, 2026-10-31 to 2026-11-24, lie beyond the cap of 31 days: a "
       "line due only then was not run\n"},
      {"--days 2 leaves the eve's line alone",
       "2026-12-20\n",
       {"--days", "1"},
       banner + "\nLast run: 2026-12-20; catching up 1 day, 2026-12-25 to 2026-12-25.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       "korvidel-catchup: 4 days, 2026-12-21 to 2026-12-24, lie beyond the cap of 1 days: a "
       "line due only then was not run\n"},
      {"the clock went back: today only, and said",
       "2027-01-03\n",
       {},
       banner + "\nLast run: 2027-01-03, after today: today only.\n" +
           "\nExecuting 'echo christmas' (due 2026-12-25)\n\nchristmas\n"
           "\nExecuting 'echo daily' (due 2026-12-25)\n\ndaily\n"
           "\nExecuting 'echo twenties' (due 2026-12-25)\n\ntwenties\n" +
           normal_end,
       "korvidel-catchup: the last run recorded in '@STATE@', 2027-01-03, is after today, "
       "2026-12-25: the clock went back; today only\n"},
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
    EXPECT_EQ(read_file(state), "2026-12-25\n") << c.name;
    EXPECT_FALSE(read_file(state + ".new")) << c.name << ": the temporary file is left";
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
             banner + "\nLast run: 2026-12-23; catching up 2 days, 2026-12-24 to 2026-12-25.\n" +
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

TEST(Catchup, AStateThatCannotBeSavedIsNamedAndLeftAsItWas) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string state = dir.write("last", "2026-12-23\n");
  // The temporary file's name is taken by a directory.
  ASSERT_EQ(mkdir((state + ".new").c_str(), 0755), 0);
  const std::string file = dir.write("commands.txt", "2026-12-24 echo eve\n");
  run_options opt;
  opt.args = {state, file};
  expect_run(run_catchup(opt),
             banner + "\nLast run: 2026-12-23; catching up 2 days, 2026-12-24 to 2026-12-25.\n" +
                 "\nExecuting 'echo eve' (due 2026-12-24)\n\neve\n",
             8, 0,
             "korvidel-catchup: cannot save the state file '" + state +
                 "': Is a directory; the lines that ran will run again next time\n",
             "not saved");
  EXPECT_EQ(read_file(state), "2026-12-23\n");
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
             banner + "\nLast run: 2026-12-23; catching up 2 days, 2026-12-24 to 2026-12-25.\n" +
                 "\nExecuting 'echo x >>" + path + "' (due 2026-12-24)\n\n",
             5, 0,
             "korvidel-catchup: " + file + ": changed while it was read; no further line was run\n",
             "changed");
  EXPECT_EQ(read_file(state), "2026-12-23\n");
}
