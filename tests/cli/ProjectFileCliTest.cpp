// kavori-cli and project files: "project FILE... --save P.kavori", "project
// P.kavori", replacing only with --yes, --set over the file's values, and
// damaged or incomplete files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QSettings>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::CliResult;
using test::TempDir;

// Each test works in its own temporary folder, with its own settings store and two copies of the
// same four-stream clip under clips/.
class ProjectFileCli : public ::testing::Test {
protected:
    ProjectFileCli() {
        TKavoriSettings settings((tmp / "cfg" / "settings.ini").string(), TKavoriSettings::NoLoad{});
        settings.Aud_default_language = "en";
        settings.Chap_dont_insert_in_small_segments = false;
        fs::create_directories(tmp / "cfg");
        settings.Save();
        fs::create_directories(tmp / "clips");
        fs::copy_file(test::ClipWithFourStreams(), tmp / "clips" / "a.mkv");
        fs::copy_file(test::ClipWithFourStreams(), tmp / "clips" / "b.mkv");
    }
    // The run starts in the temporary folder, so relative names such as clips/a.mkv and p.kavori
    // resolve there.
    CliResult Run(const std::vector<std::string>& args) { return test::RunCli(args, tmp / "cfg", tmp.path()); }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir tmp;
};

TEST_F(ProjectFileCli, SaveThenShowGivesTheSameTree) {
    const CliResult made = Run({"project", "clips/a.mkv", "clips/b.mkv", "--save", "p.kavori"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(fs::exists(tmp / "p.kavori"));
    // The path is stored as it was given, relative to the run's folder.
    EXPECT_TRUE(Has(test::ReadFile(tmp / "p.kavori"), "\"file\": \"clips/a.mkv\""));

    const CliResult shown = Run({"project", "p.kavori"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Loading the saved file must print the very same tree, byte for byte.
    EXPECT_EQ(shown.out, made.out);

    // A project file and more files: the project's segments first.
    const CliResult mixed = Run({"project", "clips/b.mkv", "p.kavori"});
    EXPECT_EQ(mixed.status, 0) << mixed.err;
    // Both of the project's segments plus b.mkv make three videos of two seconds each, 00:00:06; 3
    // x 768000 bytes = 2304000 bytes, about 2.2 Mb.
    EXPECT_EQ(test::Lines(mixed.out).back(), "3 video(s), ~ 00:00:06 - 2.2 Mb. on media");
}

TEST_F(ProjectFileCli, AnExistingFileIsReplacedOnlyWithYes) {
    // The "--save=FILE" form is accepted as well as "--save FILE".
    ASSERT_EQ(Run({"project", "clips/a.mkv", "--save=p.kavori"}).status, 0);
    const std::string before = test::ReadFile(tmp / "p.kavori");
    const CliResult refused = Run({"project", "clips/b.mkv", "--save", "p.kavori"});
    // Without --yes an existing file is a usage error, status 2, and its bytes stay as they were.
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Has(refused.err, "--yes")) << refused.err;
    EXPECT_EQ(test::ReadFile(tmp / "p.kavori"), before);

    const CliResult replaced = Run({"project", "clips/b.mkv", "--save", "p.kavori", "--yes"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(Has(test::ReadFile(tmp / "p.kavori"), "clips/b.mkv"));
    EXPECT_FALSE(Has(test::ReadFile(tmp / "p.kavori"), "clips/a.mkv"));
}

TEST_F(ProjectFileCli, SetOnTheCommandLineWinsOverTheFile) {
    ASSERT_EQ(Run({"project", "clips/a.mkv", "--set", "Enc_target_size=8000", "--save", "p.kavori"}).status, 0);
    // The setting Enc_target_size is saved under the key "target_size_mb".
    EXPECT_TRUE(Has(test::ReadFile(tmp / "p.kavori"), "\"target_size_mb\": 8000"));
    // The file's value without --set; the command line's with it.
    ASSERT_EQ(Run({"project", "p.kavori", "--save", "q.kavori"}).status, 0);
    EXPECT_TRUE(Has(test::ReadFile(tmp / "q.kavori"), "\"target_size_mb\": 8000"));
    ASSERT_EQ(Run({"project", "p.kavori", "--set=Enc_target_size=4300", "--save", "r.kavori"}).status, 0);
    EXPECT_TRUE(Has(test::ReadFile(tmp / "r.kavori"), "\"target_size_mb\": 4300"));
}

TEST_F(ProjectFileCli, DamagedAndIncompleteFilesSaySoAndFail) {
    // An unknown format version fails before anything is printed on standard output.
    test::WriteFile(tmp / "bad.kavori", "{\"format\": \"kavori-project\", \"version\": 7}");
    CliResult r = Run({"project", "bad.kavori"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "version 7 is not known")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;

    ASSERT_EQ(Run({"project", "clips/a.mkv", "clips/b.mkv", "--save", "p.kavori"}).status, 0);
    // After the save, one clip of the project is removed: loading names the missing path, fails
    // with status 1, and still lists the other segment.
    fs::remove(tmp / "clips" / "a.mkv");
    r = Run({"project", "p.kavori"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, (tmp / "clips" / "a.mkv").string())) << r.err;
    EXPECT_EQ(test::Lines(r.out).front(), "b - (~ 1 min.)") << "the rest loads";

    // Converting an incomplete project makes nothing.
    r = Run({"p.kavori", "--workdir", (tmp / "out").string()});
    // A project with a missing file is not converted at all; no folder is made even for the clip
    // that is there.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "nothing converted")) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out" / "b"));

    // The same through the program's own "-file" option.
    r = Run({"-file", "p.kavori", "--workdir", (tmp / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "nothing converted")) << r.err;

    // Two project files in one run are refused.
    r = Run({"project", "p.kavori", "bad.kavori"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "one project file")) << r.err;
}

// The project file a run converts is one of its files: a project folder
// that holds it is neither erased nor written to, as for its videos.
TEST_F(ProjectFileCli, AProjectFileInsideItsProjectFolderIsNeverErased) {
    // The project file is saved inside W/a, the folder the run makes for clip a.mkv under the
    // working folder W.
    fs::create_directories(tmp / "W" / "a");
    const fs::path project = tmp / "W" / "a" / "p.kavori";
    ASSERT_EQ(Run({"project", "clips/a.mkv", "--save", project.string()}).status, 0);
    const std::string saved = test::ReadFile(project);
    const CliResult r = Run({"--workdir", (tmp / "W").string(), "--yes", "--set", "Burn_On_Dvd=False", "--set",
                             "Gen_AddOriginalFilesToDvd=False", project.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.out + r.err, "p.kavori\", a file of this project; it is neither erased nor written to"))
        << r.out << r.err;
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(test::ReadFile(project), saved);
    // The run stops with status 1, the project file keeps its bytes, and no VIDEO_TS is made
    // beside it.
    EXPECT_FALSE(fs::exists(tmp / "W" / "a" / "VIDEO_TS"));
}

// A save replaces an ordinary file only: a FIFO or a symbolic link keeps
// its place, and the file behind the link its content.
TEST_F(ProjectFileCli, SavingOverAFifoOrALinkIsRefused) {
    // A FIFO, plus a symbolic link to an ordinary file, are the two save targets that must be
    // refused.
    ASSERT_EQ(mkfifo((tmp / "pipe.kavori").c_str(), 0600), 0);
    test::WriteFile(tmp / "mine.kavori", "mine");
    fs::create_symlink(tmp / "mine.kavori", tmp / "link.kavori");
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {{"pipe.kavori", "a FIFO (named pipe)"}, {"link.kavori", "a symbolic link"}};
    for (const auto& c : cases) {
        const CliResult r = Run({"project", "clips/a.mkv", "--save", c.name, "--yes"});
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(Has(r.err, std::string("it is ") + c.kind)) << r.err;
    }
    // After both refusals the FIFO and the link still stand, and the file behind the link keeps
    // its content.
    EXPECT_TRUE(fs::is_fifo(tmp / "pipe.kavori"));
    EXPECT_TRUE(fs::is_symlink(tmp / "link.kavori"));
    EXPECT_EQ(test::ReadFile(tmp / "mine.kavori"), "mine");
}

// A value a project file would refuse never reaches one: --set refuses it
// with what is allowed, and settings.ini gives way to the default, so that
// what is saved loads again.
TEST_F(ProjectFileCli, NoSettingMakesAProjectFileThatDoesNotLoad) {
    const struct {
        const char* set;
        const char* allowed;
    } cases[] = {
        {"Stt_relative_position=101", "0 to 100"},       {"Stt_font_size=0", "1 to 500"},
        {"Stt_font_size=9999", "1 to 500"},              {"Aud_default_language=xx", "two-letter code"},
        {"Stt_default_language=qq", "two-letter code"},  {"Stt_font_name=", "font name"},
    };
    // Each value outside its range is refused with the allowed range, status 1, and no project
    // file is written.
    for (const auto& c : cases) {
        const CliResult r = Run({"project", "clips/a.mkv", "--set", c.set, "--save", "p.kavori"});
        EXPECT_EQ(r.status, 1) << c.set;
        EXPECT_TRUE(Has(r.err, c.allowed)) << c.set << ": " << r.err;
        EXPECT_FALSE(fs::exists(tmp / "p.kavori")) << c.set;
    }
    {
        QSettings store(QString::fromStdString((tmp / "cfg" / "settings.ini").string()), QSettings::IniFormat);
        store.beginGroup(TKavoriSettings::KeyPath);
        store.setValue("Stt_relative_position", 101);
        store.setValue("Stt_font_size", 9999);
        store.setValue("Aud_default_language", "xx");
        store.setValue("Stt_default_language", "qq");
        store.setValue("Stt_font_name", "");
        store.setValue("Enc_target_size", 8501);
        store.endGroup();
    }
    // A subtitle beside a.mkv, so the saved project holds a subtitle stream.
    test::WriteFile(tmp / "clips" / "a.srt", "1\n00:00:00,500 --> 00:00:01,000\nHello\n\n");
    const CliResult saved = Run({"project", "clips/a.mkv", "--save", "p.kavori"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    // An invalid stored value only draws a warning and gives way to its default: the save succeeds
    // and the saved file loads again with status 0.
    EXPECT_TRUE(Has(saved.err, "of the setting Stt_relative_position is not valid")) << saved.err;
    const CliResult loaded = Run({"project", "p.kavori"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
}

} // namespace
} // namespace kavori
