// Card information and card data files, against the emulated reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "card_files.h"
#include "card_fixture.h"
#include "control/card_info.h"
#include "control/errors.h"
#include "control/methods.h"

namespace {

using namespace control;
using namespace control_test;
namespace fs = std::filesystem;

// Copies part over bytes starting at offset at, in place; nothing is resized, so bytes must
// already hold at least at + part.size() entries.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, const std::vector<std::uint8_t>& part) {
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<long>(at));
}

// Each test gets the emulated card from CardTest and its own temporary directory for dump and
// image files, which TearDown removes again.
class TransferTest : public CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        // The directory name joins the process id and the test name, so two processes or two tests
        // never write into the same directory.
        dir = fs::temp_directory_path() / ("kv_control_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The directory is removed before the base fixture tears down the card.
        fs::remove_all(dir);
        CardTest::TearDown();
    }

    // A card with something in every block the information reads.
    void insertFilledCard() {
        insertFormatted();
        // Edits a copy of the fixture's hand header; the card changes only when putHeader writes
        // the copy back.
        auto h = hand;
        // Channel 3 takes blocks 30 and 31 and channel 24 takes block 40; three blocks fewer than
        // a formatted card's 122 free leaves the 119 that CardInformationFromEveryBlock expects.
        h.channel(3, {30, 31}, 1000);
        h.channel(24, {40}, 256);
        h.bytes[1184] = 1;
        // These three header bytes are what the information returns as versionPC {1, 5, 0}.
        h.bytes[1187] = 1; h.bytes[1188] = 5; h.bytes[1189] = 0;
        putHeader(h);
        // Block 40 begins at byte 40 * 4096; its first three bytes come back as versionProgram {1,
        // 2, 3}.
        card->poke(40 * 4096, std::vector<std::uint8_t>{0x01, 0x02, 0x03});
        auto settings = filled(512, 0);
        // Bytes 45 to 47 hold the BCD date 0x24 0x12 0x31, decoded as year 24, month 12, day 31.
        settings[44] = 1; settings[45] = 0x24; settings[46] = 0x12; settings[47] = 0x31;
        // Byte 286 carries the recording board, as DumpThenWriteThenDumpGivesTheSameBlocks notes
        // when it finds 0 there on a blank card.
        settings[286] = 1; settings[287] = 0;
        putTyped(2, settings);
        // Pattern entries lie 78 bytes apart (offsets 0, 78 and 156); everything else stays 0xFF.
        auto patterns = filled(2048, 0xFF);
        patterns[0] = 3;                        // pattern 1 answers on channel 3
        patterns[78] = 0; patterns[78 + 3] = 9;  // pattern 2 starts off, then channel 9
        patterns[156] = 0;                      // pattern 3 starts off and has no second step
        putTyped(3, patterns);
        auto calendar = filled(4096, 0xFF);
        calendar[0] = 0x01;  // 1 January: weekday pattern 1
        // Bytes 3661 to 3663 hold the BCD schedule date 0x25 0x01 0x09, read back as
        // upDateSchedule year 25.
        calendar[3661] = 0x25; calendar[3662] = 0x01; calendar[3663] = 0x09;
        calendar[3664] = 1; calendar[3665] = 0;
        putTyped(4, calendar);
        auto names = filled(4096, 0);
        // The card name is padded with trailing spaces, which the name rule drops, giving "CARD".
        put(names, 0, {'C', 'A', 'R', 'D', ' ', ' '});
        // Message name 1 at offset 256 stops at the 0xFF byte, so messageName[0] is "Hi" and the
        // 'x' after it is ignored.
        put(names, 256, {'H', 'i', 0xFF, 'x'});
        // Pattern names start at 512 and take 20 bytes each, so 512 + 20 is the second pattern
        // name; its Shift-JIS bytes come back unchanged as patternName[1].
        put(names, 512 + 20, {0x83, 0x65, 0x83, 0x58, 0x83, 0x67});  // Shift-JIS
        putTyped(5, names);
    }

    fs::path dir;
};

