#pragma once
// Checks of the writer's own invariants (table sizes, offsets, pack space).
// A failed check throws AssertionError with a text that is enough to find the
// fault from a log alone: the structure it guards, the condition that did not
// hold, the values involved and the source line, e.g.
//   Check failed in GOP buffer pack: packOpen_ && n <= size_t(FreeBytes)
//   (packOpen_ true, n 2026, FreeBytes 2022, sector 2) at dvd/mux/GopBuffer.cpp:72
// (one line in the log).
//
//   KAVORI_CHECK(cond, where)
//   KAVORI_CHECK(cond, where, "name", value, "name", value, ...)
// `where` names the table or structure (a string); the values are evaluated
// only when the check fails.
#include <string>
#include <string_view>
#include <type_traits>

#include "support/Error.h"

namespace kavori {

namespace check_detail {

// The path below the source tree's "src/" or "tests/" (the whole name when
// it has neither).
constexpr const char* SourceName(const char* file) {
    constexpr std::string_view roots[] = {"src/", "tests/"};
    const char* name = file;
    for (const char* p = file; *p; ++p) {
        if (p != file && p[-1] != '/') continue;
        for (std::string_view root : roots)
            if (std::string_view(p).starts_with(root)) name = p + root.size();
    }
    return name;
}

template <class T>
std::string ValueText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) return value ? "true" : "false";
    else if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, std::string_view>)
        return value ? std::string(value) : "null";
    else if constexpr (std::is_pointer_v<T>) return value ? "set" : "null";
    else if constexpr (std::is_convertible_v<T, std::string_view>) return std::string(std::string_view(value));
    else if constexpr (std::is_enum_v<T>) return std::to_string(static_cast<long long>(value));
    else return std::to_string(value);
}

inline void AppendValues(std::string&) {}

template <class T, class... Rest>
void AppendValues(std::string& out, const char* name, const T& value, const Rest&... rest) {
    static_assert(sizeof...(Rest) % 2 == 0, "values come in name, value pairs");
    if (!out.empty()) out += ", ";
    out += name;
    out += ' ';
    out += ValueText(value);
    AppendValues(out, rest...);
}

[[noreturn]] inline void Fail(const char* expression, std::string_view where, const std::string& values,
                              const char* file, int line) {
    std::string text = "Check failed in ";
    text += where;
    text += ": ";
    text += expression;
    if (!values.empty()) text += " (" + values + ")";
    text += " at ";
    text += SourceName(file);
    text += ':';
    text += std::to_string(line);
    throw AssertionError(text);
}

template <class... Values>
[[noreturn]] void Failed(const char* expression, std::string_view where, const char* file, int line,
                         const Values&... values) {
    std::string text;
    AppendValues(text, values...);
    Fail(expression, where, text, file, line);
}

} // namespace check_detail

} // namespace kavori

#define KAVORI_CHECK(cond, where, ...)                                                                      \
    do {                                                                                                    \
        if (!(cond))                                                                                        \
            ::kavori::check_detail::Failed(#cond, (where), __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
