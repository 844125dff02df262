// Identification, typed blocks and the full card check, against the emulated reader and
// cards laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "card_files.h"
#include "card_fixture.h"
#include "control/card.h"
#include "control/errors.h"
#include "control/link.h"
#include "control/methods.h"
#include "control/state.h"

namespace {

using namespace control;
using namespace control_test;

// Each case damages a freshly formatted card in one way and names the code GetCardError must give.
// "first fault wins" spoils both settings and names and expects the settings code, 604. After
// every check, whether it passes or fails, the mode is back at ModeStandby.
TEST_F(CardTest, FullCheckReportsTheFirstFault) {
    struct Case {
        const char* what;
        std::function<void(CardTest&)> make;
        int result;
    };
    const Case cases[] = {
        {"formatted", [](CardTest&) {}, 0},
        {"blank", [](CardTest& t) { t.fillBlock(0, 0xFF); }, 111},
        {"sibling", [](CardTest& t) { auto h = t.hand; h.id("LNC-E207"); t.putHeader(h); }, 102},
        {"other id", [](CardTest& t) { auto h = t.hand; h.id("ABCDEFGH"); t.putHeader(h); }, 102},
        {"header sum", [](CardTest& t) { t.card->poke(100, filled(1, 0x01)); }, 602},
        {"lower-case id", [](CardTest& t) { auto h = t.hand; h.id("kv-m58s1"); t.putHeader(h); }, 104},
        {"card version", [](CardTest& t) { auto h = t.hand; h.bytes[1184] = 2; t.putHeader(h); }, 601},
        {"data version", [](CardTest& t) { auto h = t.hand; h.bytes[1187] = 2; t.putHeader(h); }, 601},
        {"version 1", [](CardTest& t) { auto h = t.hand; h.bytes[1184] = 1; h.bytes[1187] = 1; t.putHeader(h); }, 0},
        {"journal", [](CardTest& t) { t.card->poke(1 * 4096, filled(1, 3)); }, 610},
        {"settings", [](CardTest& t) { t.putTyped(2, filled(512, 1), false); }, 604},
        {"patterns", [](CardTest& t) { t.putTyped(3, filled(2048, 1), false); }, 605},
        {"calendar", [](CardTest& t) { t.putTyped(4, filled(4096, 1), false); }, 606},
        {"names", [](CardTest& t) { t.putTyped(5, filled(4096, 1), false); }, 607},
        {"good sums", [](CardTest& t) { t.putTyped(2, filled(512, 1)); t.putTyped(5, filled(4096, 7)); }, 0},
        {"blank names, wrong sum", [](CardTest& t) { t.card->poke(5 * 4096 + 100, filled(1, 0)); }, 0},
        {"first fault wins", [](CardTest& t) { t.putTyped(2, filled(512, 1), false); t.putTyped(5, filled(4096, 1), false); }, 604},
        {"no journal", [](CardTest& t) { auto h = t.hand; h.entry(1, 0xFF); t.putHeader(h); }, 103},
        {"no card", [](CardTest& t) { t.reader->pull(); }, 101},
    };
    for (const Case& c : cases) {
        // A fresh card for each case, so damage from an earlier case cannot carry over.
        insertFormatted();
        c.make(*this);
        EXPECT_EQ(GetCardError(), c.result) << c.what;
        EXPECT_EQ(actionMode(), ModeStandby);
    }
}

// What the check reads of a card nothing was written to: each sector once (an erased block
// is blank at once; a blank header needs only its first sector where it is read by
// sectors), and a status at the end, since a card pulled during the last read delivers the
// same 0xFF.
TEST_F(CardTest, TheCheckReadsABlankCardOnce) {
    const struct {
        const char* what;
        std::uint8_t chip;
        bool formatted;
        int result;
        std::size_t headerSectorsRead;  // of block 0, by sector commands; 0: one whole-block read
    } cases[] = {
        {"fresh, 4 KiB blocks", 0xA4, true, 0, 0},
        {"fresh, 16 KiB blocks", 0x73, true, 0, 3},
        {"blank, 16 KiB blocks", 0x73, false, 111, 1},
    };
    // The first case is the 4 KiB card, read as one whole block. The 16 KiB card is read by
    // sectors: three of them when formatted, one when blank.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.formatted)
            insertFormatted(c.chip);
        else
            insertCard(c.chip);
        // The log is cleared so that only the check's own commands are counted.
        reader->clearLog();
        EXPECT_EQ(GetCardError(), c.result);
        const auto log = reader->log();
        std::map<std::tuple<int, int, int>, int> reads;
        std::size_t headerSectors = 0;
        for (const auto& l : log) {
            // Commands with low nibble 0x02 are reads. Each distinct command, block and sector is
            // counted, and every one must occur exactly once.
            if ((l.command & 0x0F) != 0x02) continue;
            ++reads[{l.command, l.block, l.sector}];
            // Only command 0x02 on block 0 counts toward the header's sector reads. The bool adds
            // as 0 or 1.
            headerSectors += l.block == 0 && l.command == 0x02;
        }
        for (const auto& [read, count] : reads)
            EXPECT_EQ(count, 1) << "command " << std::get<0>(read) << " block " << std::get<1>(read) << " sector "
                                << std::get<2>(read);
        EXPECT_EQ(headerSectors, c.headerSectorsRead);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().command, 0x04) << "the card is confirmed after the last read";
    }
}

