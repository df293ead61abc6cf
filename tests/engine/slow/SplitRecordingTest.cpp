// Recordings split into hundreds of parts (name.ts, name.ts.001, ...) convert
// with few file handles: a part is opened when the reading reaches it, and a
// title's input is closed when its conversion ends. Without a handle left,
// the error carries the system's reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "common/GuiApp.h"
#include "engine/AVConverter.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::MakeClip;
using test::TempDir;

constexpr int kParts = 300;

// Open file handles of this process.
int OpenFileHandles() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1; // the listing's own
}

// Writes `bytes` as a recording of kParts parts: <first>, <first>.001, ...
void SplitInto(const std::vector<uint8_t>& bytes, const fs::path& first) {
    const size_t part = (bytes.size() + kParts - 1) / kParts;
    for (int n = 0; n < kParts; ++n) {
        const size_t from = std::min(bytes.size(), size_t(n) * part);
        const size_t to = std::min(bytes.size(), from + part);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%3.3d", n);
        test::WriteFile(first.string() + (n ? suffix : ""), std::string(bytes.begin() + long(from), bytes.begin() + long(to)));
    }
}

// The process's soft limit of open files, lowered for the scope; a limit
// of 0 takes every handle left (each further open fails with EMFILE).
class LowHandleLimit {
public:
    explicit LowHandleLimit(int headroom) {
        getrlimit(RLIMIT_NOFILE, &old_);
        rlimit low = old_;
        low.rlim_cur = rlim_t(OpenFileHandles() + std::max(headroom, 8));
        ok_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
        if (headroom == 0)
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    }
    ~LowHandleLimit() {
        for (int fd : fillers_) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &old_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
    std::vector<int> fillers_;
};

struct SplitJob {
    TAVConverter conv;
    TConversionRequest request;
    fs::path folder;
    std::mutex m;
    std::string log;

    explicit SplitJob(const fs::path& dir) : folder(dir / "VIDEO_TS") {
        conv.OnLogMessage = [this](const void*, TSeverity s, const std::string& f, const TLogArgs& a) {
            std::lock_guard lock(m);
            log += std::to_string(int(s)) + " " + FormatOrRaw(f, a) + "\n";
        };
        request.Settings.OutputFolder = folder.string();
        request.Settings.VideoBitrate = 3000000;
    }
};

std::vector<uint8_t> Recording() {
    return test::ReadBytes(MakeClip("split_source.ts", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi "
                                                       "-i sine=f=440:sample_rate=48000 -t 2 -c:v mpeg2video "
                                                       "-c:a mp2 -f mpegts"));
}

// Two recordings of 300 parts each convert with 64 handles to spare.
TEST(SplitRecording, HundredsOfPartsConvertWithFewHandles) {
    test::EnsureGuiApp();
    const std::vector<uint8_t> bytes = Recording();
    ASSERT_GT(bytes.size(), size_t(kParts) * 188);
    TempDir dir;
    SplitInto(bytes, dir / "first.ts");
    SplitInto(bytes, dir / "second.ts");
    SplitJob job(dir.path());
    for (const char* name : {"first.ts", "second.ts"})
        job.request.Titles.push_back({.File = (dir / name).string(), .Duration = 2.0 / 86400});
    bool converted = false;
    {
        LowHandleLimit limit(64);
        ASSERT_TRUE(limit.Ok());
        converted = job.conv.Run(job.request);
    }
    EXPECT_TRUE(converted) << job.log;
    EXPECT_TRUE(fs::exists(job.folder / "VTS_02_1.VOB")) << job.log;
    EXPECT_TRUE(fs::exists(job.folder / "VIDEO_TS.IFO")) << job.log;
}

// No handle left: the job's error names the file and the system's reason.
TEST(SplitRecording, NoHandleLeftIsReportedWithTheSystemsReason) {
    test::EnsureGuiApp();
    const std::vector<uint8_t> bytes = Recording();
    TempDir dir;
    SplitInto(bytes, dir / "rec.ts");
    SplitJob job(dir.path());
    job.request.Titles.push_back({.File = (dir / "rec.ts").string(), .Duration = 2.0 / 86400});
    bool converted = true;
    {
        LowHandleLimit limit(0);
        ASSERT_TRUE(limit.Ok());
        converted = job.conv.Run(job.request);
    }
    EXPECT_FALSE(converted);
    EXPECT_EQ(job.conv.ErrorText(),
              "Cannot open input file \"" + (dir / "rec.ts").string() + "\": " + std::strerror(EMFILE))
        << job.log;
}

} // namespace
} // namespace kavori
