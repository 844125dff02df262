/*
 * Calendar arithmetic for the schedule: weekdays, month lengths, leap years, the nth weekday of a
 * month, a day's week, the spring and autumn equinox days and a day's row. Most functions first
 * check the year against 1900..kLastCalendarYear and give a fixed answer (0, 31 or false) outside
 * it.
 */
#include "core/calendar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/errors.h"
#include "runtime/error.h"

namespace {

bool inCalendarRange(int year) { return year >= 1900 && year <= core::kLastCalendarYear; }

// The program's Integer arithmetic: a result outside 16 bits is the overflow error.
int checked16(long value) {
    // Raises error 6 for anything outside -32768..32767, such as 32768.
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        runtime::raise(6);
    return static_cast<int>(value);
}

}  // namespace

namespace core {

// Ten years counting the first, so 2035 gives 2044 unless kLastCalendarYear is smaller.
int lastScheduleYear(int firstYear) { return std::min(firstYear + 9, kLastCalendarYear); }

int weekdayOf(int year, int month, int day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / static_cast<unsigned>(month) / static_cast<unsigned>(day)};
    // c_encoding counts Sunday as 0, so the result runs from Sunday 1 to Saturday 7.
    return static_cast<int>(weekday{date}.c_encoding()) + 1;
}

std::optional<int> springDay(int year) {
    if (!inCalendarRange(year)) return std::nullopt;
    // year / 4 is integer division. For 2024: 490.658 - 506 + 35.84 = 20.498, floored to 20.
    return static_cast<int>(std::floor(year * 0.24242 - (year / 4) + 35.84));
}

std::optional<int> autumnDay(int year) {
    if (!inCalendarRange(year)) return std::nullopt;
    // For 2024: 489.889 - 506 + 39.01 = 22.899, floored to 22.
    return static_cast<int>(std::floor(year * 0.24204 - (year / 4) + 39.01));
}

}  // namespace core

bool gfnfLeapYear(int year) {
    if (!inCalendarRange(year)) return false;
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int gfniGetMonthDays(int month, int year) {
    // A year outside the range gives 31 for any month; with year 0, February has 29 days.
    if (!inCalendarRange(year) && year != 0) return 31;
    switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return (year == 0 || gfnfLeapYear(year)) ? 29 : 28;
    default: return 31;  // the long months, and a month outside 1..12
    }
}

int gfniGetNthWeekDay(int year, int month, int n, int weekday) {
    if (!inCalendarRange(year) || month < 1 || month > 12 || n < 1 || n > 5 || weekday < 1 || weekday > 7)
        return 0;
    const int w1 = core::weekdayOf(year, month, 1);
    // When the 1st is a Wednesday (w1 = 4), the second Monday (weekday 2, n = 2) takes the second
    // branch: 2 + 1 - 4 + 14 = 13.
    const int d = weekday >= w1 ? weekday + 1 - w1 + (n - 1) * 7 : weekday + 1 - w1 + n * 7;
    // A missing occurrence, such as a fifth Monday, gives 0.
    return d > gfniGetMonthDays(month, year) ? 0 : d;
}

int gfniGetWeekNo(int day, int year, int month) {
    bool valid;
    // Year and month both 0 check only the day against 31; year 0 with a month is never valid.
    if (year == 0 && month == 0)
        valid = day >= 1 && day <= 31;
    else if (year == 0)
        valid = false;
    else
        valid = inCalendarRange(year) && month >= 1 && month <= 12 && day >= 1 && day <= gfniGetMonthDays(month, year);
    // Days 1 to 7 are week 1, so day 15 gives 3.
    return valid ? (day - 1) / 7 + 1 : 0;
}

int gfniGetSpringDay(int year) {
    if (const auto day = core::springDay(year)) return *day;
    gsbErrorMsg("春分の日エラー", false);
    return 0;
}

int gfniGetAutumnDay(int year) {
    if (const auto day = core::autumnDay(year)) return *day;
    gsbErrorMsg("秋分の日エラー", false);
    return 0;
}

int gfniGetDayRow(int day, int offset, int weekday) {
    // Every step is held to 16 bits. Day 10, offset 3 and weekday 4 give 9; 9 / 7 = 1, so the row
    // is 4. Division truncates toward zero, so any sum from -6 to 6 gives 2.
    const int sum = checked16(checked16(static_cast<long>(day) + offset) - static_cast<long>(weekday));
    return checked16(static_cast<long>(sum / 7) * 2 + 2);
}
