// A device that plays its queue in real time on a thread of its own. The thread alone talks
// to the device, and never waits for it: it gives the device what it has room for, comes
// back every few milliseconds, and counts a byte as heard once the device has played it.
#include <algorithm>
#include <chrono>
#include <thread>

#include "given.h"
#include "queue.h"
#include "sink.h"
#include "streaming.h"

namespace sound::detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(10);
// A device still waiting to start, or one whose figures have not moved for this long, holds
// its samples back until more come: it is started, or given silence behind them.
constexpr auto kHeldBack = std::chrono::milliseconds(200);

class StreamingOutput : public QueuedOutput {
public:
    StreamingOutput(SinkOpener open, unsigned rate, DoneCallback onDone)
        : QueuedOutput(std::move(onDone)),
          open_(std::move(open)),
          chunk_(std::max(1u, rate / 10)) {
        player_ = std::thread([this] { run(); });
    }

    ~StreamingOutput() override {
        {
            std::lock_guard g(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        player_.join();
    }

private:
    // What one pass works on: the device, the reset its figures belong to, and whether a
    // reset came since the last pass.
    struct Pass {
        Sink* sink = nullptr;
        std::uint64_t generation = 0;
        bool fresh = false;
    };

    // The device opens with the first samples to play, not with the output.
    int startDevice() override {
        std::lock_guard opening(opening_);
        {
            std::lock_guard g(lock_);
            if (sink_) return Ok;
        }
        int result = Ok;
        std::unique_ptr<Sink> sink = open_(result);
        if (!sink) return result != Ok ? result : ErrUnspecified;
        std::lock_guard g(lock_);
        sink_ = std::move(sink);
        return Ok;
    }

    void run() {
        Given given;
        std::uint64_t generation = 0;
        bool full = false;
        std::vector<std::uint8_t> samples;
        for (;;) {
            Pass pass;
            samples.clear();
            if (!next(given, generation, full, samples, pass)) return;
            if (!pass.sink) continue;
            if (pass.fresh) {
                pass.sink->drop();
                given = Given{};
            }
            const Gave gave = give(pass, samples, given);
            if (gave == Gave::Failed) continue;
            full = gave == Gave::Part;
            listen(pass, given);
        }
    }

    // Waits for something to do; false once the output closes. With the lock held it reads
    // what the pass needs: the samples to give (none while paused) and a reset to follow.
    bool next(Given& given, std::uint64_t& generation, bool full, std::vector<std::uint8_t>& samples, Pass& pass) {
        std::unique_lock g(lock_);
        const auto work = [&] {
            return stopping_ || closed_ || generation_ != generation ||
                   (!full && sink_ && failed_ == Ok && !paused_ && untakenLocked());
        };
        if (full || given.unheard())
            changed_.wait_for(g, kPoll, work);
        else
            changed_.wait(g, work);
        if (stopping_ || closed_) return false;
        pass.fresh = generation_ != generation;
        generation = generation_;
        if (!sink_ || failed_ != Ok) {
            given = Given{};
            return true;
        }
        pass.sink = sink_.get();
        pass.generation = generation;
        if (!paused_) peekLocked(chunk_, samples);
        return true;
    }

    enum class Gave { All, Part, Failed };

    // Gives the device what it has room for.
    Gave give(const Pass& pass, const std::vector<std::uint8_t>& samples, Given& given) {
        if (samples.empty()) return Gave::All;
        const long taken = pass.sink->write(samples);
        if (taken < 0) {
            failDevice(static_cast<int>(-taken), given);
            return Gave::Failed;
        }
        {
            std::lock_guard g(lock_);
            // A reset meanwhile: the device is dropped on the next pass.
            if (generation_ != pass.generation) return Gave::All;
            takeLocked(static_cast<std::size_t>(taken));
        }
        if (taken > 0) {
            given.message(static_cast<std::uint64_t>(taken));
            heldSince_ = Clock::now();
        }
        return static_cast<std::size_t>(taken) == samples.size() ? Gave::All : Gave::Part;
    }

    // Counts what the device has played and, with nothing more to give it, sees that it plays
    // the rest: a device waiting for more is started, and one whose own buffer is down to a
    // third, or that holds its last samples back, is given silence behind them. A sound
    // server plays whole cycles only: one that has less than a cycle plays silence and keeps
    // the rest (PipeWire's pulse server) or holds it until more comes (PipeWire's plugin), and
    // a plugin in underrun may drop what its server still holds.
    void listen(const Pass& pass, Given& given) {
        Sink::Status status;
        if (const int e = pass.sink->status(status)) return failDevice(e, given);
        heard(pass.generation, given.hear(status.pending));
        const auto now = Clock::now();
        if (status.state == Sink::State::Underrun || status.pending != heldPending_) heldSince_ = now;
        heldPending_ = status.pending;
        if (!given.unheard() || moreToGive()) return;
        const bool held = now - heldSince_ >= kHeldBack;
        if (status.state == Sink::State::Stopped) {
            if (held) pass.sink->start();
        } else if (status.state == Sink::State::Running && (status.buffered <= status.capacity / 3 || held)) {
            const long taken = pass.sink->writeSilence(chunk_);
            if (taken < 0) return failDevice(static_cast<int>(-taken), given);
            given.silence(static_cast<std::uint64_t>(taken));
            heldSince_ = now;
        }
    }

    bool moreToGive() {
        std::lock_guard g(lock_);
        return !paused_ && untakenLocked();
    }

    void failDevice(int error, Given& given) {
        fail(error);
        given = Given{};
    }

    SinkOpener open_;
    std::size_t chunk_;  // samples given at most in one pass
    std::mutex opening_;
    std::unique_ptr<Sink> sink_;  // set once, under the lock; the player alone uses it
    bool stopping_ = false;
    // The player's own: what the device said it held, and since when.
    std::uint64_t heldPending_ = 0;
    Clock::time_point heldSince_{};
    std::thread player_;
};

}  // namespace

std::unique_ptr<WaveOut> makeStreamingOutput(SinkOpener open, unsigned rate, WaveOut::DoneCallback onDone) {
    return std::make_unique<StreamingOutput>(std::move(open), rate, std::move(onDone));
}

}  // namespace sound::detail
