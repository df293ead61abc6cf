#pragma once
// Hands work from a worker thread to the thread that owns a component
// (see support/Poster.h).
//
// The owner installs a poster (the desktop program's queued call onto its
// user-interface thread). Without a poster the calls wait in the queue until
// the owner calls Drain() or WaitAndDrain(), which is how the headless program
// and the tests run their loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "support/Poster.h"

namespace kavori {

class TEventQueue {
public:
    void SetPoster(TPoster poster);

    // Hands `call` to the poster, or queues it when there is none.
    void Post(std::function<void()> call);

    // Runs every queued call on the calling thread; returns how many ran.
    int Drain();

    // Waits up to `timeout` for a queued call, then drains. Returns how many ran.
    int WaitAndDrain(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    TPoster poster_;
};

} // namespace kavori
