#pragma once
// Small text helpers shared by the layers: byte counts as text, UTF-8
// encoding of one character, and texts cut for messages.
#include <cstdint>
#include <string>

namespace kavori {

// Byte counts with the units "b.", "Kb.", "Mb.", "Gb.", "Tb.": below 1024
// bytes the count left-aligned in four columns, otherwise three significant
// digits of the largest unit below 1024 (a whole number from 999.5 on, where
// three digits would need an exponent).
std::string SizeText(uint64_t bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);

// The first bytes of a UTF-8 text, at most `maxBytes`, never ending inside
// a character.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

// A value quoted in a message: a text of up to `maxBytes` as it is; a longer
// one cut there (on a character boundary) with "…" and its whole length
// after it, so that a huge value never makes a huge message.
constexpr size_t MessageValueBytes = 300;
std::string MessageValue(const std::string& text, size_t maxBytes = MessageValueBytes);

} // namespace kavori
