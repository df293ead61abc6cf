#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/ByteWriter.h"
#include "support/Check.h"

using namespace kavori;

namespace {

// The text of the AssertionError `f` throws ("" when none).
template <class F>
std::string CheckText(F f) {
    // Only AssertionError is caught; any other exception escapes and fails the test.
    try {
        f();
    } catch (const AssertionError& e) {
        return e.what();
    }
    return "";
}

// The text without the line number at its end (which moves with every edit).
std::string WithoutLine(const std::string& text) { return text.substr(0, text.rfind(':')); }

TEST(Check, AFailureNamesTheStructureTheConditionTheValuesAndTheSourceFile) {
    const int offset = 12, count = 4;
    const size_t size = 14;
    const int* missing = nullptr;
    enum class TKind { kA, kB };
    struct TCase {
        std::string text;
        std::string expected;
    } cases[] = {
        {CheckText([&] {
             // 12 + 4 = 16 exceeds 14, so the check fails and lists the three named values in
             // order.
             KAVORI_CHECK(offset + count <= int(size), "cell table", "offset", offset, "bytes", count, "size", size);
         }),
         "Check failed in cell table: offset + count <= int(size) (offset 12, bytes 4, size 14) at "
         "support/CheckTest.cpp"},
        {CheckText([&] { KAVORI_CHECK(missing, std::string("program chain ") + "table"); }),
         "Check failed in program chain table: missing at support/CheckTest.cpp"},
        {CheckText([&] {
             KAVORI_CHECK(missing != nullptr, "unit", "pointer", missing, "open", false, "kind", TKind::kB);
         }),
         "Check failed in unit: missing != nullptr (pointer null, open false, kind 1) at support/CheckTest.cpp"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutLine(c.text), c.expected);
    // The line number is the check's own.
    const int line = __LINE__ + 1;
    // The text after the last colon is the line where the macro expands, so this call must stay
    // directly below the line that computes `line`.
    const std::string text = CheckText([&] { KAVORI_CHECK(size == 0, "x"); });
    EXPECT_EQ(text.substr(text.rfind(':') + 1), std::to_string(line));
}

TEST(Check, APassingCheckEvaluatesNoValue) {
    int evaluated = 0;
    auto value = [&] { return ++evaluated; };
    // value() would increment the counter, so a count of 0 proves a passing check never evaluates
    // its arguments.
    KAVORI_CHECK(evaluated == 0, "counter", "value", value());
    EXPECT_EQ(evaluated, 0);
}

// A field outside its buffer names the structure, the offset and the line
// that wrote it.
TEST(Check, AByteFieldOutsideItsBufferNamesTheOffsetAndTheWritingLine) {
    std::vector<uint8_t> bytes(10);
    ByteWriter w(bytes, "cell table");
    // Offset 6 is the last that fits a 4-byte field (6 + 4 = 10); offset 7 needs 11 bytes.
    w.put32(6, 1);
    const int line = __LINE__ + 1;
    const std::string text = CheckText([&] { w.put32(7, 1); });
    EXPECT_EQ(text, "Check failed in cell table: offset + bytes <= size (offset 7, bytes 4, size 10) at "
                    "support/CheckTest.cpp:" + std::to_string(line));
    // Without a name the writer reports "byte field", and put8 at offset 10 lies one past the end.
    EXPECT_EQ(WithoutLine(CheckText([&] { ByteWriter(bytes).put8(10, 1); })),
              "Check failed in byte field: offset + bytes <= size (offset 10, bytes 1, size 10) at "
              "support/CheckTest.cpp");
}

} // namespace
