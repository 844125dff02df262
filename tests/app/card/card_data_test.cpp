// The card image built from a document and parsed back into a new one, through the database.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "../core/core_fixture.h"
#include "card/card_data.h"
#include "core/database.h"
#include "core/document_check.h"
#include "core/globals.h"
#include "runtime/datetime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture for every test in this file: it copies the master into the program folder and fixes the
// clock at 2027-01-01 09:00, which the holiday test takes as the calendar's first day. TearDown
// closes whatever document gdbWork holds and releases the clock, in reverse of SetUp's order.
class CardData : public coretest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        copyMaster();
        clock_ = std::make_unique<runtime::FixedClock>(runtime::DateTime{2027, 1, 1, 9, 0, 0});
    }
    void TearDown() override {
        gsbCloseDatabase(gdbWork);
        clock_.reset();
        ProgramFolder::TearDown();
    }

    void newDocument(const std::string& name = "Regist.dat") {
        // The open document is closed first so that gdbWork holds only the new one, which is
        // created from the master under `name`; the card functions in these tests work on this
        // global.
        gsbCloseDatabase(gdbWork);
        createDocumentFromMaster(file(name));
        gdbWork = dao::Database::open(file(name));
    }

    // Every pattern with steps, special days, holidays, long mixed-width names and settings.
    void enrich() {
        // Patterns 1 to 20 get names that alternate by parity: full-width for odd numbers,
        // half-width with Latin letters for even. Each also gets 24 steps, one per hour; for
        // example n=3, s=5 gives 5:08 with message 8.
        for (int n = 1; n <= 20; ++n) {
            gdbWork.execute("UPDATE tblDayPattern SET fldName = ?1 WHERE fldNo = ?2",
                            {n % 2 ? "全角パターン名前" + std::to_string(n) : "ﾊﾝｶｸ名前ABCDEFGHIJ" + std::to_string(n), n});
            for (int s = 0; s < 24; ++s)
                gdbWork.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (?1, ?2, ?3, ?4)",
                                {n, s, (n + s) % 60, (s + n) % 10});
        }
        gdbWork.execute("UPDATE tblMessage SET fldAnsRec = True, fldComment = '長い名前ﾒｯｾｰｼﾞ名前' WHERE fldCh = 3");
        // Block 224's comment is the card name, as the end-to-end test shows, and it is the only
        // tblCardWrite row that kCompared looks at.
        card::copyChannelNamesToWriteList();
        gdbWork.execute("UPDATE tblCardWrite SET fldComment = 'ｶｰﾄﾞ名 全角' WHERE fldBlockNo = 224");
        // Three special days in 2027 are put on patterns 9, 12 and 20.
        for (auto [m, d, p] : {std::tuple{3, 10, 9}, {5, 3, 12}, {12, 31, 20}})
            gdbWork.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, ?1, ?2, ?3, '')",
                            {m, d, p});
        // The row with fldDay 0 holds the holiday choice: holidays and their substitutes both on
        // pattern 8. The read test later checks this same row.
        gdbWork.execute("UPDATE tblSyukujitu SET fldSyukujitu = 8, fldMonday = 8 WHERE fldDay = 0");
        setSettings();
    }

    // The template's settings, each given a value other than its default: the access
    // code and every number or choice inside its range.
    static void setSettings() {
        // Keys are setting numbers. Setting 1 holds the access code, and each other value is kept
        // inside its setting's range.
        const std::map<int, std::string> values = {
            {1, "13572468"}, {2, "12"}, {3, "7"},  {4, "9"},  {5, "0"},  {6, "5"},  {7, "99"},
            {17, "0"},       {18, "0"}, {19, "2"}, {20, "2"}, {21, "3"}, {22, "1"}, {23, "1"},
        };
        for (const auto& [no, value] : values)
            gdbWork.execute("UPDATE tblSetting SET fldValue = ?1 WHERE fldNo = ?2", {value, no});
    }

    Bytes build(const card::WriteModeRecord& record) {
        std::string failure;
        // The failure text is printed only when the build fails. If no file was written, the
        // returned bytes are empty.
        EXPECT_TRUE(card::mfnfMakeCardData(file("CardData.crd"), record, {}, &failure)) << failure;
        std::ifstream in(file("CardData.crd"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static card::WriteModeRecord everything() {
        card::WriteModeRecord r{};
        card::msbGetWriteMode(r);
        // Each record from kRecordSettings to the end is set to 4, the selected value (see the
        // write-selection test); records before it keep the document's own write mode.
        for (std::size_t i = card::kRecordSettings; i < r.size(); ++i) r[i] = 4;
        return r;
    }

    // A table as text rows, in a fixed order, for comparing two documents.
    static std::multiset<std::string> table(const std::string& sql) {
        // A multiset, so row order does not matter but duplicate rows still count. Each row is its
        // fields' text joined by '|'.
        std::multiset<std::string> rows;
        for (auto rs = gdbWork.openRecordset(sql); !rs.eof(); rs.moveNext()) {
            std::string row;
            for (const auto& f : rs.fieldNames()) row += rs[f].toText() + "|";
            rows.insert(row);
        }
        return rows;
    }

    std::unique_ptr<runtime::FixedClock> clock_;
};

const char* kCompared[] = {
    "SELECT fldPatternNo, fldHour, fldMinute, fldMessage FROM tblDayStep",
    "SELECT fldNo, fldName, fldStep, fldUse, fldError FROM tblDayPattern",
    "SELECT fldCh, fldComment, fldUse, fldAnsRec FROM tblMessage",
    "SELECT fldYear, fldMonth, fldDay, fldPattern FROM tblYear",
    "SELECT fldMonth, fldDay, fldName, fldSyukujitu, fldMonday FROM tblSyukujitu",
    "SELECT fldNo, fldValue FROM tblSetting",
    "SELECT fldBlockNo, fldComment FROM tblCardWrite WHERE fldBlockNo = 224",
};

TEST_F(CardData, ARichDocumentComesBackFromItsImage) {
    newDocument();
    enrich();
    const Bytes image = build(everything());
    ASSERT_EQ(image.size(), card::kImageSize);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "KV-M58S1");

    std::map<std::string, std::multiset<std::string>> before;
    // The snapshot is taken after a second build, so it holds whatever the build itself changes in
    // the document.
    card::mfnfMakeCardData(file("CardData.crd"), everything(), {});  // leaves the upkeep done
    for (const char* sql : kCompared) before[sql] = table(sql);

    // Each setting's value sits at its address of the setting block.
    for (auto rs = gdbWork.openRecordset("SELECT fldNo, fldValue, fldAddress FROM tblSetting"); !rs.eof(); rs.moveNext()) {
        const int address = rs["fldAddress"].toInt();
        // A negative address marks a setting that has no place in the image, so there is nothing
        // to compare.
        if (address < 0) continue;
        EXPECT_EQ(image[card::kSettingAt + static_cast<std::size_t>(address)], rs["fldValue"].toInt()) << rs["fldNo"].toInt();
    }
    EXPECT_EQ(image[card::kSettingAt + 44], 1);

    // A new document holds the template's defaults until the card is read into it.
    newDocument("Second.dat");
    // This proves the template differs from the enriched settings; without it, the equality after
    // the read would prove nothing.
    EXPECT_NE(table("SELECT fldNo, fldValue FROM tblSetting"), before["SELECT fldNo, fldValue FROM tblSetting"]);
    ASSERT_TRUE(card::mfnfReadCardData(file("CardData.crd"), {}));
    for (const char* sql : kCompared) EXPECT_EQ(table(sql), before[sql]) << sql;
}

TEST_F(CardData, TheBuildFollowsTheWriteSelection) {
    newDocument();
    // A new document already selects blocks 221 to 226 with 4, so setting 4 reports no change.
    // Clearing them reports a change and raises gfChanged.
    EXPECT_FALSE(card::setWriteMode({221, 226}, 4)) << "a new document selects the schedule already";
    gfChanged = vbFalse;
    EXPECT_TRUE(card::setWriteMode({221, 226}, 0));
    EXPECT_EQ(gfChanged, vbTrue);
    card::WriteModeRecord r{};
    card::msbGetWriteMode(r);
    EXPECT_EQ(r[card::kRecordSchedule], 0);
    EXPECT_EQ(r[card::kRecordPatternNames], 0);

    // After the page rules run, the schedule is selected again and the settings record is cleared.
    card::applyWritePageRules(false);
    card::msbGetWriteMode(r);
    EXPECT_EQ(r[card::kRecordSchedule], 4);
    EXPECT_EQ(r[card::kRecordSettings], 0);
}

TEST_F(CardData, TheCalendarMarksJapansHolidays) {
    newDocument();
    card::WriteModeRecord r{};
    r[card::kRecordSchedule] = 4;
    const Bytes image = build(r);
    // The index is days since 2027-01-01; for example, 2027-01-11 reads calendar byte 10. Bit 0x80
    // of each day byte marks a holiday.
    auto dayByte = [&](int y, int m, int d) {
        const auto serial = runtime::toSerial({y, m, d}) - runtime::toSerial({2027, 1, 1});
        return image[card::kCalendarAt + static_cast<std::size_t>(serial)];
    };
    struct Case {
        int y, m, d;
        bool holiday;
    } cases[] = {
        {2027, 1, 1, true},   {2027, 1, 11, true},  {2027, 2, 11, true},  {2027, 3, 21, true},
        {2027, 3, 22, true},  // 春分の日 on a Sunday: substitute on Monday
        {2028, 1, 10, true},  {2032, 9, 21, true},  // 国民の休日 between 敬老の日 and 秋分の日
        {2027, 1, 2, false},  {2036, 12, 31, false}, {2027, 5, 6, false},
    };
    for (const auto& c : cases) EXPECT_EQ((dayByte(c.y, c.m, c.d) & 0x80) != 0, c.holiday) << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(CardData, ADocumentThatDoesNotFitBuildsNoImage) {
    newDocument();
    // 26 more steps go on pattern 5 at 0:01, 0:31, 1:01 … 12:31 (i=25). The build must then fail,
    // name 日パターン in its text and leave no file behind.
    for (int i = 0; i < 26; ++i)
        gdbWork.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (5, ?1, ?2, 1)",
                        {i / 2, (i % 2) * 30 + 1});
    std::string failure;
    EXPECT_FALSE(card::mfnfMakeCardData(file("CardData.crd"), everything(), {}, &failure));
    EXPECT_NE(failure.find("日パターン"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file("CardData.crd")));
}

TEST_F(CardData, ASettingAddressOutsideTheBlockBuildsNoImage) {
    struct Case { int no; const char* address; };
    // Each address goes in as text: one past the block, negative, too large for an int, and hugely
    // negative. Every case starts from a fresh document.
    for (const Case c : {Case{2, "48"}, {2, "-1"}, {2, "1e10"}, {1, "1e10"}, {2, "-1e300"}}) {
        newDocument();
        gdbWork.execute("UPDATE tblSetting SET fldAddress = ?1 WHERE fldNo = ?2", {std::string(c.address), c.no});
        EXPECT_FALSE(card::mfnfMakeCardData(file("CardData.crd"), everything(), {})) << c.no << " at " << c.address;
        EXPECT_FALSE(std::filesystem::exists(file("CardData.crd")));
    }
}

// A card from a foreign or damaged device: what the document check would refuse when the
// document is next opened is refused by the read, and every value it accepts is read as
// the card holds it.
TEST_F(CardData, ACardReadNeverMakesADocumentThatIsRefusedLater) {
    newDocument();
    card::WriteModeRecord r{};
    r[card::kRecordSchedule] = 4;
    const Bytes image = build(r);
    struct Patch {
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        bool read;
    };
    const std::size_t holidays = card::kHolidaySettingAt;
    const std::size_t firstHoliday = card::kHolidayRecordsAt;
    // Each patch writes a message number and then hour and minute as hex digits read as written:
    // 0x09 0x30 is 9:30, so 0x25 and 0x61 are out of range.
    const std::size_t step = card::kPatternAt + 3;  // pattern 1, slot 1
    const Case cases[] = {
        {"holidays on the holiday pattern", {{holidays, {8, 8}}}, true},
        {"holidays stopped, substitutes their weekday's", {{holidays, {0, 255}}}, true},
        {"holidays not used", {{holidays, {255, 255}}}, true},
        {"substitute holidays stopped", {{holidays, {8, 0}}}, true},
        {"a holiday pattern of 50", {{holidays, {50, 255}}}, false},
        {"a substitute holiday pattern of 9", {{holidays, {8, 9}}}, false},
        {"a holiday on the 2nd Monday of January", {{firstHoliday, {1, 52}}}, true},
        {"a holiday day code of 50", {{firstHoliday, {1, 50}}}, false},
        {"a step at 9:30", {{step, {1, 0x09, 0x30}}}, true},
        {"a step at 25:00", {{step, {1, 0x25, 0x00}}}, false},
        {"a step at 9:61", {{step, {1, 0x09, 0x61}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case patches a fresh copy of the built image, so patches never add up across cases.
        Bytes crafted = image;
        for (const Patch& p : c.patches) std::copy(p.bytes.begin(), p.bytes.end(), crafted.begin() + static_cast<long>(p.at));
        {
            std::ofstream out(file("CardData.crd"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(crafted.data()), static_cast<std::streamsize>(crafted.size()));
        }
        newDocument("Read.dat");
        // A fresh document per case, so a refused read cannot leave state for the next case.
        EXPECT_EQ(card::mfnfReadCardData(file("CardData.crd"), {}), c.read);
        if (!c.read) continue;
        // An accepted read must leave a document that the document check passes with no fault.
        EXPECT_EQ(core::documentFault(gdbWork), "");
        auto rs = gdbWork.openRecordset("SELECT fldSyukujitu, fldMonday FROM tblSyukujitu WHERE fldDay = 0");
        // The holiday row must hold the two patched bytes unchanged, including 255 and 0.
        EXPECT_EQ(rs["fldSyukujitu"].toInt(), crafted[holidays]);
        EXPECT_EQ(rs["fldMonday"].toInt(), crafted[holidays + 1]);
    }
}

}  // namespace
