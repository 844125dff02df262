// What a card's dump holds for a document.
#include <algorithm>

#include "card/image.h"
#include "core/calendar.h"
#include "core/file_header.h"
#include "text/text.h"

namespace card {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The holiday records are the last region read, so the dump must reach 0x5402 + 25 × 22 = 22056
// bytes.
constexpr std::size_t kDecodedUpTo = kHolidayRecordsAt + kHolidayRecords * kHolidayRecordSize;

// A slot is three bytes: the message, then hour and minute in BCD; for example {3, 0x07, 0x30}
// gives message 3 at 7:30.
StepRow step(int pattern, const std::uint8_t* slot) {
    return {pattern, gfnbFromBcd(slot[1]), gfnbFromBcd(slot[2]), slot[0]};
}

// The builder's leading 0:00 "off" step is dropped; a channel above 9 ends the pattern.
void decodePatterns(Bytes image, CardContents& out) {
    // There are 20 patterns of 26 three-byte slots each (78 bytes). Slot 0 is kept only for a
    // channel from 1 to 9, and a channel above 9 there does not stop slots 1-25 from being read.
    for (int n = 1; n <= 20; ++n) {
        const std::uint8_t* record = image.data() + kPatternAt + static_cast<std::size_t>(n - 1) * kPatternRecordSize;
        if (record[0] >= 1 && record[0] <= 9) out.steps.push_back(step(n, record));
        for (std::size_t slot = 1; slot < kPatternSlots; ++slot) {
            const std::uint8_t* s = record + slot * 3;
            if (s[0] > 9) break;
            out.steps.push_back(step(n, s));
        }
    }
}

void decodeSpecialDays(Bytes calendar, int thisYear, CardContents& out) {
    // The first year is a BCD byte, so 0x24 gives 2024. Days of years before `thisYear` are
    // skipped by counting 365 or 366 bytes.
    const int firstYear = 2000 + gfnbFromBcd(calendar[kCalendarFirstYear]);
    std::size_t index = 0;
    // Past the last year the calendar holds a card has no days, whatever its bytes say.
    for (int y = firstYear; y <= core::lastScheduleYear(firstYear); ++y) {
        if (y < thisYear) {
            index += gfnfLeapYear(y) ? 366 : 365;
            continue;
        }
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= gfniGetMonthDays(m, y); ++d, ++index) {
                // Day bytes end where the calendar's trailer begins, at offset 3660.
                if (index >= kCalendarFirstYear) return;
                const std::uint8_t b = calendar[index];
                const int pattern = b & 0x1F;
                // A special day has both 0x60 bits set and a pattern of 0 or 9-20 in the low five
                // bits; for example 0x6A gives pattern 10.
                if ((b & 0x60) == 0x60 && (pattern == 0 || (pattern >= 9 && pattern <= 20)))
                    out.specialDays.push_back({y, m, d, pattern, {}});
            }
    }
}

void decodeHolidays(Bytes image, CardContents& out) {
    // Both setting bytes are taken even when the list below is blank.
    out.holidaySyukujitu = image[kHolidaySettingAt];
    out.holidayMonday = image[kHolidaySettingAt + 1];
    const std::uint8_t* first = image.data() + kHolidayRecordsAt;
    if (first[0] == 0xFF && first[1] == 0xFF) return;
    std::vector<core::HolidayRow> rows;
    for (std::size_t i = 0; i < kHolidayRecords; ++i) {
        const std::uint8_t* r = first + i * kHolidayRecordSize;
        // The list ends at month 0xFF, or at month 0 unless its day is 36.
        if (r[0] == 0xFF || (r[0] == 0 && r[1] != 36)) break;
        rows.push_back({r[0], r[1], nameText(Bytes(r + 2, kNameSize)), 255, 255});
    }
    out.holidays = std::move(rows);
}

}  // namespace

std::string nameText(Bytes field) {
    std::string bytes;
    for (std::uint8_t b : field)
        if (b != 0x00 && b != 0xFF) bytes.push_back(static_cast<char>(b));
    std::string name = text::fromCp932(bytes);
    // When the name is all blanks, npos + 1 is 0, so the whole string is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

CardContents decodeCardImage(Bytes image, int thisYear) {
    if (image.size() < kDecodedUpTo) throw ImageError("カードデータのファイルが短すぎます。");
    CardContents out;
    // A first byte of 0xFF marks a blank setting block, which is then left absent.
    if (image[kSettingAt] != 0xFF) {
        out.settingBlock.emplace();
        std::copy_n(image.begin() + kSettingAt, kSettingSize, out.settingBlock->begin());
    }
    decodePatterns(image, out);
    const Bytes calendar = image.subspan(kCalendarAt, kCalendarSize);
    // The answer-mode bytes for channels 1-9 follow at 3664; only the value 1 counts as on.
    for (int ch = 1; ch <= 9; ++ch) out.ansRec[static_cast<std::size_t>(ch - 1)] = calendar[kCalendarAnswerModes + ch - 1] == 1;
    // Special days and holidays are decoded only when the first day byte holds data.
    out.calendarPresent = calendar[0] != 0xFF;
    if (out.calendarPresent) {
        decodeSpecialDays(calendar, thisYear, out);
        decodeHolidays(image, out);
    }
    out.cardName = nameText(image.subspan(kCardNameAt, kNameSize));
    for (std::size_t i = 0; i < 12; ++i) out.messageNames[i] = nameText(image.subspan(kMessageNamesAt + i * kNameSize, kNameSize));
    for (std::size_t i = 0; i < 20; ++i) out.patternNames[i] = nameText(image.subspan(kPatternNamesAt + i * kNameSize, kNameSize));
    return out;
}

}  // namespace card
