// The report of a disc check: errors first, and a flood of one kind of
// finding cut to a few lines and a count.
#include <gtest/gtest.h>

#include "check/CheckReport.h"

using namespace kavori::check;

TEST(CheckReport, ErrorsFirstAndFloodsCounted) {
    TCheckReport report;
    report.Add(TSeverity::note, "language", "VTS_01_0.IFO audio stream 1", "no language", "shown as unknown");
    report.Add(TSeverity::warning, "long gop", "VTS_01_1.VOB sector 7", "40 fields", "fast play stutters");
    for (int i = 0; i < 30; ++i)
        report.Add(TSeverity::error, "nav link", "VOBU " + std::to_string(i), "points nowhere", "lands inside a VOBU");
    report.Finish();
    const std::vector<TFinding> sorted = report.Sorted();
    ASSERT_FALSE(sorted.empty());
    EXPECT_EQ(sorted.front().Severity, TSeverity::error);
    EXPECT_EQ(sorted.back().Severity, TSeverity::note);
    EXPECT_EQ(report.KindCount("nav link"), 30);
    // 12 shown, one line for the 18 more
    EXPECT_EQ(report.Count(TSeverity::error), TCheckReport::kMaxPerKind + 1);
    EXPECT_NE(report.Text().find("18 more of the kind \"nav link\""), std::string::npos) << report.Text();
    EXPECT_EQ(FindingLine(sorted.back()), "note: VTS_01_0.IFO audio stream 1: no language; shown as unknown");
}
