// The main of the test programs that use the test session's display and sound server: once the
// tests and the test environment's QApplication are done, such a program ends as the application
// does (endProcess), so a test that played sound cannot abort in Qt's teardown at exit.
#include <gtest/gtest.h>

#include "vantorel/shell/process_end.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vantorel::shell::endProcess(RUN_ALL_TESTS());
}
