// The converter's job bookkeeping, its events and threads, without converting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <semaphore>
#include <thread>

#include "common/Fixtures.h"
#include "dvd/mux/VobuCollection.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

// VideoBudget gives video what is left of the target after the audio, and after the source files
// too when the originals go on the disc, floored at 0. First case: 4300 × 1048576 = 4508876800,
// less 576000000 of audio, is 3932876800. The second also takes off the 1000000000 source bytes,
// giving 2932876800. The third has more audio than target and gets 0.
TEST(Converter, VideoBudget) {
    struct Case {
        int64_t target, audio, source;
        bool originals;
        int64_t expected;
    };
    const Case cases[] = {
        {int64_t(4300) * 1048576, 576000000, 1000000000, false, 3932876800},
        {int64_t(4300) * 1048576, 576000000, 1000000000, true, 2932876800},
        {1000, 5000, 0, false, 0},
    };
    for (const auto& c : cases) {
        TConverterSettings settings;
        settings.TargetSize = c.target;
        settings.Gen_AddOriginalFilesToDvd = c.originals;
        TRequestTotals totals;
        totals.AudioBytes = c.audio;
        totals.SourceBytes = c.source;
        EXPECT_EQ(TAVConverter::VideoBudget(settings, totals), c.expected);
    }
}

