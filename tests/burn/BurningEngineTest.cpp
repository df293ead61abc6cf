// The engine wrapper over a scripted engine: event dispatch, message
// prefixes, medium readiness, speed labels, writer lists, type names.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "burn/BurningEngine.h"
#include "burn/FakeHwe.h"

namespace kavori {
namespace {

using test::TFakeHwe;

// One captured log call: the format text the engine passed on and how many arguments came with it.
struct TLogged {
    TSeverity Severity;
    std::string Format;
    size_t ArgCount;
};

class BurningEngineTest : public ::testing::Test {
protected:
    // The engine takes ownership of the fake, so fake_ is a borrowed pointer that is valid only
    // while engine_ lives; the event handler is bound for every test, the log handler only by
    // BindLog.
    BurningEngineTest() {
        auto fake = std::make_unique<TFakeHwe>();
        fake_ = fake.get();
        engine_ = std::make_unique<TBurningEngine>(std::move(fake));
        engine_->OnEngineEvent = [this](const void* sender, int32_t event, intptr_t value) {
            // Every event must name the engine, not the fake, as its sender.
            EXPECT_EQ(sender, engine_.get());
            events_.emplace_back(event, value);
        };
    }
    // Until this is called, text messages have no log handler and arrive as HWE_EVT_MESSAGE events
    // instead, as the second test checks.
    void BindLog() {
        engine_->OnLogMessage = [this](const void* sender, TSeverity s, const std::string& f, const TLogArgs& a) {
            EXPECT_EQ(sender, engine_.get());
            logged_.push_back({s, f, a.size()});
        };
    }

    TFakeHwe* fake_;
    std::unique_ptr<TBurningEngine> engine_;
    std::vector<std::pair<int32_t, intptr_t>> events_;
    std::vector<TLogged> logged_;
};

// A known prefix sets the severity and is cut from the text: "Error: disc full" keeps " disc full"
// with its leading space, while "Critical error: disc full" keeps "error: disc full". An unknown
// prefix such as "Note:" gives EVT_INFO with the whole text, its "%d" untouched and no arguments;
// an empty text is EVT_INFO too.
TEST_F(BurningEngineTest, MessagesGoToTheLogWithTheSeverityOfTheirPrefix) {
    BindLog();
    struct Case {
        const char* text;
        TSeverity severity;
        const char* kept;
    } cases[] = {
        {"Critical error: disc full", EVT_CRITICAL, "error: disc full"},
        {"Error: disc full", EVT_ERROR, " disc full"},
        {"Warning: slow medium", EVT_WARNING, " slow medium"},
        {"Info: drive ready", EVT_INFO, " drive ready"},
        {"Note: 100%d done", EVT_INFO, "Note: 100%d done"},
        {"", EVT_INFO, ""},
    };
    for (const auto& c : cases) fake_->EmitText(c.text);
    ASSERT_EQ(logged_.size(), std::size(cases));
    for (size_t i = 0; i < logged_.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(logged_[i].Severity, cases[i].severity);
        EXPECT_EQ(logged_[i].Format, cases[i].kept);
        EXPECT_EQ(logged_[i].ArgCount, 0u);
    }
    // With a log handler bound, no message also reaches the event handler.
    EXPECT_TRUE(events_.empty());
}

TEST_F(BurningEngineTest, MessageWithoutLogHandlerReachesTheEngineEventWithItsAddress) {
    const char* text = "Error: x";
    fake_->EmitText(text);
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, HWE_EVT_MESSAGE);
    // The event value is the address of the very text the fake emitted, not a copy of it.
    EXPECT_EQ(events_[0].second, reinterpret_cast<intptr_t>(text));
}

TEST_F(BurningEngineTest, MediumStatusSetsMediaReady) {
    struct Case {
        int status;
        bool before;
        bool after;
    } cases[] = {
        {HWE_MEDIA_BLANK, false, true},   {HWE_MEDIA_REWRITABLE, false, true}, {HWE_MEDIA_NONE, true, false},
        {HWE_MEDIA_NOT_WRITABLE, true, false}, {HWE_MEDIA_NOT_READY, true, false},
        {7, true, true},  {7, false, false},  // unknown status: unchanged
    };
    // Status 7 is none of the known statuses, so MediaReady must keep whatever it held before the
    // event; both starting values are checked.
    for (const auto& c : cases) {
        engine_->MediaReady = c.before;
        fake_->MediaStatus = c.status;
        fake_->Emit(HWE_EVT_MEDIA_CHANGED);
        EXPECT_EQ(engine_->MediaReady, c.after) << "status " << c.status;
    }
    // Removal clears MediaReady whatever status the fake would report.
    engine_->MediaReady = true;
    fake_->Emit(HWE_EVT_MEDIA_REMOVED);
    EXPECT_FALSE(engine_->MediaReady);
    // Both events also reach the handler.
    EXPECT_EQ(events_.size(), std::size(cases) + 1);
}

TEST_F(BurningEngineTest, EventsPassUnchangedAndHandlerExceptionsStayInside) {
    fake_->Emit(HWE_EVT_WRITING, 32768);
    fake_->Emit(HWE_EVT_WRITE_ENDED, 17);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1], std::make_pair(int32_t(HWE_EVT_WRITE_ENDED), intptr_t(17)));

    // Exceptions of any type thrown by either handler are caught inside the engine, and the
    // emitting call returns normally.
    engine_->OnEngineEvent = [](const void*, int32_t, intptr_t) { throw std::runtime_error("handler"); };
    EXPECT_NO_THROW(fake_->Emit(HWE_EVT_WRITING, 1));
    engine_->OnLogMessage = [](const void*, TSeverity, const std::string&, const TLogArgs&) { throw 42; };
    EXPECT_NO_THROW(fake_->EmitText("Error: boom"));
}

