#pragma once
// Where a real-time device sends its samples. Only the output's own thread calls a sink, and
// no call waits for the device: the thread comes back when it has room.
#include <cstdint>
#include <memory>
#include <span>

namespace sound::detail {

class Sink {
public:
    enum class State {
        Stopped,   // given samples, waiting for more before it starts
        Running,
        Underrun,  // has taken all it was given and stopped
    };
    struct Status {
        State state = State::Stopped;
        std::uint64_t pending = 0;  // samples taken and not heard yet
        std::uint64_t buffered = 0;  // of those, what is still in the device's own buffer
        std::uint64_t capacity = 0;  // what that buffer holds
    };

    virtual ~Sink() = default;
    // Takes as many µ-law samples as the device has room for now: how many it took, or the
    // output's error (negative) when the device failed.
    virtual long write(std::span<const std::uint8_t> samples) = 0;
    virtual long writeSilence(std::size_t samples) = 0;
    // Starts a device that waits for more than it has been given.
    virtual void start() {}
    // What the device holds, or the output's error when it failed.
    virtual int status(Status& status) = 0;
    // Discards what the device holds; it starts again with the next write.
    virtual void drop() {}
};

// The system's default ALSA device, or nullptr with `result` set when it cannot be opened.
std::unique_ptr<Sink> openAlsaSink(unsigned rate, int& result);
// A device that plays nothing, in real time.
std::unique_ptr<Sink> openNullSink(unsigned rate);

}  // namespace sound::detail
