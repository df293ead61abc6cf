#pragma once
// Text drawing needs a QGuiApplication: including this header in one source
// file of a test program creates one (offscreen) for the whole program.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

namespace kavori::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app_ = new QGuiApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "test_subpicture";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication* app_ = nullptr;
};

namespace {
[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

} // namespace kavori::test
