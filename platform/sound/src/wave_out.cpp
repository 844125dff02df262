/*
 * Selects the back end for new outputs and builds it. openWaveOut reads the atomic `current` once,
 * so a later setBackend affects only outputs opened after it. Recording gives an output driven by
 * a virtual clock. Null and Alsa give a streaming output whose opener runs only when the first
 * samples are to play. errorText turns a result code into the message shown to the user.
 */
#include <atomic>

#include "sink.h"
#include "sound/wave_out.h"
#include "streaming.h"

namespace sound {
namespace {

std::atomic<Backend> current{Backend::Alsa};

}  // namespace

void setBackend(Backend b) { current = b; }
Backend backend() { return current; }

std::string errorText(int result) {
    switch (result) {
    case ErrUnspecified: return "サウンド出力でエラーが発生しました。";
    case ErrBadDeviceId: return "サウンド出力デバイスが見つかりません。";
    case ErrAllocated: return "サウンド出力デバイスは使用中です。";
    case ErrInvalidHandle: return "サウンド出力デバイスが開かれていません。";
    case ErrNoDriver: return "サウンド出力のドライバがありません。";
    case ErrNoMemory: return "サウンド出力のメモリが不足しています。";
    case ErrInvalidParameter: return "サウンド出力に無効な値が渡されました。";
    case ErrBadFormat: return "この形式のサウンドは出力できません。";
    case ErrStillPlaying: return "サウンドの出力中です。";
    case ErrUnprepared: return "サウンド出力の準備ができていません。";
    // A code not named above gives an empty string.
    default: return {};
    }
}

int openWaveOut(std::unique_ptr<WaveOut>& out, unsigned samplesPerSecond, WaveOut::DoneCallback onDone,
                NoDevice noDevice) {
    // `out` is cleared first, so a rejected rate leaves it null along with ErrBadFormat.
    out.reset();
    if (samplesPerSecond < minRate || samplesPerSecond > maxRate) return ErrBadFormat;
    const unsigned rate = samplesPerSecond;
    switch (current.load()) {
    case Backend::Recording:
        out = detail::makeRecordingOutput(rate, std::move(onDone));
        return Ok;
    case Backend::Null:
        out = detail::makeStreamingOutput([rate](int&) { return detail::openNullSink(rate); }, rate, std::move(onDone));
        return Ok;
    case Backend::Alsa: {
        // With PlaySilently, a failed ALSA open falls back to the null sink. The sink is then
        // non-null, so startDevice returns Ok even though `result` holds ALSA's error.
        auto open = [rate, noDevice](int& result) {
            auto sink = detail::openAlsaSink(rate, result);
            if (!sink && noDevice == NoDevice::PlaySilently) sink = detail::openNullSink(rate);
            return sink;
        };
        out = detail::makeStreamingOutput(std::move(open), rate, std::move(onDone));
        return Ok;
    }
    }
    // Reached only for a Backend value that none of the cases name.
    return ErrNoDriver;
}

}  // namespace sound
