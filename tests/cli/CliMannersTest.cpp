// kavori-cli's manners: help and version, unknown options, "--" before file
// names, and the checks made before any work starts.
#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AppFixtures.h"
#include "app/KavoriSettings.h"
#include "common/FileNodes.h"

namespace kavori {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::CliResult;

class CliManners : public ::testing::Test {
protected:
    // Runs kavori-cli in `cwd` (the temporary folder by default) with its own
    // settings store.
    CliResult Run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        // Relative file names in the arguments resolve against the temporary folder unless a test
        // passes another `cwd`, and the settings live under tmp/cfg, where the stored-values test
        // writes settings.ini before a run.
        return test::RunCli(args, tmp / "cfg", cwd.empty() ? tmp.path() : cwd);
    }
    // Plain substring search, so a check passes wherever the part appears in the captured stream.
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir tmp;
};

TEST_F(CliManners, HelpShowsEveryCommandOnStandardOutput) {
    // The long and short flags must give the same result: status 0 and every listed name on
    // standard output.
    for (const char* flag : {"--help", "-h"}) {
        CliResult r = Run({flag});
        EXPECT_EQ(r.status, 0) << flag;
        // The top-level help has to name each sub-command and the main options, so a newly added
        // command or option is expected to appear here as well.
        for (const char* part : {"probe", "project", "burn", "--list-writers", "--workdir", "--iso", "--version"})
            EXPECT_TRUE(Has(r.out, part)) << flag << " lacks " << part << "\n" << r.out;
    }
    // Each sub-command has its own usage; "--help" is never taken as a file.
    const struct {
        std::vector<std::string> args;
        std::string usage;
    } cases[] = {
        {{"probe", "--help"}, "usage: kavori-cli probe"},
        {{"project", "-h"}, "usage: kavori-cli project"},
        {{"burn", "--help"}, "usage: kavori-cli burn FOLDER"},
        {{"--list-writers", "--help"}, "usage: kavori-cli --list-writers"},
        {{"--workdir", ".", "--help"}, "usage: kavori-cli [--workdir DIR]"},
    };
    // Each case puts the help flag after the sub-command, or after an option with its value. The
    // usage text must then belong to that sub-command.
    for (const auto& c : cases) {
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_TRUE(Has(r.out, c.usage)) << c.args[0] << "\n" << r.out;
        // This message on standard error would mean "--help" or "-h" had been handed on as an
        // input file name.
        EXPECT_FALSE(Has(r.err, "Cannot open input file")) << r.err;
    }
}

TEST_F(CliManners, VersionNamesTheProgramAndItsLibraries) {
    CliResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the prefixes are checked, "0." for the program and "1." for libburn, so any minor
    // version passes.
    EXPECT_TRUE(Has(r.out, "kavori-cli 0.")) << r.out;
    EXPECT_TRUE(Has(r.out, "FFmpeg libavcodec ")) << r.out;
    EXPECT_TRUE(Has(r.out, "libburn 1.")) << r.out;
    // A lone --version must not fall through to a conversion that then complains there is no
    // input.
    EXPECT_FALSE(Has(r.err, "no video file")) << r.err;
}

TEST_F(CliManners, VersionInEverySubCommand) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"probe", "--version"}, {"project", "--version"}, {"burn", "--version"}, {"--list-writers", "--version"},
             {"--workdir", ".", "--version"}}) {
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_TRUE(Has(r.out, "kavori-cli 0.")) << args[0] << "\n" << r.out;
        // Any "unknown" on standard error would mean the sub-command rejected --version as an
        // unrecognised option.
        EXPECT_FALSE(Has(r.err, "unknown")) << r.err;
    }
}

