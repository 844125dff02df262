#pragma once
#include <functional>
#include <memory>

#include "sink.h"
#include "sound/wave_out.h"

namespace sound::detail {

// Opens the device (on the first samples to play): the sink, or nullptr and the output's error.
using SinkOpener = std::function<std::unique_ptr<Sink>(int& result)>;

std::unique_ptr<WaveOut> makeStreamingOutput(SinkOpener open, unsigned rate, WaveOut::DoneCallback onDone);
std::unique_ptr<WaveOut> makeRecordingOutput(unsigned rate, WaveOut::DoneCallback onDone);

}  // namespace sound::detail
