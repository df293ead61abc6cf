// kavori-cli never loses a user's file and never reports a failure as a
// success: inputs inside the project folder, image targets that exist or lie
// in the folder being burnt, two runs on one project, broken DVD folders, and
// image targets on file systems that cannot take them (small file systems
// mounted by the test).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "cli/slow/BackgroundCli.h"
#include "common/FileNodes.h"
#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

struct CliRun {
    int status = -1;
    std::string out;  // standard output and error together
};

class DataSafety : public ::testing::Test {
protected:
    CliRun Cli(const std::string& args) {
        CliRun r;
        r.status = RunCommand("KAVORI_CONFIG_DIR=" + ShellQuote((tmp / "cfg").string()) + " " + ShellQuote(CliPath()) +
                                  " " + args + " 2>&1 </dev/null",
                              &r.out);
        return r;
    }
    // A DVD folder made by kavori-cli itself: tmp/<name>/VIDEO_TS.
    fs::path MakeDvd(const std::string& name) {
        fs::path src = tmp / (name + ".mp4");
        fs::copy_file(ShortCliClip(), src, fs::copy_options::overwrite_existing);
        CliRun r = Cli("--workdir " + ShellQuote(tmp.path().string()) +
                    " --yes --set Burn_On_Dvd=False --set Gen_AddOriginalFilesToDvd=False " + ShellQuote(src.string()));
        EXPECT_EQ(r.status, 0) << r.out;
        fs::remove(src);
        return tmp / name;
    }
    // A small file system of its own at `where` (the tests run as root).
    void Mount(const fs::path& where, const std::string& options) {
        fs::create_directories(where);
        ASSERT_EQ(mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()), 0)
            << "cannot mount a small file system at " << where << ": " << std::strerror(errno);
        mounts_.push_back(where);
    }
    void Remount(const fs::path& where, const std::string& options, unsigned long flags) {
        ASSERT_EQ(mount("tmpfs", where.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()), 0)
            << std::strerror(errno);
    }
    ~DataSafety() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }

    TempDir tmp;
    std::vector<fs::path> mounts_;
};