TEST_F(BurningEngineTest, SpeedListLabelsAndValues) {
    // The zero factor ends the list: the entries after it (1.0 and 1385) are never read, so four
    // speeds come back.
    fake_->Factors = {8.0f, 6.0f, 4.0f, 2.4f, 0.0f, 1.0f};
    fake_->Values = {11080, 8310, 5540, 3324, 0, 1385};
    TItemList list;
    engine_->FillSpeedList(list);
    ASSERT_EQ(list.size(), 4u);
    const char* labels[] = {"x8", "x6", "x4", "x2.4"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].Text, labels[i]);
        // Each entry's data is the engine value at the same position as its factor.
        EXPECT_EQ(list[i].Data, fake_->Values[i]);
    }
    // Index 2 is the "x4" entry, so its data 5540 is what the engine is given.
    engine_->SetWriteSpeedFromList(list, 2);
    EXPECT_EQ(fake_->WriteSpeed, 5540);

    struct Case {
        float factor;
        const char* label;
    } cases[] = {{16.0f, "x16"}, {2.4f, "x2.4"}, {10.0f, "x10"}, {1.25f, "x1.25"}, {0.5f, "x0.5"}, {100.0f, "x100"}};
    // A label is "x" and the factor without trailing zeros: 16.0 gives "x16", 1.25 gives "x1.25".
    for (const auto& c : cases) EXPECT_EQ(SpeedLabel(c.factor), c.label);

    // At most 50 speeds are read.
    fake_->Factors.assign(60, 4.0f);
    // Sixty speeds with no zero after them; the fill stops at its limit of 50.
    fake_->Values.assign(60, 5540);
    engine_->FillSpeedList(list);
    EXPECT_EQ(list.size(), 50u);
}

TEST_F(BurningEngineTest, WriterAndDeviceListsCarryTheirLetters) {
    fake_->Writers = {{"ACME DVD-1", 'D'}, {std::string(300, 'n'), 'F'}};
    // The stale entry shows that the list is cleared before it is filled.
    TItemList list{{"stale", 1}};
    engine_->ListWriters(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Text, "ACME DVD-1");
    EXPECT_EQ(list[0].Data, 'D');
    EXPECT_EQ(list[1].Text.size(), 255u);  // the name buffer holds 256 bytes
    EXPECT_EQ(list[1].Data, 'F');

    // ListDevices refills the same list and also carries each drive letter as data.
    engine_->ListDevices(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].Data, 'F');
}

TEST_F(BurningEngineTest, SuitableMediaListGetsTheSizeInBytes) {
    // The argument counts 2048-byte sectors: 3,000,000 sectors reach the library as 6,144,000,000
    // bytes.
    std::string list = engine_->GetSuitableMediaList(3'000'000);
    EXPECT_EQ(fake_->SuitableBytes, 3'000'000ull * 2048);
    EXPECT_EQ(list, "Dual Layer DVD-R, Dual Layer DVD+R, BD-R, BD-RE");  // a single layer is too small
}

TEST(MediaTypeNameTest, KnownAndUnknownCodes) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {{1, "HDD"}, {6, ""}, {17, "DVD-R"}, {22, "Dual Layer DVD-R Jump recording"}, {26, "DVD+RW"},
                 {27, "DVD+R"}, {43, "Dual Layer DVD+R"}, {66, "BD-RE"}, {130, "HD-BURN CD-RW"}, {0, ""}, {0xffff, ""}};
    // Codes without a name, such as 6 between named codes, 0 and 0xffff, give an empty string.
    for (const auto& c : cases) EXPECT_EQ(MediaTypeName(c.code), c.name) << c.code;
}

} // namespace
} // namespace kavori
