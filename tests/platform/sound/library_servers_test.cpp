// File playback as the card window does it, through ALSA's default to a sound server of the
// test's own of each kind users run: 1024-byte blocks, the first at once, then one at every
// 70-ms tick while at most 14 are pending, until none is. The sink's monitor is recorded
// and must hold the file's samples exactly (the servers run at 8000 Hz: nothing resamples).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "sound/sound_library.h"
#include "sound/wave_out.h"
#include "sound_servers.h"

namespace {

using testsupport::SoundStack;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class LibraryServer : public ::testing::TestWithParam<SoundStack> {
protected:
    void SetUp() override {
        sound::setBackend(sound::Backend::Alsa);
        server = std::make_unique<testsupport::SoundServer>(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
    }
    void TearDown() override {
        sound::Stop();
        server.reset();
    }

    // Feeds `file` as the window's timer does, running `at` (if given) at the first tick after
    // `ms`; true when `at` stopped the feed. The milliseconds until the feed found nothing
    // pending (or `at` stopped it).
    long feed(const std::vector<std::uint8_t>& file, long ms = 0, std::function<bool()> at = nullptr) {
        const auto start = Clock::now();
        std::size_t next = 0;
        const auto give = [&] {
            if (next >= file.size()) return;
            sound::SetWaveData(file.data() + next);
            next += sound::soundBlockBytes;
        };
        sound::Play();
        give();
        for (auto tick = start;;) {
            tick += std::chrono::milliseconds(70);
            std::this_thread::sleep_until(tick);
            if (at && msSince(start) >= ms && std::exchange(at, nullptr)()) break;
            const int pending = sound::setbuffers();
            if (pending == 0) break;
            if (pending <= 14) give();
        }
        sound::Stop();
        return msSince(start);
    }

    std::unique_ptr<testsupport::SoundServer> server;
};

TEST_P(LibraryServer, AFilePlaysWholeInItsOwnTime) {
    const auto file = testsupport::soundBytes(12 * sound::soundBlockBytes);
    const long fileMs = static_cast<long>(file.size() / 8);
    ASSERT_TRUE(server->startRecording()) << server->log();
    const long ms = feed(file);
    EXPECT_GE(ms, fileMs);
    EXPECT_LT(ms, fileMs + 1500);
    const auto heard = server->recorded(file.size());
    EXPECT_EQ(testsupport::differences(heard, testsupport::expandMuLaw(file)), "");
    std::printf("%s: a file of %ld ms played in %ld ms\n", testsupport::stackName(GetParam()).c_str(), fileMs, ms);
}

// 停止 part-way: the output stops at once; what was heard is the file's beginning.
TEST_P(LibraryServer, StopPartWayEndsIt) {
    const auto file = testsupport::soundBytes(12 * sound::soundBlockBytes);
    ASSERT_TRUE(server->startRecording()) << server->log();
    const long ms = feed(file, 500, [] { return true; });
    EXPECT_LT(ms, static_cast<long>(file.size() / 8));
    const auto heard = server->recorded(file.size());
    EXPECT_EQ(testsupport::differences(heard, testsupport::expandMuLaw(file), true), "");
}

// The server killed part-way: file playback has no error report of its own, but it ends
// there (nothing is pending any more) instead of running on in silence.
TEST_P(LibraryServer, AServerKilledPartWayEndsIt) {
    const auto file = testsupport::soundBytes(24 * sound::soundBlockBytes);
    const long ms = feed(file, 500, [&] {
        server->kill();
        return false;
    });
    EXPECT_LT(ms, 500 + 1500);
    std::printf("%s: a file of %ld ms, its server killed at 500 ms, ended in %ld ms\n",
                testsupport::stackName(GetParam()).c_str(), static_cast<long>(file.size() / 8), ms);
}

INSTANTIATE_TEST_SUITE_P(Servers, LibraryServer,
                         ::testing::Values(SoundStack::PipeWire, SoundStack::PipeWirePulse, SoundStack::PulseAudio),
                         [](const auto& info) { return testsupport::stackName(info.param); });

}  // namespace
