#include "vantorel/test_support/proc_readings.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::test_support {

std::optional<ProcStat> read_proc_stat(const std::filesystem::path& stat_file) {
    std::ifstream file(stat_file);
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // The fields after the command start past its closing bracket: the command, in brackets, may
    // hold spaces and brackets itself.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // From the state (field 3 of proc(5)): utime, stime, cutime and cstime are fields 14 to 17.
    if (values.size() < 15) return std::nullopt;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return ProcStat{values[0].front(), (std::stod(values[11]) + std::stod(values[12])) / tick,
                    (std::stod(values[13]) + std::stod(values[14])) / tick};
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    return read_proc_stat(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
}

bool own_thread_asleep(pid_t thread_id) {
    const auto stat = read_proc_stat(std::filesystem::path("/proc/self/task") / std::to_string(thread_id) / "stat");
    return stat && stat->state == 'S';
}

namespace {

// The number after "field:" on the line of a /proc file of such lines that names it.
std::optional<long> read_proc_field(const std::filesystem::path& file, std::string_view field) {
    std::ifstream lines(file);
    const std::string wanted = std::string(field) + ":";
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(wanted)) return std::stol(line.substr(wanted.size()));
    }
    return std::nullopt;
}

}  // namespace

std::optional<long> read_proc_status(pid_t pid, std::string_view field) {
    return read_proc_field(std::filesystem::path("/proc") / std::to_string(pid) / "status", field);
}

std::optional<long> read_proc_io(pid_t pid, std::string_view field) {
    return read_proc_field(std::filesystem::path("/proc") / std::to_string(pid) / "io", field);
}

}  // namespace vantorel::test_support
