#pragma once
// Small text helpers shared by the layers: byte counts as text and UTF-8
// encoding of one character.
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

} // namespace kavori
