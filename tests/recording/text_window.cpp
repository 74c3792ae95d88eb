// A window showing one line of large text, for tests that record the screen and read it back
// through OCR. Usage: vantorel-text-window <application name> <text>
// The application name becomes the window's WM_CLASS, which is how the capture helper names
// the application. It prints "ready" on standard output once the window is shown and focused.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: vantorel-text-window APPLICATION-NAME TEXT\n");
        return 64;
    }
    QApplication::setApplicationName(arguments[1]);
    QLabel label(arguments[2]);
    QFont font = label.font();
    font.setPixelSize(64);
    label.setFont(font);
    label.setStyleSheet("QLabel { background: white; color: black; padding: 40px; }");
    label.setWindowTitle(arguments[2]);
    label.resize(1100, 300);
    label.move(40, 40);
    label.show();
    label.activateWindow();
    QTimer::singleShot(300, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
