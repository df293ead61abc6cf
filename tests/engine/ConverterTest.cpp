// The converter's job bookkeeping, its events and threads, without converting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/Fixtures.h"
#include "dvd/mux/VobuCollection.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

TEST(Converter, VideoBudget) {
    struct Case {
        int64_t target, audio;
        bool originals;
        int64_t expected;
    };
    // A missing file adds no source bytes, so the originals flag changes nothing here.
    const Case cases[] = {
        {int64_t(4300) * 1048576, 576000000, false, 3932876800},
        {int64_t(4300) * 1048576, 576000000, true, 3932876800},
        {1000, 5000, false, 0},
    };
    for (const auto& c : cases) {
        TAVConverter conv;
        conv.Settings.TargetSize = c.target;
        conv.Settings.Gen_AddOriginalFilesToDvd = c.originals;
        conv.AddInputFile("/nonexistent/a.avi", 1.0 / 24, c.audio);
        EXPECT_EQ(conv.VideoBudget(), c.expected);
    }
}

TEST(Converter, AddInputFileSumsAndResetClears) {
    TAVConverter conv;
    conv.OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) {};
    conv.AddInputFile("/nonexistent/a.avi", 0.01, 1000);
    conv.AddInputFile("/nonexistent/b.avi", 0.02, 2000);
    conv.Titles = {"a", "b"};
    EXPECT_EQ(conv.SegmentCount(), 2);
    EXPECT_EQ(conv.AudioBytes(), 3000);
    EXPECT_DOUBLE_EQ(conv.TotalDuration(), 0.03);
    EXPECT_FALSE(conv.InputFile(0).Opened());
    conv.Collection(1).AddChapter(0);
    conv.Reset();
    EXPECT_EQ(conv.SegmentCount(), 0);
    EXPECT_EQ(conv.AudioBytes(), 0);
    EXPECT_TRUE(conv.Titles.empty());
}

TEST(Converter, NiceValuesOfThePriorities) {
    const int expected[7] = {19, 15, 10, 0, -5, -10, -15};
    for (int p = 0; p < 7; ++p) EXPECT_EQ(NiceValueOf(p), expected[p]);
    EXPECT_EQ(NiceValueOf(-1), 19);
    EXPECT_EQ(NiceValueOf(9), -15);
    TAVConverter conv;
    EXPECT_EQ(conv.Priority(), tpNormal);
    conv.SetPriority(tpLowest);
    EXPECT_EQ(conv.Priority(), tpLowest);
}

TEST(Converter, FailedJobRaisesStartAndFinishOnce) {
    TAVConverter conv;
    std::vector<std::string> log;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    conv.AddInputFile("/nonexistent/a.avi", 0.01, 0);
    conv.Settings.OutputFolder = "/nonexistent-kavori/VIDEO_TS";
    int starts = 0, finishes = 0;
    bool busyAtStart = false, busyAtFinish = true;
    conv.OnStart = [&](TAVConverter* c) {
        ++starts;
        busyAtStart = c->Busy();
    };
    conv.OnFinish = [&](TAVConverter* c) {
        ++finishes;
        busyAtFinish = c->Busy();
    };
    conv.RunJob();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(busyAtStart);
    EXPECT_FALSE(busyAtFinish);
    EXPECT_FALSE(conv.Result());
    EXPECT_NE(std::find(log.begin(), log.end(), "2 Cannot open input file \"/nonexistent/a.avi\""), log.end());
}

TEST(Converter, StartAndFinishRunOnTheOwnerThroughThePoster) {
    TAVConverter conv;
    conv.OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) {};
    conv.AddInputFile("/nonexistent/a.avi", 0.01, 0);
    std::mutex m;
    std::deque<std::function<void()>> queue;
    conv.Poster = [&](std::function<void()> call) {
        std::lock_guard lock(m);
        queue.push_back(std::move(call));
    };
    const auto owner = std::this_thread::get_id();
    bool startOnOwner = false, finishOnOwner = false, finished = false;
    conv.OnStart = [&](TAVConverter*) { startOnOwner = std::this_thread::get_id() == owner; };
    conv.OnFinish = [&](TAVConverter*) {
        finishOnOwner = std::this_thread::get_id() == owner;
        finished = true;
    };
    conv.Start();
    // The owner's event loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        std::function<void()> call;
        {
            std::lock_guard lock(m);
            if (!queue.empty()) {
                call = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (call) call();
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    conv.WaitForWorker();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(startOnOwner);
    EXPECT_TRUE(finishOnOwner);
}

TEST(Converter, OutputFolderThatCannotBeCreatedStopsTheJob) {
    const auto clip = test::MakeClip("engine_unit_tiny.avi",
                                     "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mpeg4");
    TAVConverter conv;
    std::vector<std::string> log;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    conv.AddInputFile(clip.string(), 1.0 / 86400, 0);
    conv.Settings.OutputFolder = "/dev/null/VIDEO_TS";
    conv.RunJob();
    EXPECT_FALSE(conv.Result());
    EXPECT_NE(std::find(log.begin(), log.end(), "2 Cannot create output folder \"/dev/null/VIDEO_TS/\""), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "0 PAL 25 FPS output format set automatically"), log.end());
}

TEST(Converter, PauseAndCancelFlags) {
    TAVConverter conv;
    conv.SetPaused(true);
    EXPECT_TRUE(conv.Paused());
    conv.Cancel();
    EXPECT_TRUE(conv.Cancelled());
    EXPECT_FALSE(conv.Paused()); // a cancel resumes the worker so that it sees the flag
}

} // namespace
} // namespace kavori
