// Which sources an NTSC title stores as film with pulldown, and the GOP
// length it then takes.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/OutputDecisions.h"
#include "engine/SegmentPipeline.h"

namespace kavori {
namespace {

// IsFilmForNtsc accepts only an NTSC target with a 24000/1001 or 24 rate whose field order is
// progressive or unknown. A missing average (0/0) still counts, and so does an average that is
// close in a coarse time base (2997/125 is 23.976). An average well below the rate (18 against 24)
// marks a variable rate and is refused.
TEST(FilmSource, OnlyProgressiveFilmRatesInNtscTitles) {
    struct Case {
        const char* name;
        bool pal;
        AVRational rate, average;
        AVFieldOrder order;
        bool film;
    } cases[] = {
        {"23.976 progressive", false, {24000, 1001}, {24000, 1001}, AV_FIELD_PROGRESSIVE, true},
        {"23.976 unmarked", false, {24000, 1001}, {24000, 1001}, AV_FIELD_UNKNOWN, true},
        {"24 progressive", false, {24, 1}, {24, 1}, AV_FIELD_PROGRESSIVE, true},
        {"23.976 without an average", false, {24000, 1001}, {0, 0}, AV_FIELD_PROGRESSIVE, true},
        {"23.976 in a millisecond time base", false, {24000, 1001}, {2997, 125}, AV_FIELD_PROGRESSIVE, true},
        {"23.976 interlaced", false, {24000, 1001}, {24000, 1001}, AV_FIELD_TT, false},
        {"23.976 bottom first", false, {24000, 1001}, {24000, 1001}, AV_FIELD_BB, false},
        {"variable, 24 at most", false, {24, 1}, {18, 1}, AV_FIELD_PROGRESSIVE, false},
        {"25", false, {25, 1}, {25, 1}, AV_FIELD_PROGRESSIVE, false},
        {"29.97", false, {30000, 1001}, {30000, 1001}, AV_FIELD_PROGRESSIVE, false},
        {"23.976 into PAL", true, {24000, 1001}, {24000, 1001}, AV_FIELD_PROGRESSIVE, false},
    };
    for (const auto& c : cases) {
        AVFormatContext* fc = avformat_alloc_context();
        ASSERT_NE(fc, nullptr);
        AVStream* st = avformat_new_stream(fc, nullptr);
        ASSERT_NE(st, nullptr);
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->field_order = c.order;
        st->r_frame_rate = c.rate;
        st->avg_frame_rate = c.average;
        TVideoEncoderSettings v;
        // The target is set from the same rate, so in the PAL case it is the target that refuses
        // film, not the stream.
        ApplyDvdTarget(v, c.pal, av_q2d(c.rate));
        EXPECT_EQ(IsFilmForNtsc(v, st), c.film) << c.name;
        avformat_free_context(fc);
    }
    TVideoEncoderSettings ntsc;
    ApplyDvdTarget(ntsc, false, 23.976);
    // A null stream is never film.
    EXPECT_FALSE(IsFilmForNtsc(ntsc, nullptr));
}

// Worked case: 18 frames show 36 fields. Fourteen film pictures take 7 × 3 + 7 × 2 = 35 fields,
// and a fifteenth would need 38, so the answer is 14. A single frame still gets one picture.
TEST(FilmSource, GopShowsNoMoreFieldsThanTheNtscGop) {
    // NTSC GOP length (frames) -> film pictures: a GOP of n frames shows 2n
    // fields; film pictures show 3 and 2 in turn.
    const int cases[][2] = {{15, 12}, {18, 14}, {12, 9}, {6, 4}, {1, 1}};
    for (const auto& c : cases) EXPECT_EQ(FilmGopSize(c[0]), c[1]) << c[0];
}

} // namespace
} // namespace kavori
