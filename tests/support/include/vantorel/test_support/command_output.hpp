// What a shell command prints, for tests that check their results with a program of the system
// (sqlcipher, b3sum, ffprobe, secret-tool, eu-stack).
// Threading: blocks the calling thread until the command ends.
#pragma once

#include <string>

#include <sys/types.h>

namespace vantorel::test_support {

// Everything `command` writes to standard output, run by the shell; empty when it cannot start.
std::string command_output(const std::string& command);

// The stacks of a running process's threads (eu-stack), for the message of a test whose process
// stopped answering.
std::string thread_stacks(pid_t pid);

}  // namespace vantorel::test_support
