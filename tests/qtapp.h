// One QApplication for a GoogleTest program whose tests need widgets or images.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/fonts.h"

#include <memory>

namespace test {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        app_ = std::make_unique<QApplication>(argc_, argv_);
        platform::useWindowsFonts();
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[5] = "test";
    char *argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registers the application with GoogleTest once per program (inline: one object however many
// files include this).
inline ::testing::Environment *const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

}  // namespace test
