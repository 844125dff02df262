#include "card_watch.h"

namespace card {
namespace {

// Far shorter than a hand takes to change a card, and a look costs one status command.
constexpr int kLookMs = 100;

}  // namespace

CardAtQuestion::CardAtQuestion(CardCtl& c, std::optional<std::int32_t> status, const CardFace* shown)
    : c_(c), status_(status) {
    if (shown) {
        face_ = *shown;
    } else if ((info_ = c_.ReadCardInfo()) == kCardOk) {
        face_ = readCardFace(c_);
    }
    presence_ = c_.CardExists();  // after the read: the poll goes on from the slot
    looks_.setInterval(kLookMs);
    QObject::connect(&looks_, &QTimer::timeout, [this] { look(); });
    looks_.start();
}

void CardAtQuestion::look() {
    if (c_.CardExists() != presence_) left_ = true;
}

bool CardAtQuestion::stillIn() {
    looks_.stop();
    const bool sameStatus = !status_ || c_.CardStatus() == *status_;
    const std::int32_t info = c_.ReadCardInfo();
    const bool sameInfo = info == info_ && (info != kCardOk || readCardFace(c_) == face_);
    // The last look also leaves the control's poll going on from the slot, not from the read.
    look();
    return sameStatus && sameInfo && !left_;
}

}  // namespace card
