// Card messages played as a desktop plays them: through ALSA's default, in real time, to a
// sound server of the test's own of each kind users run (PipeWire through its ALSA plugin,
// PipeWire's pulse server, PulseAudio). The sink's monitor is recorded and must hold the
// message's samples exactly: the servers run at the message's 8000 Hz, so nothing resamples.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "card_fixture.h"
#include "control/host.h"
#include "control/playback.h"
#include "control/state.h"
#include "emulator_port.h"
#include "sound/wave_out.h"
#include "sound_servers.h"

namespace control_test {
namespace {

using namespace control;
using testsupport::SoundStack;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t k4KiBChip = 0xA4;
constexpr std::size_t kMessageBytes = 16000;  // 2 s in four blocks: the worker refills the output
constexpr long kMessageMs = kMessageBytes / 8;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class PlaybackServer : public ::testing::TestWithParam<SoundStack> {
protected:
    void SetUp() override {
        reader = std::make_shared<emulator::Reader>();
        setReaderPort(std::make_unique<EmulatorPort>(reader));
        auto card = std::make_shared<emulator::Card>(k4KiBChip);
        reader->insert(card);
        HandHeader h = HandHeader::formatted(128);
        const std::vector<std::size_t> blocks{6, 7, 8, 9};
        h.channel(1, blocks, kMessageBytes / 16);
        h.seal();
        card->poke(0, h.bytes);
        message = testsupport::soundBytes(kMessageBytes);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const std::size_t from = i * card->blockBytes();
            const std::size_t to = std::min(message.size(), from + card->blockBytes());
            card->poke(blocks[i] * card->blockBytes(), std::vector<std::uint8_t>(message.begin() + from, message.begin() + to));
        }
        sound::setBackend(sound::Backend::Alsa);
        setPlaybackSleeper({});
        setActionMode(ModeStandby);
        server = std::make_unique<testsupport::SoundServer>(GetParam());
        ASSERT_TRUE(server->ready()) << server->log();
    }
    void TearDown() override {
        setHost({});
        server.reset();
        setReaderPort(nullptr);
    }

    // Plays channel 1 at normal speed, running `at` (if given) from PlayMessage's pump once
    // `ms` have passed; the result and how long PlayMessage took.
    std::pair<int, long> play(long ms = 0, std::function<void()> at = nullptr) {
        const auto start = Clock::now();
        bool ran = false;
        setHost({{}, [&] {
                     if (!at || ran || msSince(start) < ms) return;
                     ran = true;
                     at();
                 }});
        const int result = PlayMessage(1, 100);
        const long took = msSince(start);
        setHost({});
        return {result, took};
    }

    std::shared_ptr<emulator::Reader> reader;
    std::vector<std::uint8_t> message;
    std::unique_ptr<testsupport::SoundServer> server;
};

// The message plays whole, in its own time, and the sink receives exactly its samples.
TEST_P(PlaybackServer, CardMessagePlaysWholeInItsOwnTime) {
    ASSERT_TRUE(server->startRecording()) << server->log();
    const auto [result, ms] = play();
    EXPECT_EQ(result, 0) << wavErrorText(result);
    EXPECT_EQ(actionMode(), ModeStandby);
    EXPECT_GE(ms, kMessageMs);
    EXPECT_LT(ms, kMessageMs + 1500) << "held up after its end";
    const auto heard = server->recorded(message.size());
    EXPECT_EQ(testsupport::differences(heard, testsupport::expandMuLaw(message)), "");
    std::printf("%s: a message of %ld ms played in %ld ms\n", testsupport::stackName(GetParam()).c_str(), kMessageMs, ms);
}

// 停止 part-way: StopMessage from the pump ends the playback; what was heard is the message's
// beginning, and nothing after it.
TEST_P(PlaybackServer, StopPartWayEndsIt) {
    ASSERT_TRUE(server->startRecording()) << server->log();
    int stopped = -1;
    const auto [result, ms] = play(500, [&] { stopped = StopMessage(); });
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(result, 0) << wavErrorText(result);
    EXPECT_EQ(actionMode(), ModeStandby);
    EXPECT_LT(ms, kMessageMs);
    const auto heard = server->recorded(message.size());
    EXPECT_EQ(testsupport::differences(heard, testsupport::expandMuLaw(message), true), "");
}

// The server killed part-way: the playback ends with the sound output's own error, which the
// card window shows with its text, as soon as the output finds it gone, not at the stall limit.
TEST_P(PlaybackServer, AServerKilledPartWayIsAnError) {
    const auto [result, ms] = play(700, [&] { server->kill(); });
    EXPECT_GE(result, 1);
    EXPECT_LE(result, 99);
    EXPECT_NE(wavErrorText(result), "") << result;
    EXPECT_LT(ms, 700 + kPlayStallMs / 2);
    EXPECT_EQ(actionMode(), ModeStandby);
    EXPECT_EQ(PauseMessage(), 700) << "the device is closed";
    std::printf("%s: killed at 700 ms, ended in %ld ms with %d (%s)\n", testsupport::stackName(GetParam()).c_str(), ms,
                result, wavErrorText(result).c_str());
}

INSTANTIATE_TEST_SUITE_P(Servers, PlaybackServer,
                         ::testing::Values(SoundStack::PipeWire, SoundStack::PipeWirePulse, SoundStack::PulseAudio),
                         [](const auto& info) { return testsupport::stackName(info.param); });

}  // namespace
}  // namespace control_test
