// A small Qt window with known accessible content, started by the accessibility tests:
// a label, a text field, a checked check box and a password field that holds the focus.
// Usage: vantorel-accessibility-test-window <window title> <field text> <password> [<title>]
// With a fourth argument a second window of that title, holding one label, is shown first.
// It prints "ready" on standard output once the windows are shown and the first is focused.
// Each line on standard input then replaces a panel of labels below the fields with a new one
// whose labels are new objects with new texts ("Entry <n>.<i>" for the n-th line), so that every
// change shows the accessibility bus elements it has not seen before; "changed" is printed once
// the new panel is shown. Until the first line there is no panel.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int changing_labels = 32;
constexpr int changing_columns = 4;

QWidget* changing_panel(QWidget* parent, int generation) {
    auto* panel = new QWidget(parent);
    auto* grid = new QGridLayout(panel);
    for (int i = 0; i < changing_labels; ++i) {
        grid->addWidget(new QLabel(QString("Entry %1.%2").arg(generation).arg(i), panel), i / changing_columns,
                        i % changing_columns);
    }
    return panel;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("vantorel-accessibility-test-window");
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4 && arguments.size() != 5) {
        std::fprintf(stderr, "usage: vantorel-accessibility-test-window TITLE FIELD-TEXT PASSWORD [SECOND-TITLE]\n");
        return 64;
    }

    QWidget second;
    if (arguments.size() == 5) {
        second.setWindowTitle(arguments[4]);
        auto* second_layout = new QVBoxLayout(&second);
        second_layout->addWidget(new QLabel("Second window", &second));
        second.resize(320, 120);
        second.show();
    }

    QWidget window;
    window.setWindowTitle(arguments[1]);
    auto* layout = new QVBoxLayout(&window);
    auto* greeting = new QLabel("Quarterly planning notes", &window);
    auto* field = new QLineEdit(arguments[2], &window);
    field->setAccessibleName("Project name");
    auto* remember = new QCheckBox("Remember me", &window);
    remember->setChecked(true);
    auto* password = new QLineEdit(arguments[3], &window);
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("Password");
    layout->addWidget(greeting);
    layout->addWidget(field);
    layout->addWidget(remember);
    layout->addWidget(password);
    window.resize(480, 240);
    window.show();
    window.activateWindow();
    password->setFocus();

    QWidget* panel = nullptr;
    int generation = 0;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[256];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] != '\n') continue;
            delete panel;
            panel = changing_panel(&window, ++generation);
            layout->addWidget(panel);
            panel->show();
            std::printf("changed\n");
            std::fflush(stdout);
        }
    });

    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
