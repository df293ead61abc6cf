#pragma once
// Fixture clips of the project tests (made once per build folder), segment
// records made without probing, and a project host that records what the
// project tells it.
#include <QImage>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "app/Project.h"
#include "common/Fixtures.h"
#include "app/SegmentTexts.h"

namespace kavori::test {

// One video, two audio (stereo, mono) and one subtitle stream, 2 s.
inline std::filesystem::path ClipWithFourStreams() {
    std::filesystem::path srt = FixtureDir() / "app_4streams_input.srt";
    if (!std::filesystem::exists(srt)) {
        std::ofstream out(srt);
        out << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
    }
    return MakeClip("app_4streams.mkv",
                    "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                    "-f lavfi -i sine=frequency=880:sample_rate=48000 -i " + ShellQuote(srt.string()) +
                        " -t 2 -map 0:v -map 1:a -map 2:a -map 3:s -c:v mpeg4 -c:a mp2 -b:a 64k "
                        "-ac:a:0 2 -ac:a:1 1 -c:s srt");
}

// 13 minutes of a tiny picture at 1 frame per second, no sound.
inline std::filesystem::path ThirteenMinuteClip() {
    return MakeClip("app_13min.mkv", "-f lavfi -i testsrc=size=64x48:rate=1 -t 780 -c:v mpeg4");
}

// Sound only.
inline std::filesystem::path AudioOnlyClip() {
    return MakeClip("app_audio_only.wav", "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:a pcm_s16le");
}

// A segment record as probing would make it, without a file: "/videos/<name>.avi",
// 4:3, one video stream and `audio` stereo streams ("en"), `chapters` chapters
// two minutes apart from the start.
inline std::unique_ptr<TSegmentData> SegmentRecord(const std::string& name, int audio = 1, int chapters = 1,
                                                   double duration = 10 * kMinute) {
    auto seg = std::make_unique<TSegmentData>();
    seg->File = "/videos/" + name + ".avi";
    seg->FileType = "avi";
    seg->Duration = duration;
    seg->AspectRatio = 4.0f / 3;
    seg->Streams.push_back({"Video: mpeg4", 0});
    seg->Languages.push_back("");
    for (int i = 0; i < audio; ++i) {
        seg->Streams.push_back({"Audio: mp3, 48000 Hz, stereo", 2});
        seg->Languages.push_back("en");
    }
    for (int c = 0; c < chapters; ++c) seg->Chapters.Push(c * 2 * kMinute);
    return seg;
}

// The segments' file titles in project order ("a", "b"... give "ab").
inline std::string SegmentOrder(const TProject& project) {
    std::string s;
    for (int i = 0; i < project.Count(); ++i) s += FileTitle(project.Segment(i).File);
    return s;
}

struct RecordingHost : TProjectHost {
    std::vector<std::string> batch, status;  // batch warnings, status texts
    std::vector<TProjectSummary> summaries;
    std::vector<int> appended;               // indexes of the appended segments
    int conversions = 0;                     // automatic conversions asked for
    int busy = 0;                            // busy calls minus idle calls
    QImage background;
    void ShowBatchWarning(const std::string& text) override { batch.push_back(text); }
    void ShowStatus(const std::string& text) override { status.push_back(text); }
    void SummaryChanged(const TProjectSummary& s) override { summaries.push_back(s); }
    void SegmentAppended(int index) override { appended.push_back(index); }
    void StartConversion() override { ++conversions; }
    void SetBusy(bool on) override { busy += on ? 1 : -1; }
    void SetBackgroundPicture(const QImage& picture) override { background = picture; }
};

} // namespace kavori::test
