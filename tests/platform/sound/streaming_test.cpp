// The real-time output over devices of the test's own, shaped like the ones sound servers
// give: one that takes everything at once, one that plays whole cycles only, one that waits
// for more before it starts, a small one. The test decides when a device plays, so a buffer
// can be seen done only once the device has played its last byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "sink.h"
#include "streaming.h"

using namespace sound;

namespace {

constexpr int kSilence = -1;

// A device that takes samples into a buffer and plays them when the test says so.
struct Device {
    std::size_t capacity = 1 << 20;
    std::size_t cycle = 1;    // plays whole cycles only: a last part shorter than one waits
    std::size_t startAt = 1;  // samples it waits for before it starts, unless started
    std::mutex lock;
    int failure = Ok;         // every call fails with it
    bool started = false;
    std::vector<int> given;   // message samples, kSilence for silence
    std::size_t played = 0;
    std::size_t credit = 0;   // time to play that a cycle has not used yet
    int opens = 0;

    std::size_t pending() const { return given.size() - played; }
    // Message samples among those played.
    std::size_t messagePlayed() {
        std::lock_guard g(lock);
        return static_cast<std::size_t>(std::count_if(given.begin(), given.begin() + static_cast<long>(played),
                                                      [](int s) { return s != kSilence; }));
    }
    void play(std::size_t n) {
        std::lock_guard g(lock);
        if (!started) return;
        credit = std::min(credit + n, pending());
        played += credit - credit % cycle;
        credit %= cycle;
    }
    void fail(int error) {
        std::lock_guard g(lock);
        failure = error;
    }
    long take(std::size_t n, const std::uint8_t* samples) {
        std::lock_guard g(lock);
        if (failure) return -failure;
        n = std::min(n, capacity - pending());
        for (std::size_t i = 0; i < n; ++i) given.push_back(samples ? samples[i] : kSilence);
        if (pending() >= startAt) started = true;
        return static_cast<long>(n);
    }
};

class FakeSink : public detail::Sink {
public:
    explicit FakeSink(std::shared_ptr<Device> d) : d_(std::move(d)) {}
    long write(std::span<const std::uint8_t> s) override { return d_->take(s.size(), s.data()); }
    long writeSilence(std::size_t n) override { return d_->take(n, nullptr); }
    void start() override {
        std::lock_guard g(d_->lock);
        d_->started = true;
    }
    int status(Status& s) override {
        std::lock_guard g(d_->lock);
        if (d_->failure) return d_->failure;
        s.pending = s.buffered = d_->pending();
        s.capacity = d_->capacity;
        s.state = !d_->started ? State::Stopped : s.pending ? State::Running : State::Underrun;
        return Ok;
    }
    void drop() override {
        std::lock_guard g(d_->lock);
        d_->given.resize(d_->played);
    }

private:
    std::shared_ptr<Device> d_;
};

struct Samples {
    explicit Samples(std::size_t n, std::uint8_t first) : bytes(n) {
        std::iota(bytes.begin(), bytes.end(), first);
        buffer.data = bytes.data();
        buffer.length = n;
    }
    std::vector<std::uint8_t> bytes;
    WaveBuffer buffer;
};

std::unique_ptr<WaveOut> output(const std::shared_ptr<Device>& d, WaveOut::DoneCallback done, int openError = Ok) {
    auto open = [d, openError](int& result) -> std::unique_ptr<detail::Sink> {
        std::lock_guard g(d->lock);
        ++d->opens;
        result = openError;
        if (openError) return nullptr;
        return std::make_unique<FakeSink>(d);
    };
    return detail::makeStreamingOutput(open, 8000, std::move(done));
}

// Until `condition` holds, the device plays `step` samples every few milliseconds; false
// after ten seconds.
bool playUntil(Device& d, std::size_t step, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        d.play(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::uint64_t position(WaveOut& out) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(out.position(bytes), Ok);
    return bytes;
}

// Whatever the device, a buffer is done once its last byte has been played, never when the
// device took it; the position is what was played; the device gets the message whole, in
// order, with silence only behind it.
TEST(Streaming, ABufferIsDoneWhenItsLastByteHasBeenPlayed) {
    struct Case {
        const char* name;
        std::size_t capacity, cycle, startAt;
    };
    const Case cases[] = {
        {"takes everything at once", 1 << 20, 1, 1},
        {"plays whole cycles of 128 only", 1 << 20, 128, 1},
        {"waits for more than the message", 1 << 20, 1, 4000},
        {"holds 64", 64, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = std::make_shared<Device>();
        d->capacity = c.capacity;
        d->cycle = c.cycle;
        d->startAt = c.startAt;
        Samples a(300, 1), b(500, 2);
        std::vector<std::pair<WaveBuffer*, std::size_t>> done;  // and the message played then
        std::mutex doneLock;
        auto out = output(d, [&](WaveBuffer& w) {
            std::lock_guard g(doneLock);
            done.emplace_back(&w, d->messagePlayed());
        });
        // Both queued before the output runs: with nothing more to give, a device runs on
        // with silence behind what it was given.
        ASSERT_EQ(out->pause(), Ok);
        for (Samples* s : {&a, &b}) {
            ASSERT_EQ(out->prepare(s->buffer), Ok);
            ASSERT_EQ(out->write(s->buffer), Ok);
        }
        ASSERT_EQ(out->restart(), Ok);
        std::uint64_t lastPosition = 0;
        const bool finished = playUntil(*d, 7, [&] {
            const std::uint64_t p = position(*out);
            EXPECT_LE(p, d->messagePlayed());
            EXPECT_GE(p, lastPosition);
            lastPosition = p;
            std::lock_guard g(doneLock);
            return done.size() == 2;
        });
        ASSERT_TRUE(finished) << "played " << d->messagePlayed();
        EXPECT_EQ(done[0].first, &a.buffer);
        EXPECT_GE(done[0].second, 300u);
        EXPECT_EQ(done[1].first, &b.buffer);
        EXPECT_EQ(done[1].second, 800u);
        EXPECT_EQ(position(*out), 800u);
        std::lock_guard g(d->lock);
        std::vector<int> expected(a.bytes.begin(), a.bytes.end());
        expected.insert(expected.end(), b.bytes.begin(), b.bytes.end());
        ASSERT_GE(d->given.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d->given.begin()));
        EXPECT_TRUE(std::all_of(d->given.begin() + 800, d->given.end(), [](int s) { return s == kSilence; }));
        EXPECT_EQ(d->opens, 1);
    }
}

// The device opens with the first samples to play: not with the output, not while it is
// paused; and its error comes from the call that opened it.
TEST(Streaming, TheDeviceOpensWithTheFirstSamplesToPlay) {
    for (const int openError : {Ok, ErrAllocated}) {
        SCOPED_TRACE(openError);
        auto d = std::make_shared<Device>();
        auto out = output(d, nullptr, openError);
        Samples a(100, 1), empty(0, 0);
        out->prepare(a.buffer);
        out->prepare(empty.buffer);
        EXPECT_EQ(out->write(empty.buffer), Ok);
        ASSERT_EQ(out->pause(), Ok);
        EXPECT_EQ(out->write(a.buffer), Ok);
        EXPECT_EQ(d->opens, 0) << "nothing to play yet";
        EXPECT_EQ(out->restart(), openError);
        EXPECT_EQ(d->opens, 1);
        if (openError) {
            EXPECT_FALSE(a.buffer.queued) << "handed back";
            std::uint64_t bytes = 0;
            EXPECT_EQ(out->position(bytes), openError);
            EXPECT_EQ(out->write(a.buffer), openError);
        } else {
            EXPECT_TRUE(playUntil(*d, 10, [&] { return !a.buffer.queued; }));
        }
        EXPECT_EQ(out->reset(), Ok);
        EXPECT_EQ(out->close(), Ok);
    }
}

// A device that fails while it plays (its server gone): every buffer comes back, and the
// output's calls give the error, but for reset and close, which still succeed.
TEST(Streaming, ADeviceThatFailsWhilePlayingHandsEveryBufferBack) {
    auto d = std::make_shared<Device>();
    d->capacity = 200;
    std::atomic<int> done{0};
    auto out = output(d, [&](WaveBuffer&) { ++done; });
    Samples a(800, 1), b(800, 2);
    for (Samples* s : {&a, &b}) {
        out->prepare(s->buffer);
        out->write(s->buffer);
    }
    ASSERT_TRUE(playUntil(*d, 10, [&] { return position(*out) >= 100; }));
    d->fail(ErrUnspecified);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(done, 2);
    std::uint64_t bytes = 0;
    EXPECT_EQ(out->position(bytes), ErrUnspecified);
    EXPECT_EQ(out->write(a.buffer), ErrUnspecified);
    EXPECT_EQ(out->restart(), ErrUnspecified);
    EXPECT_EQ(out->reset(), Ok);
    EXPECT_EQ(out->close(), Ok);
}

// A reset while the device holds samples: the buffers come back at once, the position is 0,
// and what the device held is dropped, so the next buffer plays from its first byte.
TEST(Streaming, ResetDropsWhatTheDeviceHolds) {
    auto d = std::make_shared<Device>();
    auto out = output(d, nullptr);
    Samples a(800, 1), b(100, 50);
    out->prepare(a.buffer);
    out->write(a.buffer);
    ASSERT_TRUE(playUntil(*d, 10, [&] { return position(*out) >= 100; }));
    ASSERT_EQ(out->reset(), Ok);
    EXPECT_FALSE(a.buffer.queued);
    EXPECT_EQ(position(*out), 0u);
    ASSERT_TRUE(playUntil(*d, 0, [&] {
        std::lock_guard g(d->lock);
        return d->pending() == 0;
    })) << "dropped";
    const std::size_t heardBefore = d->messagePlayed();
    out->prepare(b.buffer);
    out->write(b.buffer);
    ASSERT_TRUE(playUntil(*d, 10, [&] { return !b.buffer.queued; }));
    EXPECT_EQ(position(*out), 100u);
    std::lock_guard g(d->lock);
    ASSERT_GE(d->played, heardBefore + 100);
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), d->given.begin() + static_cast<long>(heardBefore)));
    EXPECT_EQ(out->close(), Ok);
}

}  // namespace