// An option no sub-command knows, with one dash or two, ends the run before
// any work with the same status everywhere, naming the option.
TEST_F(CliManners, UnknownOptionsAreErrorsInEverySubCommand) {
    const std::string clip = test::ClipWithFourStreams().string();
    const std::string work = (tmp / "work").string();
    // Unlike the speed and image tests, this folder gets no VIDEO_TS inside it, because the option
    // error is expected before the folder is looked at.
    fs::create_directories(tmp / "dvd");
    const std::string dvd = (tmp / "dvd").string();
    const struct {
        std::vector<std::string> args;
        std::string option;
    } cases[] = {
        {{"--workdir", work, "--bogus", clip}, "--bogus"},
        {{"--workdir", work, "-x", clip}, "-x"},
        {{"--workdir", work, "-x=1", clip}, "-x=1"},
        {{"--workdir", work, "-files", clip}, "-files"},
        {{"probe", "--bogus", clip}, "--bogus"},
        {{"probe", "-x", clip}, "-x"},
        {{"project", "--bogus", clip}, "--bogus"},
        {{"project", "-x", clip}, "-x"},
        {{"burn", dvd, "--bogus"}, "--bogus"},
        {{"burn", dvd, "-x", "--iso", (tmp / "a.iso").string()}, "-x"},
        {{"--list-writers", "--bogus"}, "--bogus"},
    };
    // Every case must give status 2, which is the usage-error status here. The refusals further
    // down that happen after parsing use status 1 instead.
    for (const auto& c : cases) {
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.option << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.option)) << c.option << "\n" << r.err;
        // "File:" is probe output and "Project size" is project output, so either one means work
        // began.
        EXPECT_FALSE(Has(r.out, "File:")) << "probed despite " << c.option << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "Project size")) << "projected despite " << c.option << "\n" << r.out;
        // The work folder and the image file are the traces a conversion or a write would leave.
        // Both must still be absent after every case.
        EXPECT_FALSE(fs::exists(work)) << "converted despite " << c.option;
        EXPECT_FALSE(fs::exists(tmp / "a.iso")) << "written despite " << c.option;
    }
    // A missing value or a malformed setting is the same kind of mistake.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--workdir"}, {"project", "--set", "Enc_target_size", clip}, {"burn", dvd, "--iso"}}) {
        // The "project" case has no "=" in the setting, so it is malformed and gets status 2. An
        // "=abc" value instead reaches the setting checks and gets status 1, as in the
        // project-settings test.
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back() << "\n" << r.err;
    }
    // The program's own one-dash options are still options: -file takes the
    // next argument without testing it.
    CliResult r = Run({"--workdir", work, "-file", (tmp / "no-such.avi").string(), "-auto", "true"});
    // Status 1 here comes from the missing file, not from parsing. That shows -file swallowed the
    // path and -auto swallowed "true" as their values.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(Has(r.err, "unknown option")) << r.err;
    EXPECT_TRUE(Has(r.err, "none of the files can be converted")) << r.err;
}

// The write speed is read before anything is converted or written; what is
// no speed is refused with the forms that are.
TEST_F(CliManners, WriteSpeedsThatAreNoneAreRefusedBeforeAnyWork) {
    const std::string clip = test::ClipWithFourStreams().string();
    const fs::path work = tmp / "work";
    fs::create_directories(tmp / "dvd" / "VIDEO_TS");
    const fs::path iso = tmp / "out.iso";
    // Each bad speed is tried three ways: as a separate argument, joined with "=", and through
    // burn. The rejection message has to quote the text exactly as given.
    for (const char* speed : {"banana", "-3x", "0x", "nan", "99999x", "", "inf", "1e3", "8x8"}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--workdir", work.string(), "--iso", iso.string(), "--speed", speed, clip},
                 {"--workdir", work.string(), "--iso", iso.string(), std::string("--speed=") + speed, clip},
                 {"burn", (tmp / "dvd").string(), "--iso", iso.string(), "--speed", speed}}) {
            CliResult r = Run(args);
            EXPECT_EQ(r.status, 2) << args[0] << " --speed \"" << speed << "\"\n" << r.err;
            EXPECT_TRUE(Has(r.err, std::string("Invalid write speed \"") + speed + "\"")) << r.err;
            // The error must also list accepted forms, such as "Max" and a value like "2.4x", so
            // the user learns what to type.
            EXPECT_TRUE(Has(r.err, "Max") && Has(r.err, "2.4x")) << "the accepted forms are named\n" << r.err;
            EXPECT_FALSE(fs::exists(work)) << speed;
            EXPECT_FALSE(fs::exists(iso)) << speed;
        }
    }
}

