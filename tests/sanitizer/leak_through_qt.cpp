// A program that leaks on purpose, for the check that the sanitized run's leak check reports a
// leak of ours whose stack passes through Qt: a slot that Qt's event loop runs asks Qt for a
// value and forgets it. The suppressions (lsan.supp) name only what the libraries keep for the
// life of the process, so this must be reported.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QTimer>

namespace {

void* forgotten = nullptr;

[[gnu::noinline]] void forgetAStringFromAQtSlot() {
    forgotten = QMetaType::fromType<QString>().create();
    forgotten = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTimer::singleShot(0, &application, [] {
        forgetAStringFromAQtSlot();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
