/*
 * Turns an instant, held as seconds since 1970 plus nanoseconds, into RFC 3339 text in UTC, and
 * builds the timing line from two such instants and the QPU time. The range is checked first, then
 * the seconds are split into a day and a second of that day, and the day is converted to a date.
 * Both writers assemble a local string and append it at the end, so a fault leaves the caller's
 * string as it was.
 */
#include "zelkmodel/io/timing_text.hpp"

#include <cstdint>
#include <string>

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 of a proleptic Gregorian date. Counting years from March puts the
// leap day last, so a year's length only matters through the 400-year era.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count with the year before: 2000-02-29 is the last day of year 1999 here.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: -1 gives (-1 -
  // 399) / 400 = -1, which leaves 399 as the year of the era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// The inverse of days_from_civil.
constexpr CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  // The corrections take out leap days before dividing. The last day of an era shows why each is
  // needed: (146096 - 100 + 4 - 1) / 365 is 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11'017);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

constexpr std::int64_t kFirstDay = days_from_civil(-9999, 1, 1);
// Exclusive end: the last accepted day is 9999-12-31.
constexpr std::int64_t kEndDay = days_from_civil(10'000, 1, 1);

// Writes exactly `width` digits, so 7 at width 2 becomes 07. Higher digits would be dropped, and
// `width` must not exceed the buffer's 20.
void append_digits(std::string& out, std::uint64_t value, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// The range checks follow the date arithmetic the text is defined by: whole days are added
// or subtracted first, and an instant before the epoch then borrows one day for its time.
void check_range(std::int64_t seconds, std::uint32_t nanos) {
  if (seconds >= 0) {
    if (seconds / kSecondsPerDay >= kEndDay)
      error::internal_fault("overflow adding duration to date");
    return;
  }
  // The distance to the epoch, without negating INT64_MIN.
  std::uint64_t distance = static_cast<std::uint64_t>(-(seconds + 1));
  // The negated value is one second short. Nanoseconds count forward, so with -1 s and 500000000
  // ns the instant is half a second before the epoch and the distance stays 0.
  if (nanos == 0) ++distance;
  const auto whole_days = static_cast<std::int64_t>(distance / kSecondsPerDay);
  const bool borrows = distance % kSecondsPerDay != 0 || nanos != 0;
  if (-whole_days < kFirstDay) error::internal_fault("overflow subtracting duration from date");
  if (borrows && -whole_days - 1 < kFirstDay) {
    error::internal_fault("resulting value is out of range");
  }
}

}  // namespace

void append_utc_date_time(std::string& out, std::int64_t seconds, std::uint32_t nanos) {
  check_range(seconds, nanos);
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t second_of_day = seconds % kSecondsPerDay;
  // A negative remainder borrows a day: -1 becomes day -1, second 86399, which is
  // 1969-12-31T23:59:59Z.
  if (second_of_day < 0) {
    --days;
    second_of_day += kSecondsPerDay;
  }
  const CivilDate date = civil_from_days(days);
  // `check_range` lets years down to -9999 pass, but the four-digit field has no place for a sign.
  if (date.year < 0) {
    error::internal_fault("year " + std::to_string(date.year) +
                          " cannot be written as an RFC 3339 date-time");
  }
  std::string text;
  append_digits(text, static_cast<std::uint64_t>(date.year), 4);
  text += '-';
  append_digits(text, date.month, 2);
  text += '-';
  append_digits(text, date.day, 2);
  text += 'T';
  append_digits(text, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  text += ':';
  append_digits(text, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  text += ':';
  append_digits(text, static_cast<std::uint64_t>(second_of_day % 60), 2);
  // Nine digits keep the leading zeros of the fraction, then trailing ones go: 500000000 gives .5.
  // As the value is not zero, the loop stops at a digit.
  if (nanos != 0) {
    text += '.';
    append_digits(text, nanos, 9);
    while (text.back() == '0') text.pop_back();
  }
  text += 'Z';
  out += text;
}

void fmt(std::string& out, const core::Timing& timing, const FormatOpt&) {
  std::string text = "Timing(start=";
  append_utc_date_time(text, timing.start.seconds(), timing.start.nanos());
  text += ", stop=";
  append_utc_date_time(text, timing.end.seconds(), timing.end.nanos());
  text += ", qpu=";
  if (timing.qpu) {
    types::append_number(text, *timing.qpu);
  } else {
    text += "None";
  }
  text += ')';
  out += text;
}

}  // namespace zelkmodel::io
