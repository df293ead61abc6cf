// What a burn is pointed at, checked before anything is written: the write
// speed a user types, and the image file (never a device, FIFO, socket or
// folder, which are neither written to, renamed over nor removed).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/BurnDialogModel.h"
#include "app/SessionChecks.h"
#include "common/FileNodes.h"
#include "common/Fixtures.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;

TEST(BurnSpeedText, SpeedsAndMaxAreTakenEverythingElseIsRefused) {
    for (const char* good : {"Max", "max", "MAX", "16x", "2.4x", "2,4x", "x16", "8", "1x", "99x", "8X"})
        EXPECT_EQ(CheckBurnSpeedText(good).Cause(), "") << good;
    for (const char* bad : {"banana", "-3x", "0x", "0.5x", "nan", "nanx", "inf", "99999x", "100x", "", " ", "1e3x",
                            "8x8", "x", ".5x", "8.x", "2.4.1x", "+8x", "0x10"}) {
        const TStatus speed = CheckBurnSpeedText(bad);
        EXPECT_FALSE(speed.Ok()) << bad;
        const std::string& error = speed.Cause();
        EXPECT_EQ(error.rfind(std::string("Invalid write speed \"") + bad + "\"", 0), 0u) << bad << ": " << error;
        EXPECT_NE(error.find("Max"), std::string::npos) << error;
        EXPECT_NE(error.find("2.4x"), std::string::npos) << error;
    }
}

// A run names its writer by letter or by the library's address; anything
// else names none.
TEST(BurnWriter, ALetterOrAListedAddressNamesTheWriter) {
    const std::vector<TWriterSlot> writers = {{'D', "/dev/sr0"}, {'E', "/dev/sr1"}, {'F', "stdio:/tmp/x.iso"}};
    const struct {
        const char* device;
        char letter;
    } cases[] = {
        {"D", 'D'}, {"e", 'E'}, {"/dev/sr1", 'E'}, {"stdio:/tmp/x.iso", 'F'},
        {"G", 0},   {"/dev/sr2", 0}, {"sr0", 0}, {"DE", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WriterLetterFor(c.device, writers), c.letter) << c.device;
    EXPECT_EQ(WriterLetterFor("D", {}), 0);
}

TEST(ImageTarget, NodesThatAreNoFileAreRefusedAndLeftAlone) {
    test::TempDir dir;
    std::vector<test::TNodeCase> nodes = test::MakeNodes(dir / "nodes");
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(dir / "dvd" / "VIDEO_TS");
    for (const test::TNodeCase& node : nodes) {
        const std::string expected = "Cannot write an image file at " + node.path.string() + ": it is " + node.kind;
        EXPECT_EQ(CheckImageNode(node.path.string()).Cause(), expected);
        EXPECT_EQ(CheckImageTarget(node.path.string(), (dir / "dvd").string()).Cause(), expected);
        // What remains of a write under the temporary name goes; the node
        // the name stands for never does.
        RemoveImageTemporary(node.path.string());
        const TStatus committed = CommitImage(node.path.string());
        EXPECT_FALSE(committed.Ok()) << node.kind;
        EXPECT_EQ(committed.Cause(), expected);
        EXPECT_TRUE(test::SameNode(node)) << node.kind;
    }
    // An ordinary file, or none yet, may take an image.
    test::WriteFile(dir / "old.iso", "old");
    EXPECT_TRUE(CheckImageNode((dir / "old.iso").string()).Ok());
    EXPECT_TRUE(CheckImageNode((dir / "new.iso").string()).Ok());
}

TEST(ImageTarget, ATemporaryNameThatIsNoFileIsRefusedAndKept) {
    test::TempDir dir;
    const fs::path image = dir / "disc.iso";
    const fs::path temp = ImageTemporaryName(image.string());
    ASSERT_EQ(temp, dir / ".disc.iso.part");
    ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0) << std::strerror(errno);
    EXPECT_NE(CheckImageNode(image.string()).Cause().find("its temporary name " + temp.string() + " is a FIFO"),
              std::string::npos)
        << CheckImageNode(image.string()).Cause();
    RemoveImageTemporary(image.string());
    EXPECT_TRUE(fs::is_fifo(temp));
    fs::remove(temp);
    fs::create_symlink("/dev/null", temp);
    EXPECT_NE(CheckImageNode(image.string()).Cause().find("is a symbolic link"), std::string::npos);
    RemoveImageTemporary(image.string());
    EXPECT_TRUE(fs::is_symlink(temp));
}

// The complete image takes its name: the temporary file goes, and the name
// it replaces was an ordinary file.
TEST(ImageTarget, CommitRenamesTheWholeImageOverAnOrdinaryFile) {
    test::TempDir dir;
    const fs::path image = dir / "disc.iso";
    test::WriteFile(image, "old image");
    test::WriteFile(ImageTemporaryName(image.string()), std::string(4096, 'x'));
    const TStatus committed = CommitImage(image.string());
    ASSERT_TRUE(committed.Ok()) << committed.Cause();
    EXPECT_EQ(fs::file_size(image), 4096u);
    EXPECT_FALSE(fs::exists(ImageTemporaryName(image.string())));
    // Nothing written: the name stays as it was, with the reason.
    const TStatus nothing = CommitImage(image.string());
    EXPECT_FALSE(nothing.Ok());
    EXPECT_NE(nothing.Cause().find("No such file or directory"), std::string::npos) << nothing.Cause();
    EXPECT_EQ(fs::file_size(image), 4096u);
}

} // namespace
} // namespace kavori
