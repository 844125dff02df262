/*
 * Exercises the wave output on two backends: a recording backend whose virtual clock the test
 * advances, so positions, completions and played bytes can be checked exactly, and ALSA, pointed
 * by KV_SOUND_DEVICE at ALSA's null device or at a name that does not exist. The output tests
 * follow one order: open at a rate, prepare each buffer, write it, advance time or wait, and reset
 * before unprepare or close while anything is still queued. The sound library tests drive Play,
 * SetWaveData, setbuffers and Stop on the same backends and check the count of pending blocks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "sound/recording.h"
#include "sound/sound_library.h"
#include "sound/wave_out.h"

using namespace sound;

namespace {

// Pairs bytes counting up from 1 (wrapping after 255) with a WaveBuffer pointing at them;
// buffer.data points into this object's own vector, so a copy of a Samples would still point at
// the original's bytes.
struct Samples {
    explicit Samples(std::size_t n) : bytes(n) {
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        buffer.data = bytes.data();
        buffer.length = n;
    }
    std::vector<std::uint8_t> bytes;
    WaveBuffer buffer;
};

// Selects the recording backend with an empty record before each test and sets ALSA back
// afterwards, so the ALSA tests below start from the backend they expect.
class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        setBackend(Backend::Recording);
        recording::clear();
    }
    void TearDown() override { setBackend(Backend::Alsa); }

    // The done callback appends each finished buffer to `done`, so a test reads the order in which
    // buffers were handed back from it.
    std::unique_ptr<WaveOut> open(unsigned rate) {
        std::unique_ptr<WaveOut> out;
        EXPECT_EQ(openWaveOut(out, rate, [this](WaveBuffer& b) { done.push_back(&b); }), Ok);
        return out;
    }
    std::uint64_t position(WaveOut& out) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(out.position(bytes), Ok);
        return bytes;
    }
    // Finished buffers in the order the output handed them back.
    std::vector<WaveBuffer*> done;
};

TEST_F(Recording, PlaysQueuedBuffersInOrderOnTheVirtualClock) {
    auto out = open(8000);
    Samples a(1000), empty(0);
    ASSERT_EQ(out->prepare(a.buffer), Ok);
    ASSERT_EQ(out->prepare(empty.buffer), Ok);
    ASSERT_EQ(out->write(a.buffer), Ok);
    ASSERT_EQ(out->write(empty.buffer), Ok);

    // At 8000 Hz, 50 ms is 50 × 8 = 400 bytes, short of the 1000-byte buffer, so nothing is done
    // yet.
    recording::advance(50);
    EXPECT_EQ(position(*out), 400u);
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(a.buffer.queued);

    recording::advance(100);  // finishes the first and, right behind it, the empty one
    // 150 ms in all would be 1200 bytes, but only 1000 were queued, so the position stops at the
    // buffer's end.
    EXPECT_EQ(position(*out), 1000u);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], &a.buffer);
    EXPECT_EQ(done[1], &empty.buffer);
    EXPECT_TRUE(a.buffer.done && !a.buffer.queued);
    // The record holds exactly the written bytes; the empty buffer adds nothing.
    EXPECT_EQ(recording::played(), a.bytes);
    EXPECT_EQ(out->close(), Ok);
}

// At 24000 Hz one second covers 24000 bytes, far more than the 600 queued, so a single advance
// finishes both 300-byte buffers and the position stops at 600.
TEST_F(Recording, OneStepCanFinishBothBuffers) {
    auto out = open(24000);
    Samples a(300), b(300);
    for (auto* s : {&a, &b}) {
        out->prepare(s->buffer);
        out->write(s->buffer);
    }
    recording::advance(1000);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_EQ(position(*out), 600u);
}

// At 4000 Hz, 250 ms plays 1000 bytes; the 1000 ms while paused add nothing, and 250 ms after
// restart add 1000 more, giving 2000 of the 4000-byte buffer.
TEST_F(Recording, PauseHoldsThePositionAndRestartGoesOn) {
    auto out = open(4000);
    Samples a(4000);
    out->prepare(a.buffer);
    out->write(a.buffer);
    recording::advance(250);
    ASSERT_EQ(out->pause(), Ok);
    recording::advance(1000);
    EXPECT_EQ(position(*out), 1000u);
    ASSERT_EQ(out->restart(), Ok);
    recording::advance(250);
    EXPECT_EQ(position(*out), 2000u);
}

// 10 ms at 8000 Hz is only 80 bytes into the first buffer, yet reset returns both buffers through
// the done callback, the untouched second one too.
TEST_F(Recording, ResetHandsEveryBufferBackAndClearsThePosition) {
    auto out = open(8000);
    Samples a(800), b(800);
    for (auto* s : {&a, &b}) {
        out->prepare(s->buffer);
        out->write(s->buffer);
    }
    recording::advance(10);
    ASSERT_EQ(out->reset(), Ok);
    EXPECT_EQ(done.size(), 2u);
    EXPECT_FALSE(a.buffer.queued || b.buffer.queued);
    EXPECT_EQ(position(*out), 0u);
    EXPECT_EQ(out->close(), Ok);
}

TEST_F(Recording, RefusesWhatTheDeviceCannotDo) {
    std::unique_ptr<WaveOut> none;
    // 3999 and 24001 lie one past each end of the rates the tests above open (4000 and 24000), and
    // both are refused as a bad format.
    EXPECT_EQ(openWaveOut(none, 3999, nullptr), ErrBadFormat);
    EXPECT_EQ(openWaveOut(none, 24001, nullptr), ErrBadFormat);

    auto out = open(8000);
    Samples a(100);
    // A buffer must be prepared before it is written; while it is queued, neither unprepare nor
    // close is allowed; after reset both succeed, and a closed output answers with
    // ErrInvalidHandle.
    EXPECT_EQ(out->write(a.buffer), ErrUnprepared);
    out->prepare(a.buffer);
    out->write(a.buffer);
    EXPECT_EQ(out->unprepare(a.buffer), ErrStillPlaying);
    EXPECT_EQ(out->close(), ErrStillPlaying);
    out->reset();
    EXPECT_EQ(out->unprepare(a.buffer), Ok);
    EXPECT_EQ(out->close(), Ok);
    EXPECT_EQ(out->pause(), ErrInvalidHandle);
    EXPECT_FALSE(errorText(ErrInvalidHandle).empty());
}

// setbuffers gives the number of blocks handed over and not yet played, so three blocks count 3
// before any time passes.
TEST_F(Recording, SoundLibraryCountsPendingBlocksUntilPlayed) {
    std::vector<std::uint8_t> block(soundBlockBytes, 0x7F);
    Play();
    for (int i = 0; i < 3; ++i) SetWaveData(block.data());
    EXPECT_EQ(setbuffers(), 3);
    recording::advance(128);  // one 1024-byte block at 8 kHz
    EXPECT_EQ(setbuffers(), 2);
    // 256 ms more is two further blocks of 128 ms each, which leaves none pending.
    recording::advance(256);
    EXPECT_EQ(setbuffers(), 0);
    EXPECT_EQ(recording::played().size(), 3 * soundBlockBytes);
    // A block given just before Stop does not count afterwards: Stop leaves nothing pending.
    SetWaveData(block.data());
    Stop();
    EXPECT_EQ(setbuffers(), 0);
}

// The ALSA path, through ALSA's own null device so that it runs on machines without sound.
TEST(Alsa, PlaysThroughTheNullDevice) {
    // The device name comes from KV_SOUND_DEVICE; it is unset at the end so that later tests use
    // the default device again.
    setenv("KV_SOUND_DEVICE", "null", 1);
    setBackend(Backend::Alsa);
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::unique_ptr<WaveOut> out;
    ASSERT_EQ(openWaveOut(out, 8000,
                          [&](WaveBuffer&) {
                              std::lock_guard g(m);
                              finished = true;
                              cv.notify_all();
                          }),
              Ok);
    Samples a(400);  // 50 ms
    out->prepare(a.buffer);
    out->write(a.buffer);
    std::unique_lock g(m);
    // The done callback runs on another thread, so the flag is set and read under the mutex, with
    // up to ten seconds allowed.
    EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return finished; }));
    g.unlock();
    EXPECT_EQ(out->close(), Ok);
    unsetenv("KV_SOUND_DEVICE");
}

// No sound device: card playback is told (the device opens with the first samples to play,
// and that call gives the output's error), while file playback runs its course in silence.
TEST(Alsa, NoDeviceIsAnErrorForTheDeviceAndSilenceForTheLibrary) {
    setenv("KV_SOUND_DEVICE", "kv_no_such_device", 1);
    setBackend(Backend::Alsa);
    std::unique_ptr<WaveOut> out;
    // Opening succeeds even with no device, because the device opens only with the first samples
    // to play; the write that would open it fails with ErrBadDeviceId and hands the buffer back
    // unqueued.
    ASSERT_EQ(openWaveOut(out, 8000, nullptr), Ok);
    Samples a(100);
    out->prepare(a.buffer);
    EXPECT_EQ(out->write(a.buffer), ErrBadDeviceId);
    EXPECT_FALSE(a.buffer.queued);
    std::uint64_t bytes = 0;
    EXPECT_EQ(out->position(bytes), ErrBadDeviceId);
    EXPECT_EQ(out->reset(), Ok);
    EXPECT_EQ(out->close(), Ok);
    EXPECT_EQ(errorText(ErrBadDeviceId), "サウンド出力デバイスが見つかりません。");

    // File playback on the same missing device reports no error: the block counts as pending, then
    // drains to 0 within five seconds, as if played in silence.
    std::vector<std::uint8_t> block(soundBlockBytes, 0xFF);
    Play();
    SetWaveData(block.data());
    EXPECT_EQ(setbuffers(), 1);
    const auto start = std::chrono::steady_clock::now();
    while (setbuffers() != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(setbuffers(), 0);
    Stop();
    unsetenv("KV_SOUND_DEVICE");
}

}  // namespace
