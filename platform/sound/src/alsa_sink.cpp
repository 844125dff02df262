// The system's default sound device through ALSA, wherever its default leads: PipeWire's or
// PulseAudio's plugin, a card, the null device. The ALSA library is loaded with the first
// sound played: a run that plays none (the start above all) never loads it.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "mu_law.h"
#include "sink.h"
#include "sound/wave_out.h"

namespace sound::detail {
namespace {

// What the device may hold: enough to ride out a busy machine, and a third of it more than a
// sound server's cycle (the output keeps at least that much in it behind a message's last
// samples, with silence); a stop drops it at once.
constexpr unsigned kLatencyUs = 400000;

// ALSA reports a missing device on stderr as well; the caller gets a number instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The ALSA entry points used here, from the library loaded on first use.
struct Alsa {
    decltype(&snd_pcm_open) pcmOpen = nullptr;
    decltype(&snd_pcm_set_params) pcmSetParams = nullptr;
    decltype(&snd_pcm_get_params) pcmGetParams = nullptr;
    decltype(&snd_pcm_writei) pcmWritei = nullptr;
    decltype(&snd_pcm_recover) pcmRecover = nullptr;
    decltype(&snd_pcm_delay) pcmDelay = nullptr;
    decltype(&snd_pcm_avail) pcmAvail = nullptr;
    decltype(&snd_pcm_state) pcmState = nullptr;
    decltype(&snd_pcm_start) pcmStart = nullptr;
    decltype(&snd_pcm_drop) pcmDrop = nullptr;
    decltype(&snd_pcm_prepare) pcmPrepare = nullptr;
    decltype(&snd_pcm_close) pcmClose = nullptr;

    bool loaded() const {
        return pcmOpen && pcmSetParams && pcmGetParams && pcmWritei && pcmRecover && pcmDelay && pcmAvail &&
               pcmState && pcmStart && pcmDrop && pcmPrepare && pcmClose;
    }
};

template <class F>
void bind(void* lib, F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
}

// The library stays loaded for the rest of the run; nullptr where it is not installed.
const Alsa* alsa() {
    static const Alsa* const loaded = [] () -> const Alsa* {
        void* lib = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static Alsa a;
        bind(lib, a.pcmOpen, "snd_pcm_open");
        bind(lib, a.pcmSetParams, "snd_pcm_set_params");
        bind(lib, a.pcmGetParams, "snd_pcm_get_params");
        bind(lib, a.pcmWritei, "snd_pcm_writei");
        bind(lib, a.pcmRecover, "snd_pcm_recover");
        bind(lib, a.pcmDelay, "snd_pcm_delay");
        bind(lib, a.pcmAvail, "snd_pcm_avail");
        bind(lib, a.pcmState, "snd_pcm_state");
        bind(lib, a.pcmStart, "snd_pcm_start");
        bind(lib, a.pcmDrop, "snd_pcm_drop");
        bind(lib, a.pcmPrepare, "snd_pcm_prepare");
        bind(lib, a.pcmClose, "snd_pcm_close");
        decltype(&snd_lib_error_set_handler) setHandler = nullptr;
        bind(lib, setHandler, "snd_lib_error_set_handler");
        if (!a.loaded() || !setHandler) return nullptr;
        setHandler(quietAlsa);
        return &a;
    }();
    return loaded;
}

// The output's error for an ALSA one: a device that another program holds is in use, one
// that is not there (or went away) is not found.
int outputError(long alsaError) {
    switch (-alsaError) {
    case EBUSY: return ErrAllocated;
    case ENOENT:
    case ENODEV:
    case ENXIO: return ErrBadDeviceId;
    case ENOMEM: return ErrNoMemory;
    default: return ErrUnspecified;
    }
}

class AlsaSink : public Sink {
public:
    AlsaSink(const Alsa& alsa, snd_pcm_t* pcm, unsigned rate, snd_pcm_uframes_t bufferFrames)
        : alsa_(alsa), pcm_(pcm), rate_(rate), bufferFrames_(bufferFrames) {}
    ~AlsaSink() override {
        alsa_.pcmDrop(pcm_);
        alsa_.pcmClose(pcm_);
    }

    long write(std::span<const std::uint8_t> samples) override {
        frames_.resize(samples.size());
        std::transform(samples.begin(), samples.end(), frames_.begin(), [](std::uint8_t s) { return muLawTable[s]; });
        return writeFrames(frames_.size());
    }

    long writeSilence(std::size_t samples) override {
        frames_.assign(samples, 0);
        return writeFrames(samples);
    }

    void start() override {
        if (alsa_.pcmState(pcm_) == SND_PCM_STATE_PREPARED) alsa_.pcmStart(pcm_);
    }