TEST_F(TransferTest, CardInformationFromEveryBlock) {
    insertFilledCard();
    ASSERT_EQ(ReadCardInfo(), 0);
    const CardInfo i = cardInfo();
    EXPECT_EQ(i.blockMs, 512);
    EXPECT_EQ(i.totalBlocks, 128);
    EXPECT_EQ(i.freeBlocks, 119);
    // cardTime counts the blocks past the six at the front at blockMs each: (128 - 6) * 512 =
    // 62464; cardRemain is 119 * 512 = 60928.
    EXPECT_EQ(i.cardTime, (128 - 6) * 512);
    EXPECT_EQ(i.cardRemain, 119 * 512);
    EXPECT_EQ(i.cardSize, 60);
    EXPECT_EQ(i.messageTime[2], 2 * 512);
    EXPECT_EQ(i.msgRecTime[2], 2000);
    EXPECT_EQ(i.versionCard, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(i.versionPC, (std::array<int, 3>{1, 5, 0}));
    EXPECT_EQ(i.versionProgram, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(i.upDateSetting.year, 24);
    EXPECT_EQ(i.upDateSetting.month, 12);
    EXPECT_EQ(i.upDateSetting.day, 31);
    EXPECT_TRUE(i.recBoard);
    EXPECT_FALSE(i.busyCircuit);
    EXPECT_TRUE(i.patternSet[0]);
    EXPECT_TRUE(i.patternSet[1]);
    EXPECT_FALSE(i.patternSet[2]);
    EXPECT_EQ(i.upDateSchedule.year, 25);
    EXPECT_TRUE(i.messageAnsRec[0]);
    EXPECT_FALSE(i.messageAnsRec[1]);
    EXPECT_EQ(i.cardName, "CARD");
    EXPECT_EQ(i.messageName[0], "Hi");
    EXPECT_EQ(i.patternName[1], "\x83\x65\x83\x58\x83\x67");
}

TEST_F(TransferTest, CardInformationOfAFreshCardAndOfAFailure) {
    insertFormatted();
    auto settings = filled(512, 0);
    settings[44] = 1;
    putTyped(2, settings);
    ASSERT_EQ(ReadCardInfo(), 0);
    CardInfo i = cardInfo();
    EXPECT_EQ(i.versionProgram, (std::array<int, 3>{0, 0, 0})) << "channel 24 is empty";
    EXPECT_EQ(i.upDateSetting.year, 2) << "a settings block without a date";
    EXPECT_EQ(i.upDateSetting.month, 1);
    EXPECT_EQ(i.upDateSetting.day, 1);
    EXPECT_EQ(i.cardName, "");

    // Overwriting byte 0 of block 1 makes ReadCardInfo fail with 610, and the cached information
    // read before it is emptied rather than kept.
    card->poke(1 * 4096, filled(1, 5));
    EXPECT_EQ(ReadCardInfo(), 610);
    EXPECT_EQ(cardInfo().totalBlocks, 0) << "the cache is cleared first";
}

TEST_F(TransferTest, BcdAndNameRules) {
    // The expected values fit high nibble times ten plus low nibble, with anything above 99 giving
    // 0: 0x0A gives 10, while 0x9A would be 100 and 0xFF 165, so both give 0.
    const std::pair<std::uint8_t, int> bcd[] = {{0x00, 0}, {0x09, 9}, {0x0A, 10}, {0x12, 12}, {0x99, 99}, {0x9A, 0}, {0xFF, 0}};
    for (const auto& [byte, value] : bcd) EXPECT_EQ(decodeBcd(byte), value) << int(byte);
    // Trailing spaces go and the inner space stays; the 0 ends the name, so the 'z' after it is
    // never read.
    const std::uint8_t field[20] = {'a', 'b', ' ', 'c', ' ', ' ', 0, 'z'};
    EXPECT_EQ(nameFromField(field), "ab c");
    std::uint8_t blank[20];
    std::fill(std::begin(blank), std::end(blank), 0xFF);
    EXPECT_EQ(nameFromField(blank), "");
}

TEST_F(TransferTest, DumpHoldsEveryTypedBlockAndTheBlockSize) {
    insertFilledCard();
    const fs::path file = dir / "CardData.crd";
    ASSERT_EQ(ReadCardData(file.string()), 0);
    const auto dump = readFile(file);
    // The dump is seven 4096-byte areas: blocks 0 to 5 at their own offsets, then an area from
    // 0x6000 that holds the block size and the write-mode record.
    ASSERT_EQ(dump.size(), 0x7000u);
    EXPECT_EQ(std::vector<std::uint8_t>(dump.begin(), dump.begin() + 1536), card->peek(0, 1536));
    // The area of block 1 starts with 512 bytes of 0xFF in the dump.
    EXPECT_EQ(std::vector<std::uint8_t>(dump.begin() + 0x1000, dump.begin() + 0x1200), filled(512, 0xFF));
    EXPECT_EQ(std::vector<std::uint8_t>(dump.begin() + 0x5000, dump.begin() + 0x6000), card->peek(5 * 4096, 4096));
    // Bytes 0x00 then 0x10 read low byte first give 0x1000, the 4096-byte block size.
    EXPECT_EQ(dump[0x6000], 0x00);
    EXPECT_EQ(dump[0x6001], 0x10);

    insertFormatted();
    ASSERT_EQ(ReadCardData(file.string()), 0);
    const auto fresh = readFile(file);
    EXPECT_EQ(std::vector<std::uint8_t>(fresh.begin() + 0x5000, fresh.begin() + 0x6000), filled(4096, 0xFF))
        << "a blank names block is dumped as it is";
    // The output directory does not exist, so the file cannot be created and the call reports
    // ReadFailed.
    EXPECT_EQ(ReadCardData((dir / "missing" / "x.crd").string()), cardError::ReadFailed);
}

TEST_F(TransferTest, DumpThenWriteThenDumpGivesTheSameBlocks) {
    insertFilledCard();
    const fs::path first = dir / "first.crd", second = dir / "second.crd";
    ASSERT_EQ(ReadCardData(first.string()), 0);
    auto image = readFile(first);
    // The record bytes 0x6010 + 24 to 28 select what WriteCardData takes: 4 everywhere selects
    // each part, and 6 in byte 27 takes all twelve message names, as in the "twelve names" case
    // below.
    for (int b = 24; b <= 28; ++b) image[0x6010 + b] = 4;
    image[0x6010 + 27] = 6;
    writeFile(first, image);

    insertFormatted();
    ASSERT_EQ(ReadCardInfo(), 0);
    ASSERT_EQ(WriteCardData(first.string()), 0);
    ASSERT_EQ(ReadCardData(second.string()), 0);
    const auto again = readFile(second);
    // Each pair is an image offset and a length: the 2048 pattern bytes, the whole calendar, the
    // 20-byte card name, twelve 20-byte message names (240), then 400 bytes at 0x5200 and 552 at
    // 0x5400.
    const std::pair<long, long> taken[] = {{0x3000, 2048}, {0x4000, 4096}, {0x5000, 20},
                                           {0x5100, 240}, {0x5200, 400}, {0x5400, 552}};
    for (const auto& [at, size] : taken)
        EXPECT_EQ(std::vector<std::uint8_t>(again.begin() + at, again.begin() + at + size),
                  std::vector<std::uint8_t>(image.begin() + at, image.begin() + at + size)) << at;
    // Settings byte 45 comes from the file, while byte 286 keeps the fresh card's value instead of
    // the file's 1.
    EXPECT_EQ(again[0x2000 + 45], 0x24);
    EXPECT_EQ(again[0x2000 + 286], 0) << "the blank card had no recording board";
    EXPECT_EQ(again[1187], 1);
    EXPECT_EQ(again[1188], 5);
    EXPECT_EQ(GetCardError(), 0);
}

TEST_F(TransferTest, WriteModeRecordSelectsAndMerges) {
    // The image is longer than a dump; it begins with the tag WriteCardData accepts, and byte 1187
    // is set to 1, a version it accepts where 2 is refused.
    auto image = filled(0x7900, 0);
    put(image, 0, {'K', 'V', '-', 'M', '5', '8', 'S', '1'});
    image[1187] = 1;
    image[0x2000 + 0] = 0x42;
    image[0x2000 + 47] = 0x47;
    image[0x2000 + 100] = 0x99;  // beyond the 48 bytes: never taken
    // Twelve message names at 20-byte steps from 0x5100 begin 'A' to 'L', so names 9, 10 and 12
    // begin 'I', 'J' and 'L'.
    for (int n = 0; n < 12; ++n) image[0x5100 + 20 * n] = static_cast<std::uint8_t>('A' + n);
    image[0x5400] = 7;

    struct Case {
        const char* what;
        std::array<std::uint8_t, 5> record;  // bytes 24..28
        std::uint8_t fileFlags;              // file bytes 286 and 287
        bool cardSettingsBlank;
    };
    const Case cases[] = {
        {"keep flags", {4, 0, 0, 0, 0}, 0xFF, false},
        {"clear flags", {4, 0, 0, 0, 0}, 0x00, false},
        {"blank card settings", {4, 0, 0, 0, 0}, 0xFF, true},
        {"nine names", {0, 0, 0, 4, 0}, 0xFF, false},
        {"twelve names", {0, 0, 0, 6, 0}, 0xFF, false},
        {"clear schedule", {0, 2, 0, 0, 0}, 0xFF, false},
    };
    const fs::path file = dir / "CardData.crd";
    for (const Case& c : cases) {
        insertFormatted();
        auto settings = filled(512, 0x01);
        // In the blank case block 2 keeps what formatting left there, and the flag bytes must then
        // come out 0.
        if (!c.cardSettingsBlank) putTyped(2, settings);
        putTyped(3, filled(2048, 0x03));
        auto names = filled(4096, 0x20);
        putTyped(5, names);
        // The same image serves every case, so both flag bytes and the five record bytes are
        // rewritten before each write.
        image[0x2000 + 286] = image[0x2000 + 287] = c.fileFlags;
        std::copy(c.record.begin(), c.record.end(), image.begin() + 0x6010 + 24);
        writeFile(file, image);
        ASSERT_EQ(WriteCardData(file.string()), 0) << c.what;

        const auto s = blockBytes(2);
        const auto n = blockBytes(5);
        if (c.record[0] != 0) {
            EXPECT_EQ(s[0], 0x42) << c.what;
            EXPECT_EQ(s[47], 0x47) << c.what;
            EXPECT_EQ(s[100], 0x00) << c.what;
            // The flags come from bit 0 of the file's byte: 0xFF gives 1 and 0x00 gives 0, except
            // on a card with blank settings, where both stay 0.
            const std::uint8_t flag = c.cardSettingsBlank ? 0 : (c.fileFlags & 0x01);
            EXPECT_EQ(s[286], flag) << c.what;
            EXPECT_EQ(s[287], flag) << c.what;
        }
        if (c.record[3] != 0) {
            // The nine-name record takes name 9 ('I'), while names 10 and 12 keep the card's 0x20;
            // the twelve-name record takes them too.
            EXPECT_EQ(n[256 + 20 * 8], 'I') << c.what;
            EXPECT_EQ(n[256 + 20 * 9], c.record[3] == 6 ? 'J' : 0x20) << c.what;
            EXPECT_EQ(n[256 + 20 * 11], c.record[3] == 6 ? 'L' : 0x20) << c.what;
        }
        if (c.record[1] == 2) {
            // Clearing the schedule erases all of block 3 and names bytes 1024 to 1575, and stops
            // at 1576.
            EXPECT_EQ(blockBytes(3), filled(4096, 0xFF)) << c.what;
            EXPECT_EQ(n[1024], 0xFF) << c.what;
            EXPECT_EQ(n[1575], 0xFF) << c.what;
            EXPECT_EQ(n[1576], 0x20) << c.what;
        }
        EXPECT_EQ(GetCardError(), 0) << c.what;
    }
}

TEST_F(TransferTest, WriteCardDataRefusesFilesItCannotTrust) {
    auto image = filled(0x7900, 0);
    put(image, 0, {'K', 'V', '-', 'M', '5', '8', 'S', '1'});
    image[0x6010 + 24] = 4;
    const fs::path file = dir / "CardData.crd";
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        int result;
    };
    const Case cases[] = {
        {"nothing selected", [](auto& b) { b[0x6010 + 24] = 0; }, 0},
        {"half-built", [](auto& b) { put(b, 0, {'E', 'r', 'r', 'o', 'r', '!', 0, 0}); }, cardError::FileFormat},
        {"newer data version", [](auto& b) { b[1187] = 2; }, cardError::FileVersion},
        {"short file", [](auto& b) { b.resize(0x6010); }, cardError::FileRead},
    };
    for (const Case& c : cases) {
        insertFormatted();
        auto bytes = image;
        c.change(bytes);
        writeFile(file, bytes);
        // The log is cleared so changes() sees only what this one call sent to the card.
        reader->clearLog();
        EXPECT_EQ(WriteCardData(file.string()), c.result) << c.what;
        EXPECT_TRUE(changes().empty()) << c.what;
    }
    // A missing file is refused with FileOpen before anything is read.
    EXPECT_EQ(WriteCardData((dir / "none.crd").string()), cardError::FileOpen);
}

TEST_F(TransferTest, WholeFileRestoreChecksTheFileAndLeavesTheJournalIdle) {
    insertFilledCard();
    const fs::path file = dir / "CardData.crd";
    ASSERT_EQ(ReadCardData(file.string()), 0);
    auto image = readFile(file);
    image[0x1000] = 0;  // a journal byte that would claim an interrupted write
    writeFile(file, image);

    insertFormatted();
    ASSERT_EQ(WriteCardFile(file.string()), 0);
    // The file's journal byte is 0, yet the restored block 1 starts with 0xFF, so no interrupted
    // write is left on the card.
    EXPECT_EQ(blockBytes(1)[0], 0xFF);
    EXPECT_EQ(blockBytes(2)[45], 0x24) << "settings taken: byte 44 is 1";
    EXPECT_EQ(blockBytes(3)[0], 3);
    EXPECT_EQ(GetCardError(), 0);

    auto halfBuilt = image;
    put(halfBuilt, 0, {'E', 'r', 'r', 'o', 'r', '!', 0, 0});
    writeFile(file, halfBuilt);
    reader->clearLog();
    EXPECT_EQ(WriteCardFile(file.string()), cardError::FileFormat);
    EXPECT_TRUE(changes().empty());
    image[1187] = 2;
    writeFile(file, image);
    EXPECT_EQ(WriteCardFile(file.string()), cardError::FileVersion);
    EXPECT_TRUE(changes().empty());
    // For a missing file WriteCardFile returns WriteRefused, not the FileOpen that WriteCardData
    // gives.
    EXPECT_EQ(WriteCardFile((dir / "none.crd").string()), cardError::WriteRefused);
}

}  // namespace
