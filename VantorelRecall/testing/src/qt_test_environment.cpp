#include "vantorel/recall_testing/qt_test_environment.hpp"

#include <QtCore/QtGlobal>
#include <QtQuickControls2/QQuickStyle>
#include <QtWidgets/QApplication>

#include <dlfcn.h>
#include <link.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/shell/leak_check_roots.hpp"

namespace vantorel::recall_testing {
namespace {

char programName[] = "vantorel-test";
char* testArgv[] = {programName, nullptr};

// Keeps the OpenGL drivers loaded (Mesa's *_dri.so) for the rest of the run. Closing the X
// display unloads the driver of its windows' contexts, and Mesa's driver does not free what its
// own variables hold for the life of its load: the leak check would then find those blocks,
// named by a library no longer there, as leaks.
void keepGraphicsDriversLoaded() {
    std::vector<std::string> drivers;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view name(info->dlpi_name);
            if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    // Loaded already, so this only marks each as never to be unloaded; the handle is not needed.
    for (const auto& driver : drivers) ::dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        application_ = std::make_unique<QApplication>(testApplicationArgc(), testArgv);
    }
    void TearDown() override {
        keepGraphicsDriversLoaded();
        application_.reset();
        // The engines of windows kept for the life of the process (the application's shared
        // controllers) outlive the application object.
        shell::scanScriptEnginesInLeakCheck();
    }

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
