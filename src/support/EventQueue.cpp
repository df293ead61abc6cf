/*
 * Routes each posted call either to the installed poster or to a mutex-guarded deque that Drain
 * empties on the calling thread.
 */
#include "support/EventQueue.h"

namespace kavori {

void TEventQueue::SetPoster(TPoster poster) {
    std::lock_guard lock(mutex_);
    poster_ = std::move(poster);
}

void TEventQueue::Post(std::function<void()> call) {
    TPoster poster;
    {
        std::lock_guard lock(mutex_);
        if (!poster_) {
            queue_.push_back(std::move(call));
            wake_.notify_all();
            return;
        }
        poster = poster_;
    }
    // Called outside the lock, so the poster may itself call Post or SetPoster.
    poster(std::move(call));
}

int TEventQueue::Drain() {
    int count = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked; calls it posts are picked up by this same Drain.
        call();
        ++count;
    }
}

int TEventQueue::WaitAndDrain(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }
    return Drain();
}

} // namespace kavori
