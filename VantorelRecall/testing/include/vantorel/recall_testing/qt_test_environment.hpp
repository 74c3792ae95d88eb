// The Qt side of every application test program (vantorel_add_recall_test): one QApplication for
// the whole run, made before the first test and on the test's main thread, on the offscreen
// platform unless QT_QPA_PLATFORM names another (a DESKTOP test may ask for xcb), with the Basic
// Quick Controls style the application itself uses. Tests then use QSignalSpy, QTest::qWait and
// QCoro::waitFor(task) as in any Qt test; nothing here needs to be called. At the end the
// application object goes, and the leak check that follows sees what the OpenGL driver and the
// script engines kept for the life of the process (see keepGraphicsDriversLoaded and
// shell::scanScriptEnginesInLeakCheck).
// Threading: tests run on the main thread, which is the application's GUI thread.
#pragma once

namespace vantorel::recall_testing {

// The arguments the test QApplication was made with (the program name only).
int& testApplicationArgc();

}  // namespace vantorel::recall_testing
