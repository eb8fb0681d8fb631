// Runs the built korvidel on small command files at a fixed instant and compares its whole
// standard output and its exit status.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "command_file_cases.h"
#include "e2e_support.h"

using namespace e2e;

TEST(Korvidel, RunsCommandFiles) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const e2e_case &c : file_cases()) {
    run_options opt;
    opt.args = {dir.write("commands.txt", c.file)};
    opt.instant = c.instant;
    opt.tz = c.tz;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.signal, c.signal) << c.name;
    if (!c.stderr_expected) {
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

TEST(Korvidel, ArgumentsAndFilesItCannotUse) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo no\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string expected;
    int status;
  } const cases[] = {
      {"no argument", {}, banner + usage(""), 1},
      {"two arguments", {file, file}, banner + usage(""), 1},
      {"a file that does not exist", {dir.path() + "/missing.txt"}, banner + usage(open_failed), 2},
      {"a directory", {dir.path()}, banner + usage(open_failed), 2},
      {"a file that fails at its first read", {"/proc/self/mem"}, start + usage(read_failed), 5},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = c.args;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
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
}
