// timing_text.hpp: the text of a run's timing, its time points as RFC 3339 date-times in UTC.
#pragma once

#include <cstdint>
#include <string>

#include "zelkmodel/core/timing.hpp"
#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

/// "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.25Z, qpu=None)", the QPU
/// seconds as the number text. The options are not read; the repr is the same text.
/// NOTE: a time point outside the calendar is an internal fault, as `append_utc_date_time`
/// states; the start is written first.
void fmt(std::string& out, const core::Timing& timing, const FormatOpt& opt);

/// Appends the instant `seconds` + `nanos` ns after the Unix epoch (seconds rounded towards
/// minus infinity, `nanos` below 10^9) as "2024-05-01T12:00:01.25Z": proleptic Gregorian,
/// the fraction only when not zero, its trailing zeros removed. An internal fault, with
/// nothing appended, for an instant at or after the year 10000 ("overflow adding duration
/// to date"), before the year -9999 ("overflow subtracting duration from date", or
/// "resulting value is out of range" when only its last partial day passes that limit),
/// or in a year below 0, which the form cannot hold.
void append_utc_date_time(std::string& out, std::int64_t seconds, std::uint32_t nanos);

}  // namespace zelkmodel::io
