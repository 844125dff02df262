#pragma once
// Sound servers of the test's own, of each kind a Linux desktop runs, each with a null sink
// that plays in real time at 8000 Hz mono (so that nothing resamples on the way and the
// samples recorded from its monitor are the samples played):
//   PipeWire       a PipeWire session (pipewire, wireplumber, their own runtime folder and
//                  session bus) with ALSA's default set to PipeWire's plugin, as Debian's
//                  pipewire-alsa sets it;
//   PipeWirePulse  the same session, played through its pulse server (pipewire-pulse) and
//                  ALSA's pulse plugin;
//   PulseAudio     a PulseAudio server, through ALSA's pulse plugin.
// While a server lives, ALSA's default in the test process leads to it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server_process.h"

namespace testsupport {

enum class SoundStack { PipeWire, PipeWirePulse, PulseAudio };
std::string stackName(SoundStack stack);

class SoundServer {
public:
    explicit SoundServer(SoundStack stack);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Up, its sink chosen, and ALSA's default in this process leading to it.
    bool ready() const { return ready_; }
    std::string log() const;

    // Records the sink's monitor from now on: 16-bit mono at 8000 Hz. False when the
    // recording did not start.
    bool startRecording();
    // Everything recorded once it holds `samples` samples from its first sound on (or after
    // ten seconds); the recording ends.
    std::vector<std::int16_t> recorded(std::size_t samples);

    // Kills the server the program plays to, as a crash would.
    void kill();

private:
    void startPulseAudio();
    void startPipeWire();
    bool pipeWireReady() const;
    void writeAlsaConfiguration(const std::string& pcm);
    void setInThisProcess(const std::string& variable, const std::string& value);
    std::vector<std::pair<std::string, std::string>> sessionEnvironment() const;
    std::vector<std::int16_t> readRecording() const;

    SoundStack stack_;
    std::filesystem::path dir_;
    std::string pulseAddress_;
    ServerProcess bus_, pipewire_, sessionManager_, pulse_, recorder_;
    std::vector<std::string> routed_;  // environment variables this server set
    bool ready_ = false;
};

// `n` µ-law bytes of sound: none is one of µ-law's two silences (0xFF, 0x7F), so that the
// first sound recorded is the first byte's sample.
std::vector<std::uint8_t> soundBytes(std::size_t n);

// Samples as a sound card's µ-law table gives them.
std::vector<std::int16_t> expandMuLaw(const std::vector<std::uint8_t>& codes);

// How a recording differs from `expected` ("" where it does not): its first sound is the
// first expected sample, and from there it holds every expected sample in order, then only
// silence. With `cutShort`, a part of them (not all) then silence.
std::string differences(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& expected,
                        bool cutShort = false);

}  // namespace testsupport
