#pragma once
// The one error type of the program: a message meant for the log and the user.
#include <stdexcept>
#include <string>

namespace kavori {

class KavoriError : public std::runtime_error {
public:
    explicit KavoriError(const std::string& message) : std::runtime_error(message) {}
};

// Raised when an internal invariant of the DVD writer breaks
// ("Sector boundary problem.", and the checks of support/Check.h).
class AssertionError : public KavoriError {
public:
    explicit AssertionError(const std::string& message) : KavoriError(message) {}
};

} // namespace kavori
