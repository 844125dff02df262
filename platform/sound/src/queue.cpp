/*
 * Keeps the written buffers as a run of byte offsets: each write adds its length to end_ and
 * stores that end with the buffer, so a buffer is done once heard_ reaches its end. The device
 * side reads untaken bytes with peekLocked, from taken_ on, and reports what was heard through
 * heard(), which pops finished buffers. Reset and fail hand back every queued buffer, and reset's
 * new generation drops reports made before it. Done callbacks always run through handBack, after
 * lock_ is released.
 */
#include "queue.h"

#include <algorithm>

namespace sound::detail {

int QueuedOutput::prepare(WaveBuffer& b) {
    // A null data pointer is accepted only with a length of 0.
    if (!b.data && b.length) return ErrInvalidParameter;
    b.prepared = true;
    b.done = false;
    return Ok;
}

int QueuedOutput::unprepare(WaveBuffer& b) {
    if (b.queued) return ErrStillPlaying;
    b.prepared = false;
    return Ok;
}

int QueuedOutput::write(WaveBuffer& b) {
    if (!b.prepared) return ErrUnprepared;
    bool play = false;
    {
        std::lock_guard g(lock_);
        if (const int e = runningLocked()) return e;
        if (b.queued) return ErrStillPlaying;
        b.done = false;
        b.queued = true;
        // Example: buffers of 100 and 50 bytes get ends 100 and 150; the second is done when
        // heard_ reaches 150.
        end_ += b.length;
        queue_.push_back({&b, end_});
        // Whether to start the device is decided under the lock, but the start itself happens in
        // playQueued after the lock is released.
        play = !paused_ && untakenLocked();
    }
    return playQueued(play);
}

int QueuedOutput::pause() {
    std::lock_guard g(lock_);
    if (const int e = runningLocked()) return e;
    paused_ = true;
    return Ok;
}

int QueuedOutput::restart() {
    bool play = false;
    {
        std::lock_guard g(lock_);
        if (const int e = runningLocked()) return e;
        paused_ = false;
        play = untakenLocked();
    }
    return playQueued(play);
}

int QueuedOutput::playQueued(bool play) {
    if (play) {
        // A failed start hands back every queued buffer through fail.
        if (const int e = startDevice()) {
            fail(e);
            return e;
        }
    }
    changed_.notify_all();
    // A buffer of length 0 is done as soon as it reaches the head of a running output.
    std::vector<WaveBuffer*> finished;
    {
        std::lock_guard g(lock_);
        finished = heardLocked();
    }
    handBack(finished);
    return Ok;
}

int QueuedOutput::reset() {
    std::vector<WaveBuffer*> finished;
    {
        std::lock_guard g(lock_);
        if (closed_) return ErrInvalidHandle;
        for (const Queued& q : queue_) finished.push_back(q.buffer);
        queue_.clear();
        end_ = taken_ = heard_ = 0;
        // A heard() report carrying the old generation is ignored, so bytes counted before the
        // reset cannot finish buffers written after it.
        ++generation_;
        onReset();
    }
    handBack(finished);
    changed_.notify_all();
    return Ok;
}

int QueuedOutput::position(std::uint64_t& bytes) {
    std::lock_guard g(lock_);
    if (const int e = runningLocked()) return e;
    bytes = heard_;
    return Ok;
}

int QueuedOutput::close() {
    {
        std::lock_guard g(lock_);
        if (closed_) return ErrInvalidHandle;
        if (!queue_.empty()) return ErrStillPlaying;
        closed_ = true;
        onClose();
    }
    changed_.notify_all();
    return Ok;
}

void QueuedOutput::peekLocked(std::size_t max, std::vector<std::uint8_t>& out) const {
    std::uint64_t at = taken_;
    for (const Queued& q : queue_) {
        if (max == 0) break;
        if (q.end <= at) continue;
        const WaveBuffer& b = *q.buffer;
        // Offset inside the buffer where its untaken bytes begin. Example: a 100-byte buffer
        // ending at 150 with at = 80 gives from = 30.
        const std::size_t from = b.length - static_cast<std::size_t>(q.end - at);
        const std::size_t n = std::min(b.length - from, max);
        out.insert(out.end(), b.data + from, b.data + from + n);
        at += n;
        max -= n;
    }
}

void QueuedOutput::heard(std::uint64_t generation, std::uint64_t bytes) {
    std::vector<WaveBuffer*> finished;
    {
        std::lock_guard g(lock_);
        if (generation != generation_ || closed_) return;
        // Never goes back, and never passes what the device has taken.
        heard_ = std::max(heard_, std::min(bytes, taken_));
        finished = heardLocked();
    }
    handBack(finished);
}

void QueuedOutput::fail(int error) {
    std::vector<WaveBuffer*> finished;
    {
        std::lock_guard g(lock_);
        // Only the first error is kept.
        if (failed_ == Ok) failed_ = error;
        for (const Queued& q : queue_) finished.push_back(q.buffer);
        queue_.clear();
    }
    handBack(finished);
    changed_.notify_all();
}

// The buffers heard to their last byte; an empty one only once the output runs.
std::vector<WaveBuffer*> QueuedOutput::heardLocked() {
    std::vector<WaveBuffer*> finished;
    // A zero-length buffer at the head waits while the output is paused.
    while (!queue_.empty() && queue_.front().end <= heard_ && (queue_.front().buffer->length > 0 || !paused_)) {
        finished.push_back(queue_.front().buffer);
        queue_.pop_front();
    }
    return finished;
}

void QueuedOutput::handBack(std::vector<WaveBuffer*>& finished) {
    for (WaveBuffer* b : finished) {
        b->queued = false;
        b->done = true;
        if (onDone_) onDone_(*b);
    }
}

}  // namespace sound::detail
