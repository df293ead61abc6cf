// A project saved, loaded and converted makes the same DVD folder as the
// files converted directly: the same files with the same sizes and the same
// IFO bytes, and a folder a player reads.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

// Big-endian fields of an IFO file.
uint32_t Be(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at + size_t(i)));
    return v;
}

// A project whose chapters begin 1.5 s in, with two chapters a few
// milliseconds after that one and one after the end, and 40 subtitle
// channels: the title still begins with a cell at sector 0 (the chapter at
// 0 is added when the file loads), the close
// chapters are merged, the late one left out, the channels after the 32nd
// left out, and the log says each of these in its own words.
TEST(ProjectConvert, ATitleBeginsWithACellAtItsFirstSector) {
    TempDir tmp;
    const fs::path config = tmp / "cfg";
    fs::create_directories(config);
    {
        kavori::TKavoriSettings settings((config / "settings.ini").string(), kavori::TKavoriSettings::NoLoad{});
        settings.Burn_On_Dvd = false;
        settings.Gen_AddOriginalFilesToDvd = false;
        settings.Enc_target_size = 8;
        settings.Save();
    }
    fs::create_directories(tmp / "media");
    fs::copy_file(ShortCliClip(), tmp / "media" / "clip.mp4");
    WriteFile(tmp / "media" / "clip.srt", "1\n00:00:00,500 --> 00:00:02,000\nA line\n\n");
    const fs::path project = tmp / "media" / "clip.kavori";
    std::string out;
    ASSERT_EQ(RunCommand(ConfigCli(config, "project " + ShellQuote((tmp / "media" / "clip.mp4").string()) + " --save " +
                                               ShellQuote(project.string())),
                         &out),
              0)
        << out;
    QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(project))).object();
    QJsonArray segments = top["segments"].toArray();
    QJsonObject segment = segments[0].toObject();
    QJsonObject chapters = segment["chapters"].toObject();
    chapters["automatic"] = false;
    chapters["times"] = QJsonArray{1.5, 1.503, 1.506, 2.6, 100};
    segment["chapters"] = chapters;
    QJsonArray subtitles = segment["subtitles"].toArray();
    ASSERT_EQ(subtitles.size(), 1) << ReadFile(project);
    for (int i = 1; i < 40; ++i) subtitles.append(subtitles[0]);
    segment["subtitles"] = subtitles;
    segments[0] = segment;
    top["segments"] = segments;
    WriteFile(project, QJsonDocument(top).toJson().toStdString());

    const int rc = RunCommand(ConfigCli(config, "--workdir " + ShellQuote((tmp / "out").string()) + " " +
                                                    ShellQuote(project.string())),
                              &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Title 1: 2 chapter(s) less than 1 second(s) after the chapter before are merged into it"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Title 1: 1 chapter(s) after the end of the video are left out"), std::string::npos) << out;
    EXPECT_NE(out.find("has 40 subtitle channels and a DVD title holds at most 32: subtitle channel(s) 33 ("),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(", 40 (" + (tmp / "media" / "clip.srt").string() + ") left out"), std::string::npos) << out;

    const std::string ifo = ReadFile(tmp / "out" / "clip" / "VIDEO_TS" / "VTS_01_0.IFO");
    ASSERT_GT(ifo.size(), 2048u);
    EXPECT_EQ(Be(ifo, 0x254, 2), 32u) << "subpicture streams";
    const size_t pgcit = size_t(Be(ifo, 0xCC, 4)) * 2048;
    const size_t pgc = pgcit + Be(ifo, pgcit + 12, 4);
    const uint32_t cells = Be(ifo, pgc + 3, 1);
    EXPECT_EQ(cells, 3u) << "cells at 0, 1.5 s and 2.6 s";
    const size_t cellTable = pgc + Be(ifo, pgc + 0xE8, 2);
    EXPECT_EQ(Be(ifo, cellTable + 8, 4), 0u) << "the first cell starts at the title's first sector";
    for (uint32_t i = 1; i < cells; ++i)
        EXPECT_EQ(Be(ifo, cellTable + 24 * i + 8, 4), Be(ifo, cellTable + 24 * (i - 1) + 20, 4) + 1) << "cell " << i;
}

} // namespace
