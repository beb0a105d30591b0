/*
 * Checks the text written for core::Timing and for single UTC instants, from the calendar's first
 * printable year to its last and just beyond both ends. Whole timings go through str, repr and
 * fmt. Single instants go through append_utc_date_time, which the two date_time helpers wrap, one
 * for the text and one for the fault. The calendar arithmetic is compared with gmtime_r, and the
 * faults are compared word for word, so a reworded message fails here.
 */
#include "zelkmodel/io/timing_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/io/custom_format.hpp"

namespace zelkmodel::io {
namespace {

using core::TimePoint;
using core::Timing;

constexpr std::int64_t kMayDay = 1'714'564'800;  // 2024-05-01T12:00:00Z

// The sum is a nanosecond count, which in 64 bits reaches only about 292 years either side of
// 1970. Instants further away are built with TimePoint::from_parts instead. A negative nanos steps
// back from the second: at(0, -500'000'000) is 1969-12-31T23:59:59.5Z.
TimePoint at(std::int64_t seconds, std::int64_t nanos = 0) {
  return TimePoint(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

std::string date_time(std::int64_t seconds, std::uint32_t nanos = 0) {
  std::string out;
  append_utc_date_time(out, seconds, nanos);
  return out;
}

// The fault text of writing the instant; the output must stay untouched.
std::string date_time_fault(std::int64_t seconds, std::uint32_t nanos = 0) {
  std::string out = "kept";
  try {
    append_utc_date_time(out, seconds, nanos);
  } catch (const error::InternalFault& e) {
    EXPECT_EQ(out, "kept");
    return e.what();
  }
  // The empty text returned after this matches no expected fault, so the caller's comparison fails
  // as well.
  ADD_FAILURE() << "no fault for " << seconds << " s " << nanos << " ns";
  return {};
}

TEST(TimingText, WholeText) {
  struct Case {
    Timing timing;
    const char* text;
  };
  // Between them the rows pin the fraction and the qpu number. Trailing zeros of the fraction go,
  // so 250'000'000 ns gives .25 and 1 ns gives .000000001, while a whole second has no fraction at
  // all. A missing qpu is None, 2.0 loses its point, and negative zero keeps its sign.
  const Case cases[] = {
      {{at(kMayDay), at(kMayDay + 1, 250'000'000), std::nullopt},
       "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.25Z, qpu=None)"},
      {{at(0), at(kMayDay, 1), 2.0},
       "Timing(start=1970-01-01T00:00:00Z, stop=2024-05-01T12:00:00.000000001Z, qpu=2)"},
      {{at(kMayDay, 100'000'000), at(kMayDay, 123'000'000), 0.125},
       "Timing(start=2024-05-01T12:00:00.1Z, stop=2024-05-01T12:00:00.123Z, qpu=0.125)"},
      {{at(0, -500'000'000), at(-86'400), -0.0},
       "Timing(start=1969-12-31T23:59:59.5Z, stop=1969-12-31T00:00:00Z, qpu=-0)"},
      // Far beyond the years a nanosecond count reaches, up to the calendar's last instant.
      {{TimePoint::from_parts(-62'167'219'200, 0),
        TimePoint::from_parts(253'402'300'799, 999'999'999),
        std::numeric_limits<double>::quiet_NaN()},
       "Timing(start=0000-01-01T00:00:00Z, stop=9999-12-31T23:59:59.999999999Z, qpu=NaN)"},
  };
  // Tight limits, to show that a timing's text ignores the solution print options.
  const SolutionPrintOptions narrow{5, 1, 1, 1, ShowMetadata::Hide, PrintLayout::Row};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str(c.timing), c.text);
    EXPECT_EQ(repr(c.timing), c.text);
    EXPECT_EQ(str(c.timing, FormatOpt::plain()), c.text);
    EXPECT_EQ(str(c.timing, FormatOpt::py_sol(narrow)), c.text);
  }
  // Text already in the string must survive, as fmt appends.
  std::string out = "x=";
  fmt(out, Timing{at(0), at(0), std::nullopt}, {});
  EXPECT_EQ(out, "x=Timing(start=1970-01-01T00:00:00Z, stop=1970-01-01T00:00:00Z, qpu=None)");
}

TEST(TimingText, TimePointsPastTheCalendarFault) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    Timing timing;
    const char* fault;
  };
  // The fault comes out the same whether the start or the stop is too late. In the last row both
  // ends are bad, and the start's fault is the one that surfaces.
  const Case cases[] = {
      {{at(0), TimePoint::from_parts(253'402'300'800, 0), std::nullopt},
       "overflow adding duration to date"},
      {{at(0), TimePoint::from_parts(1'000'000'000'000, 0), 1.0},
       "overflow adding duration to date"},
      {{TimePoint::from_parts(kMax, 999'999'999), at(0), std::nullopt},
       "overflow adding duration to date"},
      {{TimePoint::from_parts(-62'167'219'201, 0), TimePoint::from_parts(kMax, 0), std::nullopt},
       "year -1 cannot be written as an RFC 3339 date-time"},  // the start is written first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    try {
      (void)str(c.timing);
      ADD_FAILURE() << "no fault";
    } catch (const error::InternalFault& e) {
      EXPECT_STREQ(e.what(), c.fault);
    }
  }
}

TEST(TimingText, CalendarAgreesWithTheCLibrary) {
  // From 0000-01-01 to past 9999-12-31 in strides that visit every time of day and
  // every kind of year (leap, century, 400-year).
  constexpr std::int64_t kFrom = -62'167'219'200;  // 0000-01-01T00:00:00Z
  constexpr std::int64_t kTo = 253'402'300'799;    // 9999-12-31T23:59:59Z
  // The stride is 7 days, 1 hour and 7 seconds, so the time of day moves on by 3'607 s each step.
  // That shares no factor with 86'400, so 86'400 steps meet every second of the day, and the loop
  // takes over 500'000.
  for (std::int64_t s = kFrom; s <= kTo; s += 86'400 * 7 + 3'607) {
    const std::time_t t = s;
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    // Six ints of up to 11 characters, six separators and the terminator need 73 bytes, so no
    // value can be cut short.
    char want[80];
    std::snprintf(want, sizeof want, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // An assertion rather than an expectation: a calendar error would otherwise be reported for a
    // huge number of dates.
    ASSERT_EQ(date_time(s), want) << s;
  }
  EXPECT_EQ(date_time(kFrom), "0000-01-01T00:00:00Z");
  EXPECT_EQ(date_time(kTo, 999'999'999), "9999-12-31T23:59:59.999999999Z");
  // A century year that is still a leap year, because 400 divides it.
  EXPECT_EQ(date_time(951'782'400), "2000-02-29T00:00:00Z");
}

TEST(TimingText, InstantsOutsideTheCalendarFault) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kFirst = -377'705'116'800;  // -9999-01-01T00:00:00Z
  const std::string adding = "overflow adding duration to date";
  const std::string subtracting = "overflow subtracting duration from date";
  const std::string borrowed = "resulting value is out of range";
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    std::string fault;
  };
  // Below the first instant the fault depends on the distance: a whole day or more fails in the
  // subtraction, less than a day fails as out of range. So kFirst - 86'400 and kFirst - 86'400 + 1
  // differ in text. kFirst itself is within the calendar, but its negative year cannot be written.
  const Case cases[] = {
      {253'402'300'800, 0, adding},  // 10000-01-01T00:00:00Z
      {1'000'000'000'000, 0, adding},
      {kMax, 999'999'999, adding},
      {kFirst - 86'400, 0, subtracting},
      {kMin, 0, subtracting},
      {kFirst - 1, 999'999'999, borrowed},
      {kFirst - 86'400 + 1, 0, borrowed},
      {kFirst, 0, "year -9999 cannot be written as an RFC 3339 date-time"},
      {-62'167'219'200 - 1, 0, "year -1 cannot be written as an RFC 3339 date-time"},
  };
  for (const Case& c : cases) {
    // Several rows share a fault text, so the seconds identify the failing one.
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(date_time_fault(c.seconds, c.nanos), c.fault);
  }
}

}  // namespace
}  // namespace zelkmodel::io
