// A small Qt window with known accessible content, started by the accessibility tests:
// a label, a text field, a checked check box and a password field that holds the focus.
// Usage: vantorel-accessibility-test-window <window title> <field text> <password> [<title>]
// With a fourth argument a second window of that title, holding one label, is shown first.
// It prints "ready" on standard output once the windows are shown and the first is focused.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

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

    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
