// A device that plays its queue in real time on a thread of its own.
#include <algorithm>
#include <chrono>
#include <thread>

#include "queue.h"
#include "sink.h"
#include "streaming.h"

namespace sound::detail {
namespace {

class StreamingOutput : public QueuedOutput {
public:
    StreamingOutput(std::unique_ptr<Sink> sink, unsigned rate, DoneCallback onDone)
        : QueuedOutput(std::move(onDone)), sink_(std::move(sink)), rate_(rate), chunk_(std::max(1u, rate / 50)) {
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
    void run() {
        std::vector<std::uint8_t> samples;
        for (;;) {
            {
                std::unique_lock g(lock_);
                changed_.wait(g, [this] { return stopping_ || closed_ || (!paused_ && !queue_.empty()); });
                if (stopping_ || closed_) return;
                writing_ = true;
            }
            samples.clear();
            // Taken from the queue first, so that a reset while the sink plays loses only
            // this short chunk.
            const bool took = consume(chunk_, &samples) != 0;
            if (took) sink_->write(samples);
            const std::uint64_t delay = took ? sink_->delay() : 0;
            std::lock_guard g(lock_);
            writing_ = false;
            if (took) {
                lastWrite_ = std::chrono::steady_clock::now();
                delayAfterWrite_ = delay;
            }
        }
    }

    void onReset() override {
        sink_->drop();
        delayAfterWrite_ = 0;
    }

    // What the device still holds. Once it has been given everything, that can only drain,
    // at the device's rate: a device whose delay stays put after the last write (some sound
    // servers' do) has played its samples all the same.
    std::uint64_t latency() override {
        const std::uint64_t reported = sink_->delay();
        if (writing_) return reported;
        const auto since = std::chrono::steady_clock::now() - lastWrite_;
        const auto heard = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count() * rate_ / 1000000);
        return std::min(reported, delayAfterWrite_ > heard ? delayAfterWrite_ - heard : 0);
    }

    std::unique_ptr<Sink> sink_;
    unsigned rate_;
    std::size_t chunk_;
    bool stopping_ = false;
    // Guarded by the queue's lock: a chunk is between the queue and the device, and what the
    // device held when the last write returned.
    bool writing_ = false;
    std::chrono::steady_clock::time_point lastWrite_{};
    std::uint64_t delayAfterWrite_ = 0;
    std::thread player_;
};

}  // namespace

std::unique_ptr<WaveOut> makeStreamingOutput(std::unique_ptr<Sink> sink, unsigned rate, WaveOut::DoneCallback onDone) {
    return std::make_unique<StreamingOutput>(std::move(sink), rate, std::move(onDone));
}

}  // namespace sound::detail
