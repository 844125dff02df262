// Plays nothing, at the pace of a real device, for machines without sound: it holds up to a
// fifth of a second and hears what it took in real time.
#include <algorithm>
#include <chrono>

#include "sink.h"
#include "sound/wave_out.h"

namespace sound::detail {
namespace {

using Clock = std::chrono::steady_clock;

class NullSink : public Sink {
public:
    explicit NullSink(unsigned rate) : rate_(rate), capacity_(std::max(1u, rate / 5)) {}

    long write(std::span<const std::uint8_t> samples) override { return take(samples.size()); }
    long writeSilence(std::size_t samples) override { return take(samples); }

    int status(Status& s) override {
        s.pending = s.buffered = pending(Clock::now());
        s.capacity = capacity_;
        s.state = s.pending ? State::Running : State::Underrun;
        return Ok;
    }

    void drop() override { heardAt_ = Clock::now(); }

private:
    std::uint64_t pending(Clock::time_point now) const {
        if (heardAt_ <= now) return 0;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(heardAt_ - now).count();
        return (static_cast<std::uint64_t>(us) * rate_ + 999999) / 1000000;
    }

    long take(std::size_t samples) {
        const auto now = Clock::now();
        // An idle device starts with what it is given now.
        heardAt_ = std::max(heardAt_, now);
        const std::uint64_t held = pending(now);
        const std::size_t taken = held >= capacity_ ? 0 : std::min<std::size_t>(samples, capacity_ - held);
        heardAt_ += std::chrono::microseconds(taken * 1000000ull / rate_);
        return static_cast<long>(taken);
    }

    unsigned rate_;
    std::size_t capacity_;
    Clock::time_point heardAt_{};  // when the last sample taken will have been heard
};

}  // namespace

std::unique_ptr<Sink> openNullSink(unsigned rate) { return std::make_unique<NullSink>(rate); }

}  // namespace sound::detail
