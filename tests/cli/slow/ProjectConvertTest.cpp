// A project saved, loaded and converted makes the same DVD folder as the
// files converted directly: the same files with the same sizes and the same
// IFO bytes, and a folder a player reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/KavoriSettings.h"
#include "cli/slow/BackgroundCli.h"
#include "common/Fixtures.h"

namespace fs = std::filesystem;
using namespace kavori::test;

namespace {

std::string ConfigCli(const fs::path& config, const std::string& args) {
    return "KAVORI_CONFIG_DIR=" + ShellQuote(config.string()) + " " + CliPath() + " " + args + " 2>&1";
}

std::map<std::string, uintmax_t> FolderSizes(const fs::path& folder) {
    std::map<std::string, uintmax_t> sizes;
    for (const auto& e : fs::directory_iterator(folder)) sizes[e.path().filename().string()] = e.file_size();
    return sizes;
}

TEST(ProjectConvert, ALoadedProjectConvertsToTheSameFolderAsTheFiles) {
    TempDir tmp;
    const fs::path config = tmp / "cfg";
    fs::create_directories(config);
    {
        kavori::TKavoriSettings settings((config / "settings.ini").string(), kavori::TKavoriSettings::NoLoad{});
        settings.Burn_On_Dvd = false;
        settings.Gen_AddOriginalFilesToDvd = false;
        settings.Enc_target_size = 8;
        settings.Chap_dont_insert_in_small_segments = false;
        settings.Save();
    }
    fs::create_directories(tmp / "media");
    fs::copy_file(ShortCliClip(), tmp / "media" / "clip.mp4");
    WriteFile(tmp / "media" / "clip.srt", "1\n00:00:00,500 --> 00:00:02,000\nA line\n\n");

    std::string out;
    const std::string clip = ShellQuote((tmp / "media" / "clip.mp4").string());
    ASSERT_EQ(RunCommand(ConfigCli(config, "--workdir " + ShellQuote((tmp / "direct").string()) + " " + clip), &out), 0) << out;
    const fs::path project = tmp / "media" / "clip.kavori";
    ASSERT_EQ(RunCommand(ConfigCli(config, "project " + clip + " --save " + ShellQuote(project.string())), &out), 0) << out;
    ASSERT_EQ(RunCommand(ConfigCli(config, "--workdir " + ShellQuote((tmp / "loaded").string()) + " " +
                                         ShellQuote(project.string())),
                         &out),
              0)
        << out;

    const fs::path direct = tmp / "direct" / "clip" / "VIDEO_TS", loaded = tmp / "loaded" / "clip" / "VIDEO_TS";
    ASSERT_TRUE(fs::is_directory(loaded)) << out;
    const auto sizes = FolderSizes(direct);
    EXPECT_EQ(FolderSizes(loaded), sizes);
    for (const auto& [name, size] : sizes) {
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".IFO" || ext == ".BUP") EXPECT_TRUE(ReadBytes(direct / name) == ReadBytes(loaded / name)) << name;
    }
    // The subtitle channel beside the clip came along: a player sees it.
    std::string lsdvd;
    RunCommand("lsdvd -s " + ShellQuote((tmp / "loaded" / "clip").string()) + " 2>/dev/null", &lsdvd);
    EXPECT_NE(lsdvd.find("Subtitle: 01"), std::string::npos) << lsdvd;
}

} // namespace
