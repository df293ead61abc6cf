// The result type of steps whose caller decides: a failure keeps its cause,
// with each caller's context in front, and a fine result stays fine.
#include <gtest/gtest.h>

#include "support/Status.h"

namespace kavori {
namespace {

TStatus openThing(bool works) {
    if (!works) return TStatus::Failed("No such file or directory");
    return {};
}

TEST(Status, AFailureKeepsItsCauseWithEachCallersContextAndFineStaysFine) {
    const struct {
        bool works;
        bool ok;
        const char* cause;
    } cases[] = {
        {true, true, ""},
        {false, false, "Cannot open \"a.vob\": No such file or directory"},
    };
    for (const auto& c : cases) {
        const TStatus s = openThing(c.works).Within("Cannot open \"a.vob\"");
        EXPECT_EQ(s.Ok(), c.ok);
        EXPECT_EQ(bool(s), c.ok);
        EXPECT_EQ(s.Cause(), c.cause);
    }
    // A failure without words still fails, and takes the context as its cause.
    const TStatus bare = TStatus::Failed("").Within("Reading the control file");
    EXPECT_FALSE(bare.Ok());
    EXPECT_EQ(bare.Cause(), "Reading the control file");
}

} // namespace
} // namespace kavori
