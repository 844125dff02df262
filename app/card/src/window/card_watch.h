#pragma once
// The card a question is about, watched while the question is open. A hand that takes a card
// out and puts one in takes far longer than one look at the reader, so a card that left the
// reader at any look counts as gone, whatever is in the reader after the answer: a card of the
// same face (written from one document) cannot be told apart by its information.
#include <QTimer>

#include <cstdint>
#include <optional>

#include "card_face.h"

namespace card {

class CardAtQuestion {
public:
    // `status`: the card's status the question is about, compared again after the answer
    // (none: not compared). `shown`: the card information the question is about; without it,
    // the information is read now.
    CardAtQuestion(CardCtl& c, std::optional<std::int32_t> status, const CardFace* shown = nullptr);
    ~CardAtQuestion() = default;
    CardAtQuestion(const CardAtQuestion&) = delete;
    CardAtQuestion& operator=(const CardAtQuestion&) = delete;

    // Whether the card information could be read when the question was put.
    bool infoRead() const { return info_ == kCardOk; }
    // After the answer: the watch ends; true when the card never left the reader and reads as
    // it did when the question was put.
    bool stillIn();

private:
    void look();

    CardCtl& c_;
    std::optional<std::int32_t> status_;
    std::int32_t info_ = kCardOk;
    CardFace face_;
    std::int32_t presence_ = kCardOk;  // what the reader said of its slot as the question was put
    bool left_ = false;
    QTimer looks_;
};

}  // namespace card