// A device, FIFO, socket or folder named as the image file is refused
// before anything is converted or written, and it is still there as it was.
TEST_F(CliManners, ImageTargetsThatAreNoFileAreRefusedAndLeftAlone) {
    // MakeNodes can record a fatal failure, for example when a node type cannot be created. The
    // ASSERT stops the test there instead of looping over an incomplete list.
    std::vector<test::TNodeCase> nodes = test::MakeNodes(tmp / "nodes");
    ASSERT_FALSE(HasFatalFailure());
    const std::string clip = test::ClipWithFourStreams().string();
    fs::create_directories(tmp / "dvd" / "VIDEO_TS");
    const fs::path work = tmp / "work";
    for (const test::TNodeCase& node : nodes) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"burn", (tmp / "dvd").string(), "--iso", node.path.string(), "--yes"},
                 {"--workdir", work.string(), "--yes", "--iso", node.path.string(), clip},
                 {"--workdir", work.string(), "--yes", "--iso=" + node.path.string(), clip}}) {
            CliResult r = Run(args);
            // These refusals use status 1, not 2, because the option parses fine and only the
            // target's kind is wrong. The message must name that kind.
            EXPECT_EQ(r.status, 1) << node.kind << "\n" << r.err;
            EXPECT_TRUE(Has(r.err, "Cannot write an image file at " + node.path.string() + ": ")) << r.err;
            EXPECT_TRUE(Has(r.err, node.kind)) << r.err;
            EXPECT_FALSE(Has(r.out + r.err, "Operation complete")) << r.out;
            EXPECT_FALSE(fs::exists(work)) << "converted before refusing " << node.kind;
            // SameNode compares the node with its recorded state, so a replaced device, FIFO,
            // socket or folder fails the test.
            EXPECT_TRUE(test::SameNode(node)) << node.kind << " was replaced";
        }
    }
    // No file whose name contains ".part" may be left next to the nodes, meaning no partial image
    // was started beside them.
    for (const auto& e : fs::directory_iterator(tmp / "nodes"))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(CliManners, ProjectTakesSettings) {
    std::string clip = test::ClipWithFourStreams().string();
    // The separate form and the "=" form of --set are both accepted in one run. "fr - " in the
    // listing shows the audio language setting took effect.
    CliResult r = Run({"project", "--set", "Aud_default_language=fr", "--set=Chap_AutoInsertChapter=False", clip});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "fr - ")) << r.out;
    EXPECT_FALSE(Has(r.err, "Aud_default_language")) << r.err;  // not taken as a file
    // An unknown setting name parses as an option, so it gets status 1 rather than the usage
    // status 2, and the name is reported.
    r = Run({"project", "--set", "No_Such=1", clip});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "No_Such")) << r.err;
}

// Values the options would not allow, and a minimum above the maximum: the
// conversion and "project" refuse each with this message.
struct BadSettings {
    std::vector<std::string> sets;
    std::string message;
};
// This table is shared: the project test below checks it and so does the conversion in
// ChecksBeforeAnyWork. The message text is matched as a substring, so the first entry means 1 to
// 8500 MB with -5 echoed back.
const BadSettings kBadSettings[] = {
    {{"Enc_target_size=-5"}, "Enc_target_size must be 1 to 8500 (MB), not -5"},
    {{"Enc_max_bitrate=500"}, "Enc_max_bitrate must be 1000000 to 9100000 (bit/s), not 500"},
    {{"Enc_min_bitrate=4000000", "Enc_max_bitrate=2000000"}, "above the maximum"},
};

// Every sub-command that takes settings checks them as the conversion does.
TEST_F(CliManners, ProjectRefusesTheSettingsAConversionRefuses) {
    const std::string clip = test::ClipWithFourStreams().string();
    // The two extra cases are checked through project only: a write speed given as a setting
    // reuses the --speed message, and a value that cannot be parsed at all gets its own message.
    std::vector<BadSettings> cases(std::begin(kBadSettings), std::end(kBadSettings));
    cases.push_back({{"Burn_Speed=banana"}, "Invalid write speed \"banana\""});
    cases.push_back({{"Enc_target_size=abc"}, "Invalid value \"abc\" for setting Enc_target_size"});
    for (const auto& c : cases) {
        std::vector<std::string> args = {"project"};
        for (const auto& set : c.sets) args.insert(args.end(), {"--set", set});
        args.push_back(clip);
        CliResult r = Run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        // Output naming app_4streams would mean the project listing was printed despite the bad
        // setting.
        EXPECT_FALSE(Has(r.out, "app_4streams")) << "projected despite " << c.sets[0] << "\n" << r.out;
    }
}

