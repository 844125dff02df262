// The recording back end: devices that consume their queue on a virtual clock.
#include "sound/recording.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "queue.h"
#include "streaming.h"

namespace sound::detail {
namespace {

// Every recording output shares one Studio. `now` is the sum of all advance steps in milliseconds.
// `played` gathers the bytes each output took, in the order of the steps. `lastRate` is the rate
// of the output built most recently.
class RecordingOutput;

struct Studio {
    std::mutex lock;
    std::uint64_t now = 0;
    std::set<RecordingOutput*> outputs;
    std::vector<std::uint8_t> played;
    unsigned lastRate = 0;
};

Studio& studio() {
    static Studio s;
    return s;
}

class RecordingOutput : public QueuedOutput {
public:
    // The output registers under the studio lock, so it takes part from the next
    // sound::recording::advance on. `lastRate` is overwritten even while earlier outputs are still
    // open.
    RecordingOutput(unsigned rate, DoneCallback onDone) : QueuedOutput(std::move(onDone)), rate_(rate) {
        auto& s = studio();
        std::lock_guard g(s.lock);
        s.outputs.insert(this);
        s.lastRate = rate;
    }
    ~RecordingOutput() override {
        auto& s = studio();
        std::lock_guard g(s.lock);
        s.outputs.erase(this);
    }

    // Called with the studio locked.
    void advance(std::uint64_t ms, std::vector<std::uint8_t>& played) {
        // The studio lock is held by the caller, so the lock order is studio then lock_. The
        // step's figures are copied under lock_, so heard gets a generation and a byte count that
        // belong together.
        std::uint64_t generation = 0;
        std::uint64_t taken = 0;
        {
            std::lock_guard g(lock_);
            if (paused_ || closed_ || failed_) return;
            // Whole samples only; the remainder carries to the next step.
            millibytes_ += ms * rate_;
            const std::size_t bytes = static_cast<std::size_t>(millibytes_ / 1000);
            millibytes_ %= 1000;
            const std::size_t before = played.size();
            peekLocked(bytes, played);
            // Only what peekLocked appended is taken. With fewer queued bytes than the step
            // allows, the extra time passes unused and is not owed to a later step.
            takeLocked(played.size() - before);
            generation = generation_;
            taken = takenLocked();
        }
        // Heard as soon as played.
        heard(generation, taken);
    }

private:
    unsigned rate_;
    std::uint64_t millibytes_ = 0;
};

}  // namespace

std::unique_ptr<WaveOut> makeRecordingOutput(unsigned rate, WaveOut::DoneCallback onDone) {
    return std::make_unique<RecordingOutput>(rate, std::move(onDone));
}

}  // namespace sound::detail

namespace sound::recording {

using detail::studio;

void advance(std::uint64_t ms) {
    auto& s = studio();
    std::lock_guard g(s.lock);
    s.now += ms;
    // Outputs step in the set's pointer order, so with several open outputs their bytes interleave
    // in `played` in that order on each step.
    for (auto* out : s.outputs) out->advance(ms, s.played);
}

std::uint64_t now() {
    auto& s = studio();
    std::lock_guard g(s.lock);
    return s.now;
}

std::vector<std::uint8_t> played() {
    auto& s = studio();
    std::lock_guard g(s.lock);
    return s.played;
}

unsigned lastRate() {
    auto& s = studio();
    std::lock_guard g(s.lock);
    return s.lastRate;
}

// Only the recorded bytes are dropped; the clock and `lastRate` keep their values.
void clear() {
    auto& s = studio();
    std::lock_guard g(s.lock);
    s.played.clear();
}

}  // namespace sound::recording
