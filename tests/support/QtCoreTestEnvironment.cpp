// The server's waits, timers and ports need a Qt application object; gtest_main
// supplies main(), this registers the application for the whole test program.
#include "common/NumberLocale.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kestrel_tests";
        static char* argv[] = {name, nullptr};
        mApp = new QCoreApplication(argc, argv);
        VB::PinNumberLocale();
    }
    void TearDown() override {
        delete mApp;
        mApp = nullptr;
    }

private:
    QCoreApplication* mApp = nullptr;
};

[[maybe_unused]] const auto* gEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