// Chip 0x12 is unknown to the control, so both the check and the presence test answer 104.
TEST_F(CardTest, ChipsTheControlDoesNotKnowAreUnrecognised) {
    insertCard(0x12);
    EXPECT_EQ(GetCardError(), 104);
    EXPECT_EQ(CardExists(), 104);

    // Our layout behind a chip code the control does not know (one bit flipped on the way
    // makes one): nothing is read or written by a geometry guessed for it.
    insertFormatted(0x12);
    // Channel 1 points at block 6, which is filled, so a read would have data to fetch if the
    // geometry were guessed.
    auto h = hand;
    h.channel(1, {6}, 100);
    putHeader(h);
    fillBlock(6, 0x31);
    const std::string file = ::testing::TempDir() + "unknown_chip.dat";
    reader->clearLog();
    EXPECT_EQ(ReadMessage(1, file), 104);
    EXPECT_EQ(WriteMessage(1, ""), 104);
    EXPECT_EQ(Repair(cardError::JournalSet), 104);
    EXPECT_EQ(Format(), cardError::OtherKind);
    const auto log = reader->log();
    // Only status commands (0x04) may appear in the log.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.command != 0x04; }), 0)
        << "commands besides the status";
    EXPECT_FALSE(std::filesystem::exists(file));

    // A known chip afterwards answers 0, so the unknown chip left no lasting state.
    insertCard(0x73);
    EXPECT_EQ(CardExists(), 0);
}

TEST_F(CardTest, IdentificationKeepsTheKind) {
    insertFormatted();
    CardHeader h;
    EXPECT_EQ(rdxIdentifyCard(h), 0);
    EXPECT_EQ(rdxCardKind(), KindOwn);
    // 122 is the free-block count of the default formatted card.
    EXPECT_EQ(h.freeBlocks(), 122);

    card->poke(100, filled(1, 1));
    EXPECT_EQ(rdxIdentifyCard(h), cardError::SumError);
    // A blank header identifies without error as KindBlank, and identification leaves the link
    // closed.
    fillBlock(0, 0xFF);
    EXPECT_EQ(rdxIdentifyCard(h), 0);
    EXPECT_EQ(rdxCardKind(), KindBlank);
    EXPECT_FALSE(rdxLinkOpen());
}

TEST_F(CardTest, TypedBlocksRoundTripWithTheirSums) {
    insertFormatted();
    std::vector<std::uint8_t> settings(512);
    // Byte i holds i mod 256. The sum of bytes 0 to 509 is 32640 + 32131 = 64771 = 0xFD03, so byte
    // 510 is 0x03 and byte 511 is 0xFD.
    for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(rdxWriteBlockData(kBlockSettings, settings), 0);
    const auto onCard = blockBytes(2);
    unsigned sum = 0;
    for (int i = 0; i < 510; ++i) sum += onCard[i];
    EXPECT_EQ(onCard[510] | onCard[511] << 8, static_cast<int>(sum & 0xFFFF));

    std::vector<std::uint8_t> back;
    EXPECT_EQ(rdxReadBlockData(kBlockSettings, back), 0);
    // Only 510 bytes are compared, because bytes 510 and 511 hold the sum.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 510, settings.begin()));

    // The journal carries no sum: its bytes are written as given.
    std::vector<std::uint8_t> journal(512, 0x12);
    ASSERT_EQ(rdxWriteBlockData(kBlockJournal, journal), 0);
    EXPECT_EQ(blockBytes(1)[511], 0x12);

    ASSERT_EQ(rdxWriteBlockData(kBlockSettings, {}), 0);
    EXPECT_EQ(blockBytes(2), filled(4096, 0xFF)) << "a count of 0 leaves the block erased";
    // An erased block fails its sum on read, yet the raw 0xFF bytes are still handed back.
    EXPECT_EQ(rdxReadBlockData(kBlockSettings, back), cardError::SumError);
    EXPECT_EQ(back[0], 0xFF);

    // Type codes outside the accepted set are refused by both read and write.
    EXPECT_EQ(rdxReadBlockData(0x05, back), cardError::BadBlockType);
    EXPECT_EQ(rdxWriteBlockData(0x42, settings), cardError::BadBlockType);
    auto h = hand;
    // Header entry 3, the patterns block in the full-check cases, is set to 0xFF, so reading
    // patterns reports a broken card. With the header blank, the card reports unformatted.
    h.entry(3, 0xFF);
    putHeader(h);
    EXPECT_EQ(rdxReadBlockData(kBlockPatterns, back), cardError::Broken);
    fillBlock(0, 0xFF);
    EXPECT_EQ(rdxReadBlockData(kBlockSettings, back), cardError::Unformatted);
}

}  // namespace
