#pragma once
// What a device has been given since it last started afresh, message and silence, and how
// much of the message it has played: everything given but what it says it still holds.
#include <algorithm>
#include <cstdint>
#include <deque>

namespace sound::detail {

class Given {
public:
    void message(std::uint64_t n) {
        if (!spans_.empty() && spans_.back().at + spans_.back().count == samples_)
            spans_.back().count += n;
        else
            spans_.push_back({samples_, n});
        samples_ += n;
        message_ += n;
    }
    void silence(std::uint64_t n) { samples_ += n; }

    // The message samples heard, now that the device holds `pending` samples unheard. Never
    // goes back.
    std::uint64_t hear(std::uint64_t pending) {
        const std::uint64_t heard = samples_ - std::min(pending, samples_);
        std::uint64_t partial = 0;
        while (!spans_.empty()) {
            const Span s = spans_.front();
            if (heard < s.at + s.count) {
                partial = heard > s.at ? heard - s.at : 0;
                break;
            }
            wholeSpans_ += s.count;
            spans_.pop_front();
        }
        heard_ = std::max(heard_, wholeSpans_ + partial);
        return heard_;
    }
    bool unheard() const { return heard_ < message_; }

private:
    struct Span {
        std::uint64_t at;     // where it starts among everything given
        std::uint64_t count;
    };
    std::uint64_t samples_ = 0;     // given, silence included
    std::uint64_t message_ = 0;     // message samples given
    std::uint64_t wholeSpans_ = 0;  // message samples of the spans heard whole
    std::uint64_t heard_ = 0;
    std::deque<Span> spans_;        // message samples not yet heard whole
};

}  // namespace sound::detail
