#pragma once
// The programs' poster: a call queued into the event loop of the thread that
// owns a QObject (Qt's queued invocation). Calls posted after the receiver
// is destroyed are dropped by Qt, never run.
#include "support/Poster.h"

class QObject;

namespace kavori {

// A poster that runs each call on `receiver`'s thread. `receiver` must
// outlive every component that holds the poster, or the calls are dropped.
// Without a receiver the application object (QCoreApplication) is used.
TPoster MakeQtPoster(QObject* receiver = nullptr);

} // namespace kavori
