#include "core/datekey.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/test_dates.h"

using namespace korvidel;

TEST(NumToStr, PadsCutsAndKeepsTheSignAsACharacter) {
  struct {
    int value;
    int width;
    const char *text;
  } const cases[] = {
      {1989, 4, "1989"},
      {7, 2, "07"},
      {0, 2, "00"},
      {31, 2, "31"},
      {1989, 2, "89"},
      {12345, 4, "2345"},
      {-5, 4, "00-5"},
      {-5, 1, "5"},
      {-12, 3, "-12"},
      {42, 0, ""},
      {INT_MAX, 16, "0000002147483647"},
      {INT_MIN, 16, "00000-2147483648"},
      {INT_MIN, 10, "2147483648"},
      {3, 40, "0000000000000003"},
      {3, -1, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(num_to_str(c.value, c.width).view(), c.text) << c.value << " at width " << c.width;
  }
}

TEST(ParseDatekey, TakesOnlyRealDatesInKeyForm) {
  struct {
    std::string text;
    std::optional<civil_date> parsed;
  } const cases[] = {
      {"2026-12-25", civil_date{2026, 12, 25}},
      {"0000-01-01", civil_date{0, 1, 1}},
      {"9999-12-31", civil_date{9999, 12, 31}},
      {"2024-02-29", civil_date{2024, 2, 29}},
      {"2023-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-00", std::nullopt},
      {"2026/12/25", std::nullopt},
      {"26-12-25", std::nullopt},
      {"2026-12-5", std::nullopt},
      {"2026-12-255", std::nullopt},
      {"2026-1a-25", std::nullopt},
      {"+026-12-25", std::nullopt},
      {"-000-01-01", std::nullopt},
      {"2026-+1-25", std::nullopt},
      {"2026-12- 5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(parse_datekey(c.text), c.parsed) << c.text;
  }
}

class DateKeyInZone : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void use_zone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  const char *env_ = std::getenv("TZ");
  bool saved_ = env_ != nullptr;
  std::string saved_tz_ = env_ != nullptr ? env_ : "";
};

TEST_F(DateKeyInZone, IsTheLocalDateOfTheInstant) {
  struct {
    const char *zone;
    std::time_t instant;
    const char *key;
  } const cases[] = {
      // 2026-12-24 12:00:00 UTC.
      {"UTC0", 1798113600, "2026-12-24"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1798113600, "2026-12-25"},
      {"PST8PDT,M3.2.0,M11.1.0", 1798113600, "2026-12-24"},
      // 1989-03-05 00:30:00 UTC is still the 4th in New York.
      {"UTC0", 605061000, "1989-03-05"},
      {"EST5EDT,M4.1.0,M10.5.0", 605061000, "1989-03-04"},
      // 12345-06-07 00:00:00 UTC: a five-digit year keeps its last four digits.
      {"UTC0", 327416947200, "2345-06-07"},
      // The first day that the broken-down time can hold, in the year -2147481748.
      {"UTC0", -67768040609740800, "1748-01-01"},
  };
  for (const auto &c : cases) {
    use_zone(c.zone);
    const std::optional<civil_date> date = local_date(c.instant);
    ASSERT_TRUE(date) << c.zone << " at " << c.instant;
    const date_key key = datekey(*date);
    EXPECT_EQ(key.view(), c.key) << c.zone << " at " << c.instant;
    EXPECT_EQ(std::string(key.c_str()), c.key);
    EXPECT_EQ(local_date(c.instant), parse_datekey(c.key)) << c.zone << " at " << c.instant;
  }
}
