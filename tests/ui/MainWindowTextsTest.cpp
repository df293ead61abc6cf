// The main window's run-time texts are a table in the program's resources:
// it must load whole, in its order, with the texts exactly as written (some
// end in a space that a translation keeps).
#include <gtest/gtest.h>

#include <set>

#include "ui/MainWindowTexts.h"

namespace kavori::ui {
namespace {

TEST(MainWindowTexts, TheTableLoadsWholeInItsOrderWithItsSpaces) {
    const QStringList texts = MainWindowRunTimeTexts();
    ASSERT_GT(texts.size(), 200) << "the table did not load";
    EXPECT_EQ(texts.front(), "Add Chapter");
    EXPECT_EQ(texts.back(), "The last conversion was interrupted when Kavori closed: the folder %s is incomplete.");
    EXPECT_TRUE(texts.contains("Do you want to check Internet for an updated version ? "));
    EXPECT_TRUE(texts.contains("Please wait, copying \"%s\"..."));
    EXPECT_EQ(MainWindowRunTimeTexts(), texts) << "read once, the same every time";
    std::set<QString> seen;
    for (const QString& text : texts) {
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(seen.insert(text).second) << "twice: " << text.toStdString();
    }
}

} // namespace
} // namespace kavori::ui
