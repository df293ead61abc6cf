// Writing DVD folders through the libburn engine to ISO image files, read
// back with libdvdread as a player reads a disc; failures during the write.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "burn/BurningEngine.h"
#include "burn/LibburnEngine.h"
#include "common/Fixtures.h"
#include "common/PstdChecker.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

// A small authored DVD (one PAL title), made once with ffmpeg and dvdauthor.
fs::path AuthoredDvd() {
    // The fixture is built once and reused on later runs while its VIDEO_TS.IFO exists.
    fs::path dvd = test::FixtureDir() / "burn_dvd";
    if (fs::exists(dvd / "VIDEO_TS" / "VIDEO_TS.IFO")) return dvd;
    // A two-second PAL DVD-target clip of a test pattern and a 440 Hz tone.
    fs::path clip = test::MakeClip("burn_pal_dvd.mpg",
                                   "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                                   "-t 2 -target pal-dvd -aspect 4:3");
    // Built in a folder named by the process id and renamed into place, so a test program building
    // at the same time never sees a half-written fixture.
    fs::path tmp = test::FixtureDir() / (".tmp-burn_dvd-" + std::to_string(getpid()));
    fs::remove_all(tmp);
    std::string q = test::ShellQuote(tmp.string());
    std::string out;
    // The first dvdauthor run adds the clip as a title; the second, with -T, writes the table of
    // contents, VIDEO_TS.IFO and its BUP.
    int rc = test::RunCommand("VIDEO_FORMAT=PAL dvdauthor -o " + q + " -t " + test::ShellQuote(clip.string()) +
                                  " 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + q + " -T 2>&1",
                              &out);
    if (rc != 0) throw std::runtime_error("dvdauthor failed (status " + std::to_string(rc) + "): " + out);
    std::error_code ec;
    fs::rename(tmp, dvd, ec);  // another test program may have been first
    // Only the leftover temporary folder goes; the fixture already in place stays.
    if (ec) fs::remove_all(tmp);
    return dvd;
}

void CopyDvd(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    // A recursive copy puts the contents of from, VIDEO_TS included, straight into to.
    fs::copy(from, to, fs::copy_options::recursive);
}

// One engine writing to one pseudo-drive, with the events it raised.
class TImageWriter {
public:
    // By default the library queues events and Pump delivers them on this thread through
    // WaitForEvents; runEventsAtOnce runs each posted call at once on the thread that posts it, so
    // a handler acts at the very step that raised its event.
    explicit TImageWriter(const std::string& target, bool runEventsAtOnce = false) {
        auto lib = std::make_unique<TLibburnEngine>(false);
        lib_ = lib.get();
        if (runEventsAtOnce) lib_->SetPoster([](std::function<void()> call) { call(); });
        letter_ = lib_->AddPseudoDrive(target);
        engine_ = std::make_unique<TBurningEngine>(std::move(lib));
        // Records each event, forwards it to OnEvent and keeps the status of HWE_EVT_WRITE_ENDED;
        // status_ is atomic because with events run at once it is written on the job thread while
        // Pump reads it here.
        engine_->OnEngineEvent = [this](const void*, int32_t event, intptr_t value) {
            events_.push_back(event);
            if (OnEvent) OnEvent(event, value);
            if (event == HWE_EVT_WRITE_ENDED) status_ = int32_t(value);
        };
        // Only the format text is kept, one line per message, for failure output and text
        // searches.
        engine_->OnLogMessage = [this](const void*, TSeverity, const std::string& f, const TLogArgs&) { log_ += f + "\n"; };
    }

    TBurningEngine& Engine() { return *engine_; }
    const std::vector<int32_t>& Events() const { return events_; }
    const std::string& Log() const { return log_; }
    std::function<void(int32_t, intptr_t)> OnEvent;

    // Another image file as a further pseudo-drive; returns its letter.
    char AddTarget(const std::string& target) { return lib_->AddPseudoDrive(target); }

    // Letter 0 means this writer's own pseudo-drive. Selecting raises a medium event, so the wait
    // for any new event comes before MediaReady is checked; an ASSERT failure here returns only
    // from Select.
    void Select(char letter = 0) {
        if (!letter) letter = letter_;
        ASSERT_NE(letter, 0);
        size_t seen = events_.size();
        ASSERT_TRUE(engine_->SetWriterByDosDevice(letter));
        Pump([this, seen] { return events_.size() > seen; });
        ASSERT_TRUE(engine_->MediaReady);
    }

    // Writes `folder`; returns the completion status.
    int32_t Write(const std::string& folder, const std::string& volume) {
        // Reset before starting so a status left from an earlier write cannot end the wait at
        // once.
        status_ = -1;
        EXPECT_EQ(engine_->StartWriting(folder, volume), 0);
        return Wait();
    }
    // Waits up to 120 seconds for HWE_EVT_WRITE_ENDED and returns its status, or -1 on timeout;
    // resetting it makes the next Wait wait for a new end.
    int32_t Wait() {
        Pump([this] { return status_ >= 0; });
        int32_t s = status_;
        status_ = -1;
        return s;
    }

private:
    template <typename Done>
    void Pump(Done done) {
        // Polls in 50 ms waits so a test that never gets its event still ends after 120 seconds.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && std::chrono::steady_clock::now() < until)
            lib_->WaitForEvents(std::chrono::milliseconds(50));
    }

    TLibburnEngine* lib_;
    std::unique_ptr<TBurningEngine> engine_;
    char letter_ = 0;
    std::vector<int32_t> events_;
    std::atomic<int32_t> status_{-1};
    std::string log_;
};

struct TDvdCloser {
    // Lets a unique_ptr close the reader with DVDClose.
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
using TDvd = std::unique_ptr<dvd_reader_t, TDvdCloser>;

// Every byte of a title set's VOBs or a whole IFO, as the reader gives them.
std::string ReadTitleVobs(dvd_reader_t* dvd, int titleSet) {
    // Reads every logical block of the title set's VOBs into one string; a failed open or a short
    // read gives an empty string.
    dvd_file_t* f = DVDOpenFile(dvd, titleSet, DVD_READ_TITLE_VOBS);
    if (!f) return {};
    ssize_t blocks = DVDFileSize(f);
    std::string data(size_t(blocks) * DVD_VIDEO_LB_LEN, '\0');
    ssize_t got = DVDReadBlocks(f, 0, size_t(blocks), reinterpret_cast<unsigned char*>(data.data()));
    DVDCloseFile(f);
    if (got != blocks) return {};
    return data;
}

std::string ReadIfo(dvd_reader_t* dvd, int titleSet) {
    // The buffer is sized in whole 2048-byte blocks and then cut to the bytes actually read, so it
    // can equal the IFO file byte for byte.
    dvd_file_t* f = DVDOpenFile(dvd, titleSet, DVD_READ_INFO_FILE);
    if (!f) return {};
    ssize_t blocks = DVDFileSize(f);
    std::string data(size_t(blocks) * DVD_VIDEO_LB_LEN, '\0');
    ssize_t got = DVDReadBytes(f, data.data(), data.size());
    DVDCloseFile(f);
    data.resize(got > 0 ? size_t(got) : 0);
    return data;
}

int TitleCount(dvd_reader_t* dvd) {
    // Title set 0 opens the video manager, whose title search pointer table counts the titles; -1
    // when it cannot be opened or lacks the table.
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (!vmg) return -1;
    int n = vmg->tt_srpt ? vmg->tt_srpt->nr_of_srpts : -1;
    ifoClose(vmg);
    return n;
}

class BurnImageTest : public ::testing::Test {
protected:
    // The DVD is authored once for the suite; a failure is stored instead of thrown, and each
    // test's SetUp then fails with it.
    static void SetUpTestSuite() { setUpError_ = test::RunSuiteSetUp([] { dvd_ = AuthoredDvd(); }); }
    void SetUp() override { KAVORI_ASSERT_SUITE_READY(setUpError_); }
    static inline std::string setUpError_;
    static fs::path dvd_;
    test::TempDir dir_;
};
fs::path BurnImageTest::dvd_;

TEST_F(BurnImageTest, ImageHoldsTheSameTitlesAndBytesAsTheFolder) {
    fs::path iso = dir_ / "disc.iso";
    TImageWriter writer(iso.string());
    bool otherThread = false;
    auto owner = std::this_thread::get_id();
    writer.OnEvent = [&](int32_t, intptr_t) { otherThread |= std::this_thread::get_id() != owner; };
    writer.Select();
    EXPECT_EQ(writer.Engine().GetMediaType(), 1);  // an image file counts as a hard disk
    EXPECT_GT(writer.Engine().EmptyMediaSize(), 1000u);
    ASSERT_EQ(writer.Write(dvd_.string(), "My Holiday"), HWE_WRITE_SUCCESS) << writer.Log();

    EXPECT_FALSE(otherThread);  // every event reached the owning thread
    // Browsing, caching, writing ... and the end, in that order.
    const auto& ev = writer.Events();
    // The index of an event's first occurrence; a missing event gives the list's size, placing it
    // after every present one.
    auto at = [&](int32_t e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
    EXPECT_LT(at(HWE_EVT_BROWSING), at(HWE_EVT_CACHING));
    EXPECT_LT(at(HWE_EVT_CACHING), at(HWE_EVT_WRITING));
    EXPECT_LT(at(HWE_EVT_WRITING), at(HWE_EVT_WRITE_ENDED));
    // An image holds a whole number of 2048-byte sectors.
    EXPECT_EQ(fs::file_size(iso) % 2048, 0u);

    // The same reader opens the image file and the plain folder, so both are compared as a player
    // would see them.
    TDvd fromIso(DVDOpen(iso.c_str()));
    TDvd fromFolder(DVDOpen(dvd_.c_str()));
    ASSERT_TRUE(fromIso);
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(TitleCount(fromIso.get()), 1);
    EXPECT_EQ(TitleCount(fromIso.get()), TitleCount(fromFolder.get()));
    std::string vobs = ReadTitleVobs(fromIso.get(), 1);
    EXPECT_FALSE(vobs.empty());
    EXPECT_TRUE(vobs == ReadTitleVobs(fromFolder.get(), 1));
    EXPECT_EQ(vobs, ReadFile(dvd_ / "VIDEO_TS" / "VTS_01_1.VOB"));
    EXPECT_EQ(ReadIfo(fromIso.get(), 0), ReadFile(dvd_ / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_EQ(ReadIfo(fromIso.get(), 1), ReadFile(dvd_ / "VIDEO_TS" / "VTS_01_0.IFO"));

    // The image itself can be written to another drive unchanged.
    fs::path copy = dir_ / "copy.iso";
    // The copy target becomes a second pseudo-drive with its own letter, and StartIsoWriting
    // writes the existing image to it.
    writer.Select(writer.AddTarget(copy.string()));
    ASSERT_EQ(writer.Engine().StartIsoWriting(iso.string()), 0);
    EXPECT_EQ(writer.Wait(), HWE_WRITE_SUCCESS) << writer.Log();
    EXPECT_TRUE(ReadFile(copy) == ReadFile(iso));

    // A UDF file system whose files are laid out with VIDEO_TS first, in the
    // order of the DVD-Video files.
    uint32_t size = 0;
    // UDFFindFile returns the file's first logical block, 0 when not found, so comparing the
    // values checks the order of the files on the disc.
    uint32_t vmgIfo = UDFFindFile(fromIso.get(), const_cast<char*>("/VIDEO_TS/VIDEO_TS.IFO"), &size);
    uint32_t vtsIfo = UDFFindFile(fromIso.get(), const_cast<char*>("/VIDEO_TS/VTS_01_0.IFO"), &size);
    uint32_t vob = UDFFindFile(fromIso.get(), const_cast<char*>("/VIDEO_TS/VTS_01_1.VOB"), &size);
    uint32_t vtsBup = UDFFindFile(fromIso.get(), const_cast<char*>("/VIDEO_TS/VTS_01_0.BUP"), &size);
    ASSERT_GT(vmgIfo, 0u);
    EXPECT_LT(vmgIfo, vtsIfo);
    EXPECT_LT(vtsIfo, vob);
    EXPECT_LT(vob, vtsBup);

    // ISO 9660 bridge: the primary volume descriptor names the volume.
    std::string image = ReadFile(iso);
    ASSERT_GT(image.size(), 17u * 2048);
    // Sector 16 holds the primary volume descriptor: type 1, "CD001" at bytes 1 to 5, and the
    // volume identifier in 32 bytes from offset 40, padded with spaces.
    const char* pvd = image.data() + 16 * 2048;
    EXPECT_EQ(pvd[0], 1);
    EXPECT_EQ(std::string(pvd + 1, 5), "CD001");
    EXPECT_EQ(std::string(pvd + 40, 32), "My Holiday" + std::string(22, ' '));
    // UDF anchor volume descriptor pointer (tag identifier 2) at sector 256.
    EXPECT_EQ(uint8_t(image[256 * 2048]), 2);
    // The empty AUDIO_TS folder beside VIDEO_TS reaches the disc.
    std::string listing;
    // isoinfo -f lists every path on the image, one per line, so a line "/AUDIO_TS" shows the
    // folder.
    EXPECT_EQ(test::RunCommand("isoinfo -f -i " + test::ShellQuote(iso.string()), &listing), 0);
    EXPECT_TRUE(fs::is_directory(dvd_ / "AUDIO_TS"));
    EXPECT_NE(listing.find("/AUDIO_TS\n"), std::string::npos) << listing;
    // The folder (authored by FFmpeg's DVD muxer and dvdauthor) keeps a player's buffers.
    test::ExpectBuffersClean(dvd_);
}

TEST_F(BurnImageTest, VideoTsFolderItselfIsWrittenUnderVideoTs) {
    fs::path iso = dir_ / "disc.iso";
    // An older, larger file at the target is replaced, not overlaid.
    std::ofstream(iso, std::ios::binary) << std::string(40 << 20, 'z');
    TImageWriter writer(iso.string());
    writer.Select();
    // A 40-character volume name is longer than the 32-byte field.
    ASSERT_EQ(writer.Write((dvd_ / "VIDEO_TS").string(), std::string(40, 'N')), HWE_WRITE_SUCCESS) << writer.Log();
    // The image is smaller than the old 40 MiB file, so the file was truncated, not overwritten in
    // place.
    EXPECT_LT(fs::file_size(iso), 40u << 20);
    TDvd fromIso(DVDOpen(iso.c_str()));
    ASSERT_TRUE(fromIso);
    EXPECT_EQ(TitleCount(fromIso.get()), 1);
    EXPECT_EQ(ReadTitleVobs(fromIso.get(), 1), ReadFile(dvd_ / "VIDEO_TS" / "VTS_01_1.VOB"));
    std::string image = ReadFile(iso);
    EXPECT_EQ(std::string(image.data() + 16 * 2048 + 40, 32), std::string(32, 'N'));  // cut to 32 bytes
    // The disc gets an empty AUDIO_TS beside VIDEO_TS here too.
    std::string listing;
    EXPECT_EQ(test::RunCommand("isoinfo -f -i " + test::ShellQuote(iso.string()), &listing), 0);
    EXPECT_NE(listing.find("/AUDIO_TS\n"), std::string::npos) << listing;
}

TEST_F(BurnImageTest, FolderChecksEndWithTheirStatusAndLeaveNoImage) {
    // Three folders, each failing one check: an empty one, one missing a title-set BUP, and one
    // whose title-set IFO is plain text.
    fs::create_directories(dir_ / "empty");
    CopyDvd(dvd_, dir_ / "nobup");
    fs::remove(dir_ / "nobup" / "VIDEO_TS" / "VTS_01_0.BUP");
    CopyDvd(dvd_, dir_ / "badifo");
    std::ofstream(dir_ / "badifo" / "VIDEO_TS" / "VTS_01_0.IFO", std::ios::binary) << "not an IFO";
    struct Case {
        const char* folder;
        int32_t status;
    } cases[] = {{"empty", HWE_WRITE_NO_FILES}, {"nobup", HWE_WRITE_IFO_BUP_MISSING}, {"badifo", HWE_WRITE_IFO_INVALID}};
    fs::path iso = dir_ / "disc.iso";
    TImageWriter writer(iso.string());
    writer.Select();
    for (const auto& c : cases) {
        EXPECT_EQ(writer.Write((dir_ / c.folder).string(), "X"), c.status) << c.folder;
        // A failed check ends the write without creating the image file.
        EXPECT_FALSE(fs::exists(iso));
    }
}

// Makes a burn folder with VIDEO_TS and two large source files in ORIGINAL.
fs::path MakeProject(const fs::path& dvd, const fs::path& at) {
    CopyDvd(dvd, at);
    fs::create_directories(at / "ORIGINAL");
    for (const char* name : {"1 - a.bin", "2 - b.bin"}) {
        std::ofstream out(at / "ORIGINAL" / name, std::ios::binary);
        // Each file is 16 chunks of 1 MiB filled with the character at index 4 of its name ('a' or
        // 'b'), 16 MiB per file.
        std::string chunk(1 << 20, char(name[4]));
        for (int i = 0; i < 16; ++i) out << chunk;
    }
    return at;
}

TEST_F(BurnImageTest, FileDisappearingDuringTheWriteEndsWithAccessFailure) {
    fs::path project = MakeProject(dvd_, dir_ / "project");
    fs::path iso = dir_ / "disc.iso";
    TImageWriter writer(iso.string(), true);  // events at the exact step they happen
    bool removed = false;
    writer.OnEvent = [&](int32_t event, intptr_t) {
        // Removes the second source on the first HWE_EVT_WRITING only; once removed is true, later
        // writing events do nothing.
        if (event == HWE_EVT_WRITING && !removed) removed = fs::remove(project / "ORIGINAL" / "2 - b.bin");
    };
    writer.Select();
    // The vanished file ends the write with HWE_WRITE_NO_ACCESS, leaves no image and is reported
    // in the log.
    EXPECT_EQ(writer.Write(project.string(), "X"), HWE_WRITE_NO_ACCESS) << writer.Log();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_NE(writer.Log().find("changed or disappeared"), std::string::npos);
    // Everything else is as it was.
    for (const char* f : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_01_1.VOB"})
        EXPECT_EQ(ReadFile(project / "VIDEO_TS" / f), ReadFile(dvd_ / "VIDEO_TS" / f)) << f;
    EXPECT_EQ(fs::file_size(project / "ORIGINAL" / "1 - a.bin"), 16u << 20);
}

TEST_F(BurnImageTest, AbortEndsWithStatus16AndKeepsTheSources) {
    fs::path project = MakeProject(dvd_, dir_ / "project");
    fs::path iso = dir_ / "disc.iso";
    TImageWriter writer(iso.string(), true);
    int aborts = 0;
    writer.OnEvent = [&](int32_t event, intptr_t) {
        // AbortWrite is called from inside the first HWE_EVT_WRITING handler; the counter keeps
        // later writing events from aborting again.
        if (event == HWE_EVT_WRITING && aborts++ == 0) writer.Engine().AbortWrite();
    };
    writer.Select();
    EXPECT_EQ(writer.Write(project.string(), "X"), HWE_WRITE_ERROR_OR_ABORTED);
    EXPECT_FALSE(fs::exists(iso));
    EXPECT_EQ(fs::file_size(project / "ORIGINAL" / "2 - b.bin"), 16u << 20);
    EXPECT_EQ(ReadFile(project / "VIDEO_TS" / "VTS_01_1.VOB"), ReadFile(dvd_ / "VIDEO_TS" / "VTS_01_1.VOB"));

    // The engine is usable again afterwards.
    writer.OnEvent = nullptr;
    // A second write with the same engine and target then succeeds.
    EXPECT_EQ(writer.Write(project.string(), "X"), HWE_WRITE_SUCCESS) << writer.Log();
}

// With events delivered on the job's own thread, the owner frees the engine
// as soon as "write ended" arrives: nothing may follow that event, and the
// destructor must not race with the job thread.
TEST_F(BurnImageTest, WriteEndedIsTheLastEventAndTheEngineMayGoRightAfterIt) {
    // Three rounds give a race between the job thread's return and the destructor more chances to
    // show.
    for (int round = 0; round < 3; ++round) {
        fs::path iso = dir_ / ("disc" + std::to_string(round) + ".iso");
        auto lib = std::make_unique<TLibburnEngine>(false);
        TLibburnEngine* raw = lib.get();
        // Events run at once on the job thread, so this handler runs there while the test thread
        // waits on the condition variable.
        raw->SetPoster([](std::function<void()> call) { call(); });
        char letter = raw->AddPseudoDrive(iso.string());
        auto engine = std::make_unique<TBurningEngine>(std::move(lib));
        std::mutex m;
        std::condition_variable cv;
        bool ended = false;
        int32_t status = -1;
        std::atomic<int> afterEnd{0};
        // Under the lock, any event arriving after the end is counted in afterEnd, which must stay
        // 0.
        engine->OnEngineEvent = [&](const void*, int32_t event, intptr_t value) {
            std::lock_guard lock(m);
            if (ended) ++afterEnd;
            if (event == HWE_EVT_WRITE_ENDED) {
                ended = true;
                status = int32_t(value);
                cv.notify_all();
            }
        };
        ASSERT_TRUE(engine->SetWriterByDosDevice(letter));
        ASSERT_TRUE(engine->MediaReady);
        ASSERT_EQ(engine->StartWriting(dvd_.string(), "X"), 0);
        {
            std::unique_lock lock(m);
            // Waits up to 120 seconds for the end; on timeout the assertion fails and the round
            // stops.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return ended; }));
        }
        engine.reset();  // at once, while the job thread returns from its last event
        EXPECT_EQ(status, HWE_WRITE_SUCCESS);
        EXPECT_EQ(afterEnd.load(), 0);
    }
}

TEST_F(BurnImageTest, FullTargetEndsWithAWriteError) {
    // Every write to /dev/full fails with ENOSPC, whose system text is then searched for in the
    // log.
    ASSERT_EQ(access("/dev/full", W_OK), 0) << "/dev/full is not writable";
    fs::path project = MakeProject(dvd_, dir_ / "project");
    TImageWriter writer("/dev/full");  // every write fails with "no space left"
    writer.Select();
    int32_t status = writer.Write(project.string(), "X");
    EXPECT_EQ(status, HWE_WRITE_ERROR_OR_ABORTED) << writer.Log();
    EXPECT_NE(writer.Log().find("No space left"), std::string::npos) << writer.Log();
    // The failed write leaves the sources as they were.
    EXPECT_EQ(fs::file_size(project / "ORIGINAL" / "2 - b.bin"), 16u << 20);
    EXPECT_EQ(ReadFile(project / "VIDEO_TS" / "VTS_01_1.VOB"), ReadFile(dvd_ / "VIDEO_TS" / "VTS_01_1.VOB"));
}

TEST_F(BurnImageTest, CommandLineWritesAnImage) {
    ASSERT_TRUE(fs::exists(test::CliPath())) << "kavori-cli not built: " << test::CliPath();
    fs::path iso = dir_ / "cli.iso";
    std::string out;
    // Standard error goes to /dev/null, so out holds only what the program prints on standard
    // output.
    int rc = test::RunCommand(test::ShellQuote(test::CliPath()) + " burn " + test::ShellQuote(dvd_.string()) +
                                  " --iso " + test::ShellQuote(iso.string()) + " --volume 'Test Disc' 2>/dev/null",
                              &out);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("Writing sucessfully completed"), std::string::npos) << out;
    TDvd fromIso(DVDOpen(iso.c_str()));
    ASSERT_TRUE(fromIso);
    EXPECT_EQ(TitleCount(fromIso.get()), 1);

    fs::create_directories(dir_ / "empty");
    out.clear();
    rc = test::RunCommand(test::ShellQuote(test::CliPath()) + " burn " + test::ShellQuote((dir_ / "empty").string()) +
                              " --iso " + test::ShellQuote((dir_ / "e.iso").string()) + " 2>/dev/null",
                          &out);
    // An empty folder makes the program exit with 1 and print the no-files failure.
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("Write Failed - No files in the folder"), std::string::npos) << out;

    // An image cannot go where a folder is; the command says so and ends.
    rc = test::RunCommand(test::ShellQuote(test::CliPath()) + " burn " + test::ShellQuote(dvd_.string()) + " --iso " +
                          test::ShellQuote(dir_.path().string()) + " >/dev/null 2>&1");
    EXPECT_EQ(rc, 1);
    // After the failed burns the program still lists writers and exits with 0.
    EXPECT_EQ(test::RunCommand(test::ShellQuote(test::CliPath()) + " --list-writers >/dev/null 2>&1"), 0);
}

} // namespace
} // namespace kavori