// The size a job plans for: its target, less the originals put beside the
// titles; more when the minimum video rate makes the titles larger than the
// target (the user asked for that rate), never less than 0.
TEST(Converter, PlannedSize) {
    constexpr int64_t kMB = 1048576;
    struct Case {
        const char* name;
        int64_t target, source;
        bool originals;
        int64_t rate;
        double seconds;
        int64_t audio;
        int64_t expected;
    };
    // Third case: 1000000 bit/s over 90000 s is 90000 × 1000000 / 8 = 11250000000 bytes of video,
    // plus 2 MB of audio. That is far above the 330 MB target, so this sum is planned instead.
    // First case: 6000000 bit/s for 3600 s is 2.7e9 bytes plus 100 MB, which stays under the
    // target, so the target stands.
    const Case cases[] = {
        {"the target", 4300 * kMB, 0, false, 6000000, 3600, 100 * kMB, 4300 * kMB},
        {"less the originals", 4300 * kMB, 1000 * kMB, true, 6000000, 3600, 0, 3300 * kMB},
        {"a rate that does not fit", 330 * kMB, 0, false, 1000000, 90000, 2 * kMB, 11'250'000'000 + 2 * kMB},
        {"originals larger than the target", 100 * kMB, 200 * kMB, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TConversionRequest request;
        request.Settings.TargetSize = c.target;
        request.Settings.Gen_AddOriginalFilesToDvd = c.originals;
        request.Settings.VideoBitrate = c.rate;
        // Title durations are in days, so the seconds are divided by 86400.
        request.Titles.push_back({.File = "a.avi", .Duration = c.seconds / 86400, .AudioBytes = c.audio});
        TRequestTotals totals;
        totals.SourceBytes = c.source;
        const int64_t planned = TAVConverter::PlannedBytes(request, totals);
        // A tolerance of one byte absorbs rounding when the duration is turned back into bytes.
        EXPECT_NEAR(double(planned), double(c.expected), 1.0) << c.name;
    }
}

// Totals sums the audio bytes and durations of every title, and the on-disk sizes of the source
// files.
TEST(Converter, TotalsOfARequest) {
    test::TempDir dir;
    const auto file = dir.path() / "a.avi";
    test::WriteFile(file, std::string(12345, 'x'));
    TConversionRequest request;
    request.Titles.push_back({.File = file.string(), .Duration = 0.01, .AudioBytes = 1000});
    request.Titles.push_back({.File = "/nonexistent/b.avi", .Duration = 0.02, .AudioBytes = 2000});
    TRequestTotals totals = TAVConverter::Totals(request);
    EXPECT_EQ(totals.AudioBytes, 3000);
    EXPECT_DOUBLE_EQ(totals.Duration, 0.03);
    EXPECT_EQ(totals.SourceBytes, 12345); // a missing file counts nothing
}

// NiceValueOf maps priority indices 0 to 6 onto nice values from 19 down to -15. An index outside
// that range takes the value of the nearer end, as -1 and 9 show.
TEST(Converter, NiceValuesOfThePriorities) {
    const int expected[7] = {19, 15, 10, 0, -5, -10, -15};
    for (int p = 0; p < 7; ++p) EXPECT_EQ(NiceValueOf(p), expected[p]);
    EXPECT_EQ(NiceValueOf(-1), 19);
    EXPECT_EQ(NiceValueOf(9), -15);
    TAVConverter conv;
    // A new converter starts at tpNormal.
    EXPECT_EQ(conv.Priority(), tpNormal);
    conv.SetPriority(tpLowest);
    EXPECT_EQ(conv.Priority(), tpLowest);
}

// Builds a request with one title lasting 0.01 day and an optional output folder. The file need
// not exist, and the failure tests rely on that.
TConversionRequest OneTitle(const std::string& file, const std::string& folder = {}) {
    TConversionRequest request;
    request.Settings.OutputFolder = folder;
    request.Titles.push_back({.File = file, .Duration = 0.01});
    return request;
}

// Run works synchronously and returns false when the job fails. The start event must see the
// converter busy and the finish event must see it idle again, each raised once. The open error is
// logged at severity 2, passed as the cause and kept in ErrorText.
TEST(Converter, FailedJobRaisesStartAndFinishOnceWithItsCause) {
    TAVConverter conv;
    std::vector<std::string> log;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    int starts = 0, finishes = 0;
    bool busyAtStart = false, busyAtFinish = true;
    std::string cause;
    conv.OnStarted = [&] {
        ++starts;
        busyAtStart = conv.Busy();
    };
    conv.OnFinished = [&](bool success, const std::string& error) {
        ++finishes;
        busyAtFinish = conv.Busy();
        cause = error;
        EXPECT_FALSE(success);
    };
    EXPECT_FALSE(conv.Run(OneTitle("/nonexistent/a.avi", "/nonexistent-kavori/VIDEO_TS")));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(busyAtStart);
    EXPECT_FALSE(busyAtFinish);
    EXPECT_FALSE(conv.Result());
    EXPECT_NE(std::find(log.begin(), log.end(), "2 Cannot open input file \"/nonexistent/a.avi\""), log.end());
    EXPECT_EQ(cause, "Cannot open input file \"/nonexistent/a.avi\"");
    EXPECT_EQ(conv.ErrorText(), cause);
}

TEST(Converter, EdgeEventsRunOnTheOwnerThroughThePosterAndFinishedComesLast) {
    TAVConverter conv;
    conv.OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) {};
    std::mutex m;
    std::deque<std::function<void()>> queue;
    // With a Poster set, the converter hands its edge events to it instead of calling them. This
    // poster only queues them, and the test thread plays the owner by running the queue.
    conv.Poster = [&](std::function<void()> call) {
        std::lock_guard lock(m);
        queue.push_back(std::move(call));
    };
    const auto owner = std::this_thread::get_id();
    std::vector<std::string> events;
    bool allOnOwner = true;
    conv.OnStarted = [&] {
        allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
        events.push_back("started");
    };
    conv.OnSegmentStarted = [&](int segment) {
        allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
        events.push_back("segment " + std::to_string(segment));
    };
    conv.OnFinished = [&](bool, const std::string&) {
        allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
        events.push_back("finished");
    };
    ASSERT_TRUE(conv.Start(OneTitle("/nonexistent/a.avi")));
    // The owner's event loop runs until the worker has ended and everything it
    // posted has run: no deadline, so a slow machine only makes it longer.
    auto workerEnded = std::async(std::launch::async, [&] { conv.WaitForWorker(); });
    for (;;) {
        // Whether the worker had ended is read before the queue is checked. So an empty queue seen
        // after that read means every call the worker posted has already been taken. Reading it
        // after the check could miss a call posted in between.
        const bool ended = workerEnded.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
        std::function<void()> call;
        {
            std::lock_guard lock(m);
            if (!queue.empty()) {
                call = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (call) call();
        else if (ended) break;
    }
    conv.WaitForWorker();
    EXPECT_TRUE(allOnOwner);
    // Even a job whose input is missing raises one segment-start for segment 0, between started
    // and finished.
    EXPECT_EQ(events, (std::vector<std::string>{"started", "segment 0", "finished"}));
}

// A second start right after the first (a double click) must not reset the
// job its worker is starting on.
TEST(Converter, BusyFromTheStartCallSoASecondStartIsRefused) {
    TAVConverter conv;
    conv.OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) {};
    // Atomic because the finish event is counted from whichever thread raises it.
    std::atomic<int> finishes{0};
    conv.OnFinished = [&](bool, const std::string&) { ++finishes; };
    // The job (a missing file) would end at once: it waits at its start until
    // the second starts have been tried.
    std::binary_semaphore gate{0};
    // Holds the job inside its start event until the gate is released. This way Busy and the
    // refused second Start and Run are checked while the first job is surely under way.
    conv.OnStarted = [&] { gate.acquire(); };
    // Twenty rounds repeat the race. Each round ends with the converter idle, so every first Start
    // is accepted and each job finishes once.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(conv.Start(OneTitle("/nonexistent/a.avi")));
        EXPECT_TRUE(conv.Busy());
        EXPECT_FALSE(conv.Start(OneTitle("/nonexistent/b.avi")));
        EXPECT_FALSE(conv.Run(OneTitle("/nonexistent/b.avi")));
        gate.release();
        conv.WaitForWorker();
        EXPECT_FALSE(conv.Busy());
    }
    EXPECT_EQ(finishes, 20);
}

TEST(Converter, SnapshotOfAnIdleConverter) {
    TAVConverter conv;
    TConverterProgress p = conv.Snapshot();
    EXPECT_FALSE(p.Busy);
    // Segment is -1 while no job has run.
    EXPECT_EQ(p.Segment, -1);
    EXPECT_EQ(p.Position, 0);
}

// /dev/null is not a directory, so no folder can be made beneath it. The clip is real, so the
// input is opened and examined, and its rate decision is logged as well. The logged folder carries
// a trailing separator.
TEST(Converter, OutputFolderThatCannotBeCreatedStopsTheJob) {
    // A one-second 160x120 test pattern at 25 fps made by the fixture. Its 25 fps rate is what
    // makes the automatic standard PAL.
    const auto clip = test::MakeClip("engine_unit_tiny.avi",
                                     "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v mpeg4");
    TAVConverter conv;
    std::vector<std::string> log;
    conv.OnLogMessage = [&](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
        log.push_back(std::to_string(int(s)) + " " + FormatOrRaw(f, a));
    };
    EXPECT_FALSE(conv.Run(OneTitle(clip.string(), "/dev/null/VIDEO_TS")));
    EXPECT_NE(std::find(log.begin(), log.end(), "2 Cannot create output folder \"/dev/null/VIDEO_TS/\""), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "0 PAL 25 FPS output format set automatically"), log.end());
}

// The flags can be set on a converter that has no job running.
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
