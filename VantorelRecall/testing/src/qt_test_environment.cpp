#include "vantorel/recall_testing/qt_test_environment.hpp"

#include <QtCore/QtGlobal>
#include <QtQuickControls2/QQuickStyle>
#include <QtWidgets/QApplication>

#include <memory>

#include <gtest/gtest.h>

namespace vantorel::recall_testing {
namespace {

char programName[] = "vantorel-test";
char* testArgv[] = {programName, nullptr};

class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        application_ = std::make_unique<QApplication>(testApplicationArgc(), testArgv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

int& testApplicationArgc() {
    static int argc = 1;
    return argc;
}

}  // namespace vantorel::recall_testing
