#include "vantorel/test_support/command_output.hpp"

#include <cstdio>

namespace vantorel::test_support {

std::string command_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    ::pclose(pipe);
    return output;
}

std::string thread_stacks(pid_t pid) {
    return command_output("eu-stack -p " + std::to_string(pid) + " 2>&1");
}

}  // namespace vantorel::test_support
