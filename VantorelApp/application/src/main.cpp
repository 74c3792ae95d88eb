// The Vantorel application: a tray item, the daemon it supervises and, as they are built, the
// recall overlay, chat, settings and onboarding. SIGINT and SIGTERM run the same quit sequence
// as "Quit Vantorel", so the daemon is always stopped first and the application exits 0.
// main is the composition root: it builds the application's objects once (VantorelApplication)
// and holds them until the process ends, past the end of QApplication, without the libraries'
// teardown at exit (see endProcess).
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtQuickControls2/QQuickStyle>
#include <QtWidgets/QApplication>

#include "vantorel/app_accessibility/accessible_elements.hpp"
#include "vantorel/app_accessibility/focus_ring.hpp"
#include "vantorel/app/scene_graph_backend.hpp"
#include "supervisor_configuration.hpp"
#include "vantorel_application.hpp"
#include "window_class.hpp"
#include "vantorel/common/secure_buffer.hpp"
#include "vantorel/settings/vantorel_preferences.hpp"
#include "vantorel/shell/process_end.hpp"

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Runs the application over `root`, which it builds once QApplication is there and leaves built.
int run(int argc, char** argv, std::optional<vantorel::app::VantorelApplication>& root) {
    const auto environment = vantorel::common::Environment::of_this_process();
    // Stills, their text and the chat pass through this process in the clear, and the daemon it
    // starts holds the vault's keys.
    if (!vantorel::common::keep_out_of_core_files()) std::perror("Vantorel: core files stay possible");
    // Large blocks (the timeline's moment lists and the pages a fill decodes, replies, decoded
    // stills) get pages of their own that go back to the system when freed. Left to itself the
    // allocator raises this threshold to the largest block freed so far, and every thread's heap
    // then keeps a year's list it no longer holds.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("dev.vantorel.app"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    vantorel::app::installAccessibleElements();
    QApplication application(argc, argv);
    // The tray item is the application: closing a window never quits it.
    QApplication::setQuitOnLastWindowClosed(false);
    vantorel::app::useDesktopIdAsWindowClass();
    vantorel::app::drawKeyboardFocus();
    vantorel::app::chooseSceneGraphBackend(environment);
    vantorel::app::limitPaintingThreads();

    // Before the first object that may write a setting.
    if (const auto made = vantorel::settings::VantorelPreferences::makeSettingsFileOwnerOnly(); !made) {
        std::fprintf(stderr, "Vantorel: the settings file may be open to others: %s\n", made.error().text().c_str());
    }
    auto& app = root.emplace(vantorel::app::supervisorConfiguration(environment), environment);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&app] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    [[maybe_unused]] auto launching = app.launch();
    const int status = QApplication::exec();
    app.terminate();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<vantorel::app::VantorelApplication> root;
    vantorel::shell::endProcess(run(argc, argv, root));
}