TEST_F(DataSafety, YesNeverErasesAFolderHoldingTheVideo) {
    fs::path work = tmp / "W";
    fs::create_directories(work / "holiday");
    fs::copy_file(ShortCliClip(), work / "holiday" / "holiday.mp4");
    WriteFile(work / "holiday" / "photo.jpg", "x");
    CliRun r = Cli("--workdir " + ShellQuote(work.string()) + " --yes " + ShellQuote((work / "holiday" / "holiday.mp4").string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("holiday.mp4\", a file of this project; it is neither erased nor written to"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("All the content will be erased."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(work / "holiday" / "holiday.mp4"));
    EXPECT_TRUE(fs::exists(work / "holiday" / "photo.jpg"));

    // The same for a list file inside the project folder.
    fs::copy_file(ShortCliClip(), tmp / "holiday.mp4");
    WriteFile(work / "holiday" / "list.txt", (tmp / "holiday.mp4").string() + "\n");
    r = Cli("--workdir " + ShellQuote(work.string()) + " --yes -fl " + ShellQuote((work / "holiday" / "list.txt").string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(fs::exists(work / "holiday" / "list.txt"));
}

TEST_F(DataSafety, ImageTargetsAreReplacedOnlyWhenAskedAndNeverInsideTheFolder) {
    fs::path dvd = MakeDvd("film");
    fs::path notes = tmp / "notes.txt";
    WriteFile(notes, "my notes");
    CliRun r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote(notes.string()));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(ReadFile(notes), "my notes");

    r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote(notes.string()) + " --yes");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GT(fs::file_size(notes), 100000u);
    EXPECT_EQ(fs::file_size(notes) % 2048, 0u);

    // Inside the folder being burnt, or one of its files: always refused.
    const std::string vob = ReadFile(dvd / "VIDEO_TS" / "VTS_01_1.VOB");
    for (const fs::path& target : {dvd / "VIDEO_TS" / "VTS_01_1.VOB", dvd / "disc.iso"}) {
        r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote(target.string()) + " --yes");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("inside the folder being burnt"), std::string::npos) << r.out;
    }
    EXPECT_EQ(ReadFile(dvd / "VIDEO_TS" / "VTS_01_1.VOB"), vob);
    EXPECT_FALSE(fs::exists(dvd / "disc.iso"));
    // No temporary image is left anywhere.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// A whole DVD folder and --yes: a device, FIFO, socket or folder named as
// the image is still refused, and still there as it was.
TEST_F(DataSafety, ImageTargetsThatAreNoFileAreNeverReplaced) {
    fs::path dvd = MakeDvd("film");
    std::vector<TNodeCase> nodes = MakeNodes(tmp / "nodes");
    ASSERT_FALSE(HasFatalFailure());
    for (const TNodeCase& node : nodes) {
        CliRun r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote(node.path.string()) + " --yes");
        EXPECT_EQ(r.status, 1) << node.kind << "\n" << r.out;
        EXPECT_NE(r.out.find("it is " + node.kind), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Operation complete"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Writing sucessfully completed"), std::string::npos) << r.out;
        EXPECT_TRUE(SameNode(node)) << node.kind << " was replaced";
    }
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(DataSafety, ImageTargetsThatCannotTakeTheImageSayWhy) {
    fs::path dvd = MakeDvd("film");
    // Too small for the image.
    fs::path small = tmp / "small";
    Mount(small, "size=256k");
    CliRun r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote((small / "a.iso").string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Not enough space for the image in " + small.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("free"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Files are too big"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(small));
    // Read-only.
    fs::path readOnly = tmp / "ro";
    Mount(readOnly, "size=64m");
    Remount(readOnly, "size=64m", MS_RDONLY);
    r = Cli("burn " + ShellQuote(dvd.string()) + " --iso " + ShellQuote((readOnly / "a.iso").string()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Read-only file system"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Incorrect media"), std::string::npos) << r.out;
}

TEST_F(DataSafety, BrokenDvdFoldersAreRefusedNamingTheFile) {
    fs::path dvd = MakeDvd("film");
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"emptied", [](const fs::path& v) { fs::resize_file(v / "VTS_01_1.VOB", 0); }, "VTS_01_1.VOB is cut short"},
        {"halved",
         [](const fs::path& v) { fs::resize_file(v / "VTS_01_1.VOB", fs::file_size(v / "VTS_01_1.VOB") / 2); },
         "VTS_01_1.VOB is cut short"},
        {"nomenu", [](const fs::path& v) { fs::remove(v / "VIDEO_TS.VOB"); }, "VIDEO_TS.VOB is missing"},
        {"ifo100", [](const fs::path& v) { fs::resize_file(v / "VTS_01_0.IFO", 100); }, "VTS_01_0.IFO is damaged"},
    };
    for (const Case& c : cases) {
        fs::path copy = tmp / c.name;
        fs::copy(dvd, copy, fs::copy_options::recursive);
        c.damage(copy / "VIDEO_TS");
        fs::path iso = tmp / (c.name + ".iso");
        CliRun r = Cli("burn " + ShellQuote(copy.string()) + " --iso " + ShellQuote(iso.string()));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("Writing sucessfully completed"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Image cannot be built"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(iso)) << c.name;
    }
}

TEST_F(DataSafety, SecondRunOnTheSameProjectFailsAtOnce) {
    const fs::path clip = LongCliClip();
    TBackgroundCli first(tmp.path(), clip, true, tmp / "first.txt");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForError("Converting \"")) << first.Error();

    // The first run is held still while the second one runs: the second
    // cannot end by waiting for the first to let go of the folder, only by
    // refusing at once.
    first.Stop();
    CliRun second = Cli("--workdir " + ShellQuote(tmp.path().string()) + " --yes " + ShellQuote(clip.string()));
    first.Continue();
    EXPECT_EQ(second.status, 1) << second.out;
    EXPECT_NE(second.out.find("Another conversion is using the folder"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Converting \""), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("All the content will be erased."), std::string::npos) << second.out;

    EXPECT_TRUE(WIFEXITED(first.Interrupt()));
    // The first run's output is its own, and its lock is gone.
    EXPECT_TRUE(fs::exists(tmp / "cli_long" / "VIDEO_TS" / "VTS_01_1.VOB"));
    EXPECT_FALSE(fs::exists(tmp / "cli_long.lock"));
}

} // namespace
