#pragma once
// The queue every device shares: prepared buffers in order, the bytes a device has taken and
// the bytes heard, the pause flag and a failure. A buffer is done once its last byte has been
// heard; the position is the bytes heard. Back ends decide when bytes are taken and heard.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "sound/wave_out.h"

namespace sound::detail {

class QueuedOutput : public WaveOut {
public:
    explicit QueuedOutput(DoneCallback onDone) : onDone_(std::move(onDone)) {}

    int prepare(WaveBuffer& b) override;
    int unprepare(WaveBuffer& b) override;
    int write(WaveBuffer& b) override;
    int pause() override;
    int restart() override;
    int reset() override;
    int position(std::uint64_t& bytes) override;
    int close() override;

protected:
    // Appends up to `max` bytes that no device has taken yet to `out`, without taking them.
    // Called with the lock held.
    void peekLocked(std::size_t max, std::vector<std::uint8_t>& out) const;
    bool untakenLocked() const { return taken_ < end_; }
    // The device took `bytes` of what was peeked; called with the lock held.
    void takeLocked(std::size_t bytes) { taken_ += bytes; }
    std::uint64_t takenLocked() const { return taken_; }
    // Everything taken up to `bytes` since the last reset has been heard: the buffers heard
    // to their end are handed back. `generation` is the reset count the device's figures
    // belong to; older ones are ignored. Called without the lock.
    void heard(std::uint64_t generation, std::uint64_t bytes);
    // The device failed: every buffer is handed back, and every call but reset and close
    // gives `error` from now on.
    void fail(int error);

    // Readies the device before the output plays; its error fails the output. Called
    // without the lock.
    virtual int startDevice() { return Ok; }
    // Back-end hooks, called with the lock held.
    virtual void onReset() {}
    virtual void onClose() {}

    std::mutex lock_;
    std::condition_variable changed_;
    bool paused_ = false;
    bool closed_ = false;
    int failed_ = Ok;
    std::uint64_t generation_ = 0;  // resets so far

private:
    struct Queued {
        WaveBuffer* buffer;
        std::uint64_t end;  // its last byte, counted from the last reset
    };
    int runningLocked() const { return closed_ ? ErrInvalidHandle : failed_; }
    // After a write or a restart: starts the device when there is something to play, wakes
    // the output's thread and hands back what is already heard.
    int playQueued(bool play);
    std::vector<WaveBuffer*> heardLocked();
    void handBack(std::vector<WaveBuffer*>& finished);

    std::deque<Queued> queue_;
    std::uint64_t end_ = 0;    // bytes queued
    std::uint64_t taken_ = 0;  // bytes the device has taken
    std::uint64_t heard_ = 0;  // bytes heard
    DoneCallback onDone_;
};

}  // namespace sound::detail
