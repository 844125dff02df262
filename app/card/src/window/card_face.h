#pragma once
// What the card window shows of a card, as the control's card information gives it. A card
// whose information reads otherwise now is not the card the user sees.
#include <array>
#include <cstdint>
#include <string>

#include "card/card_control.h"

namespace card {

struct CardFace {
    std::string name;
    std::int32_t size = 0;
    std::int32_t time = 0;
    std::int32_t remain = 0;
    std::array<std::int32_t, 24> messageTime{};   // channels 1..24
    std::array<std::int32_t, 24> recordedTime{};  // channels 1..24
    std::array<std::string, 12> messageName{};
    std::array<bool, 9> ansRec{};
    std::array<bool, 20> patternSet{};
    std::array<std::int32_t, 3> schedule{};
    std::array<std::int32_t, 3> setting{};
    std::array<std::int32_t, 3> versionCard{};
    std::array<std::int32_t, 3> versionPC{};
    std::array<std::int32_t, 3> versionProgram{};
    bool recBoard = false;
    bool busyCircuit = false;

    bool operator==(const CardFace&) const = default;
};

// The card information the control holds (from its last ReadCardInfo).
CardFace readCardFace(CardCtl& c);

}  // namespace card