// A stored value that does not convert is no silent default.
TEST_F(CliManners, StoredValuesThatDoNotConvertAreNamedWithTheDefaultUsed) {
    {
        // The braces end the QSettings object's life before the run, and its destructor writes the
        // values to settings.ini where the CLI will read them.
        QSettings store(QString::fromStdString((tmp / "cfg" / "settings.ini").string()), QSettings::IniFormat);
        store.setValue("Software/Qel/Kavori/Enc_target_size", "abc");
        store.setValue("Software/Qel/Kavori/TvFmt_Video_Standard", "ntsc");
    }
    const std::string clip = test::ClipWithFourStreams().string();
    // The second run converts a file that does not exist, yet the warnings must still appear. So
    // the stored values are checked when settings load, before the inputs are looked at.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"project", clip}, {"--workdir", (tmp / "work").string(), (tmp / "none.avi").string()}}) {
        CliResult r = Run(args);
        EXPECT_TRUE(Has(r.err, "warning: The stored value \"abc\" of the setting Enc_target_size is not valid; "
                               "the default 4300 is used"))
            << r.err;
        EXPECT_TRUE(Has(r.err, "\"ntsc\" of the setting TvFmt_Video_Standard is not valid; the default vs_automatic"))
            << r.err;
    }
}

TEST_F(CliManners, AfterTwoDashesEveryArgumentIsAFile) {
    // Names the option rules would otherwise split or strip.
    std::string clip = test::ClipWithFourStreams().string();
    // Each copy has a name that option parsing would otherwise split at "=", take as an option,
    // trim, or read as --set.
    for (const char* name : {"a=b.mkv", "-dash.mkv", " lead.mkv", "--set"}) fs::copy_file(clip, tmp / name);
    CliResult r = Run({"project", "--", "a=b.mkv", "-dash.mkv", " lead.mkv", "--set"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each title is the file name without its extension followed by " - (", so the leading space
    // and the dashes must survive unchanged.
    for (const char* title : {"a=b - (", "-dash - (", " lead - (", "--set - ("})
        EXPECT_TRUE(Has(r.out, title)) << title << "\n" << r.out;
    r = Run({"probe", "--", "-dash.mkv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "File: -dash.mkv")) << r.out;
}

TEST_F(CliManners, ChecksBeforeAnyWork) {
    std::string clip = test::ClipWithFourStreams().string();
    const fs::path work = tmp / "work";
    // More than 99 titles.
    std::vector<std::string> many = {"--workdir", work.string(), "--set", "Burn_On_Dvd=False"};
    // 100 copies of the same clip is one over the limit. Burn_On_Dvd=False keeps writer checks out
    // of this case.
    for (int i = 0; i < 100; ++i) many.push_back(clip);
    CliResult r = Run(many);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "at most 99 titles")) << r.err;
    EXPECT_FALSE(fs::exists(work / "app_4streams"));
    // "Converting" on standard error would show the title count was checked only after work began.
    EXPECT_FALSE(Has(r.err, "Converting")) << r.err;

    // A writer that does not exist.
    r = Run({"--workdir", work.string(), "--device", "/dev/no-such-writer", clip});
    EXPECT_EQ(r.status, 1);
    // The unknown writer path must be reported, and no work folder for the clip may exist.
    EXPECT_TRUE(Has(r.err, "no writer /dev/no-such-writer")) << r.err;
    EXPECT_FALSE(fs::exists(work / "app_4streams"));

    for (const auto& c : kBadSettings) {
        std::vector<std::string> args = {"--workdir", work.string()};
        for (const auto& s : c.sets) args.insert(args.end(), {"--set", s});
        args.push_back(clip);
        r = Run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        // Project size is the first output of real work, so its absence proves each bad setting
        // stopped the conversion up front.
        EXPECT_FALSE(Has(r.err, "Project size")) << r.err;
    }
}

} // namespace
} // namespace kavori
