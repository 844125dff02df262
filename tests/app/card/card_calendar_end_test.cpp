// The end of the calendar on the card: in the calendar's last years the ten years from
// January run past December 2099, the last year the calendar holds. The days after it are
// written as the card marks a day without data, and a card's bytes for them are no days.
#include <gtest/gtest.h>

#include <algorithm>

#include "card/image.h"
#include "core/calendar.h"
#include "runtime/datetime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct EndCase {
    runtime::DateTime today;
    std::size_t daysHeld;  // 1 January of this year to 31 December 2099
};

const EndCase kEndCases[] = {
    {{2091, 6, 1, 9, 0, 0}, 3287},   // 2091..2099: seven years of 365 days and two of 366
    {{2099, 12, 31, 9, 0, 0}, 365},  // 2099 alone
};

// Where a day's byte lies in the calendar block of a card made in `firstYear`.
std::size_t dayIndex(int firstYear, int y, int m, int d) {
    return static_cast<std::size_t>(runtime::toSerial({y, m, d}) - runtime::toSerial({firstYear, 1, 1}));
}

// A card's bytes where the days after 2099 would be are not days, whatever they hold.
TEST(CardCalendarEnd, ACardHoldsNoDaysAfter2099) {
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.today.year);
        Bytes image(card::kImageSize, 0xFF);
        const auto calendar = image.begin() + static_cast<long>(card::kCalendarAt);
        std::fill_n(calendar, card::kCalendarFirstYear, std::uint8_t{0x6A});  // special day, pattern B
        calendar[card::kCalendarFirstYear] = static_cast<std::uint8_t>(((c.today.year % 100) / 10) << 4 | c.today.year % 10);
        const card::CardContents read = card::decodeCardImage(image, c.today.year);
        ASSERT_FALSE(read.specialDays.empty());
        EXPECT_EQ(read.specialDays.back().year, 2099);
        EXPECT_EQ(read.specialDays.back().month, 12);
        EXPECT_EQ(read.specialDays.back().day, 31);
        EXPECT_TRUE(std::all_of(read.specialDays.begin(), read.specialDays.end(),
                                [](const core::SpecialDayRow& r) { return r.year >= 2091 && r.year <= 2099; }));
    }
}

}  // namespace

#ifdef KV_CARD_END_TO_END
#include <QPushButton>
#include <QTest>

#include "card_program_fixture.h"
#include "emulator/fixtures.h"

namespace cardtest {
namespace {

class CalendarEndOnCard : public CardProgram {
protected:
    void SetUp() override {
        CardProgram::SetUp();
        if (HasFatalFailure()) return;
        started();
    }

    // The calendar block as the card holds it.
    static Bytes calendarBlock(const emulator::Card& card) {
        const Bytes map = card.peek(emulator::fixtures::header::kMap, emulator::fixtures::mapLength(card));
        const auto at = std::find(map.begin(), map.end(), emulator::fixtures::kCalendarBlock);
        if (at == map.end()) return {};
        return card.peek(static_cast<std::size_t>(at - map.begin()) * card.blockBytes(), card::kCalendarSize);
    }
};

TEST_F(CalendarEndOnCard, TheDaysAfter2099AreWrittenAsDaysWithoutData) {
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.today.year);
        runtime::setClock([today = c.today] { return today; });
        auto card = emulator::fixtures::formatted();
        reader_->insert(card);

        ASSERT_TRUE(main_->mfnfMakeNewFile());
        {
            dao::Database doc = dao::Database::open(file("Regist.dat"));
            doc.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2099, 12, 31, 12, '')");
            // A document made elsewhere may hold a day the card cannot.
            doc.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2100, 1, 1, 10, '')");
        }
        page_ = std::make_unique<frmCard>(main_->clientArea());
        page_->msbShowForm(6, 0);
        dialogs_.expect("書き込みが終了しました。");
        QTest::mouseClick(page_->cmdWrite, Qt::LeftButton);
        EXPECT_EQ(dialogs_.pending(), 0u);
        page_.reset();
        gfChanged = vbFalse;

        const Bytes block = calendarBlock(*card);
        ASSERT_EQ(block.size(), card::kCalendarSize);
        const auto held = block.begin() + static_cast<long>(c.daysHeld);
        EXPECT_TRUE(std::none_of(block.begin(), held, [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(std::all_of(held, block.begin() + card::kCalendarFirstYear, [](std::uint8_t b) { return b == 0xFF; }));
        const int first = c.today.year;
        EXPECT_EQ(block[dayIndex(first, 2099, 12, 31)], 0x6C);  // the special day, pattern D
        EXPECT_EQ(block[dayIndex(first, 2099, 1, 1)] & 0x80, 0x80);  // 元日
        EXPECT_EQ(block[card::kCalendarFirstYear], (first % 100 / 10) << 4 | first % 10);
        EXPECT_EQ(block[card::kCalendarBuildDate], (first % 100 / 10) << 4 | first % 10);
        reader_->pull();
    }
}

// From 2100 on, the year the card would carry is one its calendar does not hold: the write is
// refused as the print dialog refuses such a year, before the card is touched.
TEST_F(CalendarEndOnCard, AWritePastTheCalendarsLastYearIsRefusedAndTheCardKept) {
    runtime::FixedClock clock({2100, 1, 1, 9, 0, 0});
    auto card = emulator::fixtures::formatted();
    reader_->insert(card);
    const Bytes before = card->image();
    ASSERT_TRUE(main_->mfnfMakeNewFile());
    page_ = std::make_unique<frmCard>(main_->clientArea());
    page_->msbShowForm(6, 0);
    dialogs_.expect("年の指定が不正です。");
    QTest::mouseClick(page_->cmdWrite, Qt::LeftButton);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(page_->working(), nullptr);
    page_.reset();
    gfChanged = vbFalse;
    EXPECT_EQ(card->image(), before);
    reader_->pull();
}

}  // namespace
}  // namespace cardtest
#endif
