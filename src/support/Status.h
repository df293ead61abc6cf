#pragma once
// How a step tells its caller that it failed, and why.
//
// Kavori has two ways, one for each kind of failure:
//  - What ends the job (an output that cannot be written, a broken invariant,
//    no memory) is thrown: KavoriError with its message (support/Error.h),
//    AssertionError from a failed check (support/Check.h). The job's top
//    level catches it and logs the message once.
//  - What the caller decides on (refuse an input, skip a packet, try another
//    way, tell the user) is returned as a TStatus: fine, or failed with its
//    cause in words fit for the log, FFmpeg's text (ff::ErrorText) or the
//    system's (strerror) included.
// Who logs a returned failure: a component with a log event logs it where it
// knows the cause and returns the same text, so that its caller can decide
// without logging it again; a component without a log (a table, a file
// check, an FFmpeg helper) leaves the log to its caller. Within() puts the
// caller's context in front of the cause on the way up.
//
// Not used: integer result codes, a bool beside an error text, and an empty
// text meaning "no error". (The disc-writing engine's completion statuses
// are values of its event interface that players of that interface compare,
// not failure reports, and stay numbers.)
#include <string>
#include <utility>

namespace kavori {

class [[nodiscard]] TStatus {
public:
    // Fine.
    TStatus() = default;
    // Failed; `cause` says why (an empty cause still fails).
    static TStatus Failed(std::string cause) {
        TStatus s;
        s.failed_ = true;
        s.cause_ = std::move(cause);
        return s;
    }

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    // Why it failed; empty when it did not.
    const std::string& Cause() const { return cause_; }
    // The same outcome with "context: " in front of the cause.
    TStatus Within(const std::string& context) const {
        return failed_ ? Failed(cause_.empty() ? context : context + ": " + cause_) : *this;
    }

private:
    bool failed_ = false;
    std::string cause_;
};

} // namespace kavori