    int status(Status& s) override {
        const snd_pcm_state_t state = alsa_.pcmState(pcm_);
        if (state == SND_PCM_STATE_DISCONNECTED) return ErrBadDeviceId;
        snd_pcm_sframes_t delay = 0;
        const int delayResult = alsa_.pcmDelay(pcm_, &delay);
        if (state == SND_PCM_STATE_XRUN) return underrunStatus(delayResult, delay, s);
        underrun_ = false;
        // What the device has not taken from its buffer yet, and what it says is still to be
        // heard: a server may have taken samples long before they are heard, or take the
        // last ones only when more come.
        const snd_pcm_sframes_t avail = alsa_.pcmAvail(pcm_);
        const auto held = avail >= 0 ? bufferFrames_ - std::min<snd_pcm_uframes_t>(avail, bufferFrames_) : 0;
        const auto said = delayResult == 0 && delay > 0 ? static_cast<std::uint64_t>(delay) : 0;
        s.buffered = held;
        s.capacity = bufferFrames_;
        s.pending = std::max<std::uint64_t>(held, said);
        s.state = state == SND_PCM_STATE_PREPARED ? State::Stopped : State::Running;
        return Ok;
    }

    void drop() override {
        alsa_.pcmDrop(pcm_);
        alsa_.pcmPrepare(pcm_);
        underrun_ = false;
    }

private:
    long writeFrames(std::size_t count) {
        snd_pcm_sframes_t taken = alsa_.pcmWritei(pcm_, frames_.data(), count);
        if (taken == -EINTR) taken = alsa_.pcmWritei(pcm_, frames_.data(), count);
        if (taken == -EPIPE || taken == -ESTRPIPE) {
            // Prepared again after an underrun; a device that fails the very next write is gone
            // (PipeWire's plugin, its server killed, prepares and fails again every time).
            if (const int e = alsa_.pcmRecover(pcm_, static_cast<int>(taken), 1); e < 0) return -outputError(e);
            underrun_ = false;
            taken = alsa_.pcmWritei(pcm_, frames_.data(), count);
        }
        if (taken == -EAGAIN) return 0;
        if (taken < 0) return -outputError(taken);
        return taken;
    }

    // A device in underrun has played what it took. A sound server's plugin declares it as
    // soon as the server has taken the last samples, and goes on reporting the delay it had
    // then: that drains in real time. A plugin that can no longer tell has lost its server.
    int underrunStatus(int delayResult, snd_pcm_sframes_t delay, Status& s) {
        if (delayResult < 0 && delayResult != -EPIPE) return outputError(delayResult);
        const auto now = std::chrono::steady_clock::now();
        if (!underrun_) {
            underrun_ = true;
            underrunAt_ = now;
            underrunDelay_ = delayResult == 0 && delay > 0 ? static_cast<std::uint64_t>(delay) : 0;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - underrunAt_).count();
        const auto heard = static_cast<std::uint64_t>(us) * rate_ / 1000000;
        s.pending = underrunDelay_ > heard ? underrunDelay_ - heard : 0;
        s.buffered = 0;
        s.capacity = bufferFrames_;
        s.state = State::Underrun;
        return Ok;
    }

    const Alsa& alsa_;
    snd_pcm_t* pcm_;
    unsigned rate_;
    snd_pcm_uframes_t bufferFrames_;
    std::vector<std::int16_t> frames_;
    bool underrun_ = false;
    std::chrono::steady_clock::time_point underrunAt_{};
    std::uint64_t underrunDelay_ = 0;
};

// The device to open: "default" unless KV_SOUND_DEVICE names another (e.g. "null").
const char* deviceName() {
    const char* name = std::getenv("KV_SOUND_DEVICE");
    return name && *name ? name : "default";
}

}  // namespace

std::unique_ptr<Sink> openAlsaSink(unsigned rate, int& result) {
    const Alsa* a = alsa();
    if (!a) {
        result = ErrNoDriver;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    // Not waiting: neither for a device that another program holds nor, later, for room.
    if (const int e = a->pcmOpen(&pcm, deviceName(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); e < 0) {
        result = e == -EBUSY ? ErrAllocated : ErrBadDeviceId;
        return nullptr;
    }
    // 16-bit samples, which every plugin takes, at the message's own rate: ALSA resamples
    // where the device does not run at it.
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (a->pcmSetParams(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, kLatencyUs) < 0 ||
        a->pcmGetParams(pcm, &bufferFrames, &periodFrames) < 0) {
        a->pcmClose(pcm);
        result = ErrBadFormat;
        return nullptr;
    }
    result = Ok;
    return std::make_unique<AlsaSink>(*a, pcm, rate, bufferFrames);
}

}  // namespace sound::detail
