/*
 * Tests how TCmdLine splits a list of arguments into option names and values, and how the helpers
 * built on it decide automatic conversion and which files wait to be opened. Each case builds a
 * TCmdLine from plain strings, or from argv, whose first element is dropped, and then asks
 * HasOption and OptionValue. The table shows the accepted forms: a name marked by "-", "/" or "=",
 * or a bare "name=value". Pending files get an existence check and a list reader passed in, so no
 * file on disk is read.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/CmdLine.h"

using namespace kavori;

namespace {

// One table row: the label names the case in messages, args is the whole command line, and has and
// value are what looking up option should give; an absent option and one without a value both
// expect "".
struct OptionCase {
    const char* label;
    std::vector<std::string> args;
    std::string option;
    bool has;
    std::string value;
};

// gtest finds this overload and prints a failing parameter by its label instead of dumping its
// bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.label; }

class CmdLineOptionTest : public ::testing::TestWithParam<OptionCase> {};

// Presence is checked apart from the value, because OptionValue alone cannot tell an absent option
// from one with an empty value.
TEST_P(CmdLineOptionTest, ValueOfOption) {
    const OptionCase& c = GetParam();
    TCmdLine cl(c.args);
    EXPECT_EQ(cl.HasOption(c.option), c.has) << c.label;
    EXPECT_EQ(cl.OptionValue(c.option), c.value) << c.label;
}

// 300 characters, so the expected value shows the cut to 255.
const std::string kLong300(300, 'v');

// Note "-n -5", where the value loses its dash because it is read as a second option marker, and
// "-x file", where a value that is also a looked-up name counts as that option, with no value.
INSTANTIATE_TEST_SUITE_P(
    Forms, CmdLineOptionTest,
    ::testing::Values(
        OptionCase{"dash and =", {"-file=C:\\a.avi"}, "file", true, "C:\\a.avi"},
        OptionCase{"slash, two arguments", {"/file", "C:\\a.avi"}, "file", true, "C:\\a.avi"},
        OptionCase{"bare name=value", {"file=C:\\a.avi"}, "file", true, "C:\\a.avi"},
        OptionCase{"upper-case name", {"FILE", "C:\\a.avi"}, "file", true, "C:\\a.avi"},
        OptionCase{"lookup ignores case", {"-file", "/home/u/a.avi"}, "FiLe", true, "/home/u/a.avi"},
        OptionCase{"leading = prefix", {"=file=/x/a.avi"}, "file", true, "/x/a.avi"},
        OptionCase{"value holding =", {"x=a=b"}, "x", true, "a=b"},
        OptionCase{"value longer than 255 is cut", {"-file=" + kLong300}, "file", true, std::string(255, 'v')},
        OptionCase{"option last: empty value", {"a.avi", "-auto"}, "auto", true, ""},
        OptionCase{"absent option", {"a.avi"}, "file", false, ""},
        OptionCase{"value -5 loses its dash", {"-n", "-5"}, "n", true, "5"},
        OptionCase{"value equal to a name counts", {"-x", "file"}, "file", true, ""},
        OptionCase{"first of duplicates", {"-file", "a", "-file", "b"}, "file", true, "a"},
        OptionCase{"spaces trimmed, empty items dropped", {"  ", " -file ", "", " a.avi "}, "file", true, "a.avi"},
        OptionCase{"empty value after =", {"-file=", "b"}, "file", true, ""},
        // "/" starts an option name, but also every absolute path.
        OptionCase{"slash option, absolute path value", {"/file", "/v/a.avi"}, "file", true, "/v/a.avi"},
        OptionCase{"absolute path in the root folder", {"-file", "/a.avi"}, "file", true, "/a.avi"},
        OptionCase{"slash option joined", {"/file=/v/a.avi"}, "file", true, "/v/a.avi"}));

struct AutoCase {
    std::vector<std::string> args;
    bool on;
};

// Only the value "true", in any case, turns conversion on; a bare "-auto" or "-auto=yes" leaves it
// off.
TEST(CmdLineTest, AutoConvertOnlyWithTrueInAnyCase) {
    const AutoCase cases[] = {
        {{"-auto", "true"}, true}, {{"-auto=TRUE"}, true}, {{"/AUTO", "True"}, true},
        {{"-auto"}, false},        {{"-auto=yes"}, false}, {{"a.avi"}, false},
    };
    for (const auto& c : cases) {
        TCmdLine cl(c.args);
        EXPECT_EQ(CmdLineAutoConvert(cl), c.on) << ::testing::PrintToString(c.args);
    }
}

// Each "name=value" becomes two items in place; only the first "=" splits, and a leading "=" is
// dropped ("=c=d" gives "c", "d").
TEST(CmdLineTest, ItemsKeepArgumentOrderWithValuesInserted) {
    TCmdLine cl(std::vector<std::string>{"-file=a.avi", "x=a=b", "b.avi", "=c=d"});
    std::vector<std::string> expected = {"file", "a.avi", "x", "a=b", "b.avi", "c", "d"};
    ASSERT_EQ(cl.Count(), int(expected.size()));
    for (int i = 0; i < cl.Count(); ++i) EXPECT_EQ(cl.Item(i), expected[size_t(i)]) << i;
}

// Four argv entries give three items, and the program path is not taken as an option.
TEST(CmdLineTest, ArgvConstructorSkipsTheProgramPath) {
    const char* argv[] = {"/usr/bin/kavori", "-auto", "true", "/v/a.avi"};
    TCmdLine cl(4, argv);
    ASSERT_EQ(cl.Count(), 3);
    EXPECT_EQ(cl.Item(0), "auto");
    EXPECT_EQ(cl.Item(2), "/v/a.avi");
    EXPECT_FALSE(cl.HasOption("/usr/bin/kavori"));
}

struct PendingCase {
    const char* label;
    std::vector<std::string> args;
    std::set<std::string> existing;
    std::vector<std::string> expected;
};

// The cases show the order of preference: "-file" wins even when its file is missing, then "-fl"
// (every line of the list), then positional arguments that exist; a value such as "true" is added
// too when a file of that name exists.
TEST(CmdLineTest, PendingFiles) {
    const PendingCase cases[] = {
        {"positional: only existing files", {"C:\\a.avi", "-auto", "true"}, {"C:\\a.avi"}, {"C:\\a.avi"}},
        {"positional: a file named true is added too",
         {"C:\\a.avi", "-auto", "true"},
         {"C:\\a.avi", "true"},
         {"C:\\a.avi", "true"}},
        {"file wins over fl and positional", {"b.avi", "-file", "gone.avi", "-fl", "list.txt"}, {"b.avi"}, {"gone.avi"}},
        {"fl: every line of the list", {"-fl=list.txt", "b.avi"}, {"b.avi"}, {"/v/1.avi", "/v/2.avi"}},
        {"fl: unreadable list adds nothing", {"-fl", "missing.txt"}, {}, {}},
    };
    // The list reader only knows "list.txt", which gives two fixed lines; any other path fails, so
    // the list adds nothing.
    auto readLines = [](const std::string& path, std::vector<std::string>& lines) {
        if (path != "list.txt") return false;
        lines = {"/v/1.avi", "/v/2.avi"};
        return true;
    };
    for (const auto& c : cases) {
        TCmdLine cl(c.args);
        // Existence is answered from the case's set, so no path is checked on disk.
        auto exists = [&](const std::string& p) { return c.existing.count(p) > 0; };
        EXPECT_EQ(CmdLinePendingFiles(cl, exists, readLines), c.expected) << c.label;
    }
}

} // namespace
