// Cards full to their last block, copied and restored through the card window with the real
// control over the emulated reader, as a person does it: a card the device filled goes onto
// a blank card of its kind, and a small source onto a card the device filled. The target is
// judged byte by byte against the source.
#ifdef KV_CARD_END_TO_END
#include "core/strings.h"
#include "device_cards.h"

namespace cardtest {
namespace {

class FullCards : public DeviceCards {};

struct Kind {
    const char* name;
    std::uint8_t chip;
};
const Kind kKinds[] = {{"4 KiB blocks", 0xA4}, {"8 KiB blocks", 0xE3}, {"16 KiB blocks", 0x73}};

TEST_F(FullCards, ACardTheDeviceFilledCopiesOntoABlankCardOfItsKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const auto source = recorded(k.chip);
        ASSERT_EQ(contentOf(*source).freeBlocks, 0u);
        ASSERT_EQ(contentOf(*source).messages.size(), 9u);
        openOn(source, 7);
        const auto target = fx::blank(k.chip);
        copyOnto(target);
        expectCopied(contentOf(*source), contentOf(*target));
        EXPECT_EQ(contentOf(*target).freeBlocks, 0u);
    }
}

TEST_F(FullCards, ACardTheDeviceFilledRestoresOntoABlankCardOfItsKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        const auto source = recorded(k.chip);
        openOn(source, 8);
        saveSet();
        const auto target = fx::blank(k.chip);
        openOn(target, 8);
        // The blank card's whole room, every block but the six the format takes.
        const std::int32_t room = static_cast<std::int32_t>((blocksOf(k.chip) - 6) * blockBytesOf(k.chip) / 8);
        EXPECT_EQ(text(w().lblCardRemain), gfnsMsecToStr(room, false));
        restoreSet();
        expectRestored(contentOf(*source), contentOf(*target));
        EXPECT_EQ(text(w().lblCardRemain), gfnsMsecToStr(0, false));
    }
}

// A card the device filled takes a copy or a set of a card with little on it: its messages
// go first and make room for its new data and names.
TEST_F(FullCards, ACardTheDeviceFilledTakesACopyAndARestore) {
    for (const Kind& k : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(k.name);
        const auto small = recorded(k.chip, blocksOf(k.chip) - 6 - 3, 2);
        openOn(small, 7);
        const auto target = recorded(k.chip);
        copyOnto(target);
        expectCopied(contentOf(*small), contentOf(*target));

        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        openOn(small, 8);
        saveSet();
        const auto full = recorded(k.chip);
        openOn(full, 8);
        restoreSet();
        expectRestored(contentOf(*small), contentOf(*full));
    }
}

}  // namespace
}  // namespace cardtest
#endif
