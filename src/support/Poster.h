#pragma once
// The one way work reaches the thread that owns a component.
//
// Every layer that raises events from a worker thread (the log, the
// converter, the disc-writing engine, the copier, the application session)
// takes a TPoster and hands it the call to run on its owner's thread. The
// programs install a poster that queues the call into the owner thread's
// event loop (app/QtPoster.h); tests may install one that runs the call at
// once on the calling thread to act at an exact step, or leave the calls in a
// TEventQueue (support/EventQueue.h) and drain it themselves.
#include <functional>

namespace kavori {

// Runs `call` later on the owner's thread (or at once, for a synchronous
// poster). A poster must accept calls from any thread.
using TPoster = std::function<void(std::function<void()>)>;

} // namespace kavori
