/*
 * Expands printf-style formats against typed arguments. FormatText walks the format once and
 * copies literal text. For each specifier it checks the flags, width and precision, then passes
 * them to snprintf with the matching variant member. FormatOrRaw returns the format unchanged when
 * any specifier or argument does not fit.
 */
#include "support/LogEvent.h"

#include <cctype>
#include <cstdio>

namespace kavori {

bool FormatText(const std::string& format, const TLogArgs& args, std::string& out) {
    out.clear();
    size_t argIndex = 0;
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // "%%" gives one percent sign and uses no argument.
        size_t start = i++;
        if (i < n && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // flags, width, precision: no '*' (arguments are typed, widths are literal)
        std::string spec = "%";
        while (i < n && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '0' ||
                         format[i] == '#'))
            spec += format[i++];
        size_t digits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3) spec += format[i++], ++digits;
        if (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) return false;
        if (i < n && format[i] == '.') {
            spec += format[i++];
            digits = 0;
            while (i < n && std::isdigit(static_cast<unsigned char>(format[i])) && digits < 3)
                spec += format[i++], ++digits;
            if (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) return false;
        }
        if (i >= n) return false;
        char conv = format[i++];
        // Each conversion takes the next argument in order; arguments left over at the end are
        // ignored.
        if (argIndex >= args.size()) return false;
        const TLogArg& arg = args[argIndex++];
        char buf[512];
        int len = -1;
        switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            const int64_t* v = std::get_if<int64_t>(&arg);
            if (!v) return false;
            // The ll modifier makes snprintf read the int64 as long long; 'i' is passed as 'd'.
            std::string f = spec + "ll" + (conv == 'i' ? 'd' : conv);
            if (conv == 'x' || conv == 'X' || conv == 'u') {
                // Hexadecimal and unsigned show the value's 32-bit pattern when it
                // fits in 32 bits, its 64-bit pattern otherwise.
                uint64_t u = uint64_t(*v);
                // Example: -1 with %x gives ffffffff, while -5000000000 is below INT32_MIN and
                // keeps all 64 bits.
                if (*v < 0 && *v >= INT32_MIN) u &= 0xFFFFFFFFull;
                len = std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned long long>(u));
            } else {
                len = std::snprintf(buf, sizeof buf, f.c_str(), static_cast<long long>(*v));
            }
            break;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const double* v = std::get_if<double>(&arg);
            if (!v) return false;
            std::string f = spec + conv;
            len = std::snprintf(buf, sizeof buf, f.c_str(), *v);
            break;
        }
        case 's': {
            const std::string* v = std::get_if<std::string>(&arg);
            if (!v) return false;
            std::string f = spec + 's';
            // A bare %s appends the text directly, without snprintf and without the buffer limit.
            if (spec == "%") {
                out += *v;
                continue;
            }
            // Width is at most 999, so 1024 spare bytes hold any padding plus the terminator.
            std::string tmp(v->size() + 1024, '\0');
            len = std::snprintf(tmp.data(), tmp.size(), f.c_str(), v->c_str());
            if (len < 0) return false;
            out.append(tmp.data(), std::min<size_t>(size_t(len), tmp.size() - 1));
            continue;
        }
        default:
            (void)start;
            return false;
        }
        if (len < 0) return false;
        // snprintf returns the full length it wanted, so the append is capped at the 511 bytes the
        // buffer holds.
        out.append(buf, std::min<size_t>(size_t(len), sizeof buf - 1));
    }
    return true;
}

std::string FormatOrRaw(const std::string& format, const TLogArgs& args) {
    std::string out;
    if (FormatText(format, args, out)) return out;
    // Example: "%d" with Args("x") returns "%d" unchanged.
    return format;
}

} // namespace kavori
