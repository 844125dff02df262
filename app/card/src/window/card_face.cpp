// The card information as the card window shows it, read from the control's cache.
#include "card_face.h"

namespace card {
namespace {

// Reads indices 0, 1 and 2 of a three-part property, such as an update date or a version.
std::array<std::int32_t, 3> triple(CardCtl& c, com::DispId id) {
    return {c.indexedLong(id, 0), c.indexedLong(id, 1), c.indexedLong(id, 2)};
}

}  // namespace

// Channel and pattern properties are indexed from 1 and stored at index − 1. Times cover channels
// 1 to 24, names 1 to 12, answer-record flags 1 to 9 and pattern flags 1 to 20, matching each
// array's size.
CardFace readCardFace(CardCtl& c) {
    CardFace f;
    f.name = c.getString(dispid::CardName);
    f.size = c.getLong(dispid::CardSize);
    f.time = c.getLong(dispid::CardTime);
    f.remain = c.getLong(dispid::CardRemain);
    for (int ch = 1; ch <= 24; ++ch) {
        const auto i = static_cast<std::size_t>(ch - 1);
        f.messageTime[i] = c.MessageTime(ch);
        f.recordedTime[i] = c.indexedLong(dispid::MsgRecTime, ch);
        if (ch <= 12) f.messageName[i] = c.indexedString(dispid::MessageName, ch);
        if (ch <= 9) f.ansRec[i] = c.indexedBool(dispid::MessageAnsRec, ch);
    }
    for (int p = 1; p <= 20; ++p) f.patternSet[static_cast<std::size_t>(p - 1)] = c.indexedBool(dispid::PatternSet, p);
    f.schedule = triple(c, dispid::UpDateSchedule);
    f.setting = triple(c, dispid::UpDateSetting);
    f.versionCard = triple(c, dispid::VersionCard);
    f.versionPC = triple(c, dispid::VersionPC);
    f.versionProgram = triple(c, dispid::VersionProgram);
    f.recBoard = c.getBool(dispid::RecBoard);
    f.busyCircuit = c.getBool(dispid::BusyCircuit);
    return f;
}

}  // namespace card
