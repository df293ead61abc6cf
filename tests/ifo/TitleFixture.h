#pragma once
// Title collections filled by hand, the way the multiplexer fills them: one
// TGopStorage per VOBU, put into its chapter and recorded as written; views
// of the written bytes for golden tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dvd/ifo/IfoPart.h"
#include "dvd/mux/GopBuffer.h"
#include "dvd/mux/VobuCollection.h"

namespace kavori::test {

struct TTitleShape {
    int frameRate = 25;          // 25 or 30
    bool wide = false;
    std::vector<double> chapterSeconds{0.0};
    int vobus = 10;
    int picturesPerVobu = 12;    // 0.48 s at 25 fps
    int sectorsPerVobu = 20;
    std::vector<std::string> audioLanguages{};   // one AC-3 stereo stream each
    std::vector<std::string> subpictureLanguages{};
};

inline void FillTitle(TVobuCollection& c, const TTitleShape& shape) {
    c.SetFrameRate(shape.frameRate);
    c.SetWideScreen(shape.wide);
    for (double s : shape.chapterSeconds) c.AddChapter(s / 86400.0);
    c.PrepareChapters();
    for (size_t i = 0; i < shape.audioLanguages.size(); ++i) {
        c.AddAudioStream(mc_ac3, 2);
        c.SetAudioLanguage(int(i), shape.audioLanguages[i]);
    }
    c.SetSubpictureCount(int(shape.subpictureLanguages.size()));
    for (size_t i = 0; i < shape.subpictureLanguages.size(); ++i)
        c.SetSubpictureLanguage(int(i), shape.subpictureLanguages[i]);
    const int frameDuration = shape.frameRate == 25 ? 3600 : 3003;
    TGopBuffer buffer(0, shape.frameRate, frameDuration, 0);
    uint32_t sector = 0;
    int64_t frames = 0;
    for (int i = 0; i < shape.vobus; ++i) {
        TGopStorage v(buffer, nullptr, sector);
        v.StartTime = frames * frameDuration;
        v.FramesBefore = frames;
        v.PictureCount = shape.picturesPerVobu;
        v.SectorCount = shape.sectorsPerVobu;
        c.AssignChapter(v);
        c.AddVobuRecord(v);
        sector += uint32_t(shape.sectorsPerVobu);
        frames += shape.picturesPerVobu;
    }
}

// Hex dump of the first difference between two byte ranges, for golden tests.
inline ::testing::AssertionResult BytesEqual(std::span<const uint8_t> actual, std::span<const uint8_t> expected) {
    if (actual.size() == expected.size() && std::equal(actual.begin(), actual.end(), expected.begin()))
        return ::testing::AssertionSuccess();
    size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) ++first;
    const size_t from = first < 8 ? 0 : first - 8;
    auto hex = [from](std::span<const uint8_t> b) {
        std::string s;
        char buf[4];
        for (size_t i = from; i < b.size() && i < from + 32; ++i) {
            std::snprintf(buf, sizeof buf, "%02X ", b[i]);
            s += buf;
        }
        return s;
    };
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " / " << expected.size()
                                         << ", first difference at byte " << first << "; from byte " << from
                                         << "\n  actual:   " << hex(actual) << "\n  expected: " << hex(expected);
}

inline std::span<const uint8_t> At(std::span<const uint8_t> image, size_t offset, size_t n) {
    return image.subspan(offset, n);
}

// `n` bytes of a table from `offset`.
inline std::span<const uint8_t> Slice(const TIfoPart& part, int offset, int n) {
    return part.Bytes().subspan(size_t(offset), size_t(n));
}

} // namespace kavori::test
