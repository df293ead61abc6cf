#include <gtest/gtest.h>

#include "support/LogEvent.h"

using namespace kavori;

namespace {

struct FormatCase {
    const char* format;
    TLogArgs args;
    bool ok;
    const char* expected;
};

TEST(FormatText, TypedArgumentsAndMismatches) {
    const FormatCase cases[] = {
        {"%s - %d", Args("a", 5), true, "a - 5"},
        {"%.8x", Args(0x1234), true, "00001234"},
        {"%.4x", Args(-1), true, "ffffffff"},
        {"%2.1f%%", Args(12.345), true, "12.3%"},
        {"%.3f", Args(25.0), true, "25.000"},
        {"%.2d:%.2d", Args(3, 7), true, "03:07"},
        {"%d", Args("text"), false, nullptr},   // a string is never read as a number
        {"%s", Args(3), false, nullptr},        // nor a number as a string
        {"%d %d", Args(1), false, nullptr},     // too few arguments
        {"100%", {}, false, nullptr},           // a stray percent sign
        {"%q", Args(1), false, nullptr},        // unknown conversion
        {"plain text", {}, true, "plain text"},
        {"%d", Args(1, 2), true, "1"},          // extra arguments are ignored
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(FormatText(c.format, c.args, out), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.format;
        }
        EXPECT_EQ(FormatOrRaw(c.format, c.args), c.ok ? std::string(c.expected) : std::string(c.format));
    }
}

} // namespace
