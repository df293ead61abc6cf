#pragma once
// Severities, typed printf-style arguments and the log event through which
// components without access to the window report their messages.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace kavori {

enum TSeverity : uint8_t {
    EVT_INFO = 0,
    EVT_WARNING = 1,
    EVT_ERROR = 2,
    EVT_CRITICAL = 3,
    EVT_FILE = 4,
    EVT_READ = 5,
    EVT_WRITE = 6,
    EVT_UNKNOWN = 7,
    EVT_DEBUG = 8,
};

// One argument of a printf-style format: integers (%d %u %x %.8x), floating
// point (%f %.3f %e %g) and texts (%s).
using TLogArg = std::variant<int64_t, double, std::string>;
using TLogArgs = std::vector<TLogArg>;

// Builds the text of a format with its arguments. Returns false, leaving `out`
// unspecified, when the format does not match the arguments: a conversion of
// the wrong kind, too few arguments, or a malformed specifier. An argument of
// the wrong type is never read as another type.
bool FormatText(const std::string& format, const TLogArgs& args, std::string& out);

// FormatText, or the format itself when it does not format.
std::string FormatOrRaw(const std::string& format, const TLogArgs& args);

// Convenience: Args(1, "x", 2.5) builds a TLogArgs.
inline TLogArg ToLogArg(const std::string& s) { return s; }
inline TLogArg ToLogArg(const char* s) { return std::string(s ? s : ""); }
inline TLogArg ToLogArg(double d) { return d; }
inline TLogArg ToLogArg(float d) { return double(d); }
template <typename I>
    requires std::is_integral_v<I>
inline TLogArg ToLogArg(I i) { return int64_t(i); }
template <typename... A>
TLogArgs Args(A&&... a) { return TLogArgs{ToLogArg(std::forward<A>(a))...}; }

// The log event: sender, severity, format text and argument list. Components
// that pass a finished message hand it over as the format with no arguments.
using TLogMessageEvent =
    std::function<void(const void* sender, TSeverity severity, const std::string& format, const TLogArgs& args)>;

} // namespace kavori
