// What the kernel's /proc says of a running process or one of its threads, for tests and
// benchmarks that watch a program from outside: its state and CPU times from the stat file, and
// the numbers of its status file (resident memory, its parent) and of its io file (what it read).
// Threading: any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::test_support {

struct ProcStat {
    // R, S, D, T, t, Z, … as proc(5) lists them.
    char state = '?';
    // CPU seconds, user and system, of the process and of its children it has waited for.
    double own_cpu_seconds = 0;
    double children_cpu_seconds = 0;
};

// The stat file of a process (/proc/<pid>/stat) or of a thread (/proc/<pid>/task/<tid>/stat);
// nullopt when it cannot be read (the process is gone).
std::optional<ProcStat> read_proc_stat(const std::filesystem::path& stat_file);
std::optional<ProcStat> read_proc_stat(pid_t pid);

// Whether a thread of this process (its gettid() number) sleeps in the kernel, blocked on a lock,
// a wait or a read: past whatever it did before it blocked, not merely started.
bool own_thread_asleep(pid_t thread_id);

// The number a line of /proc/<pid>/status starts with ("VmRSS", "VmHWM": kB; "PPid"); nullopt
// when the process is gone or has no such line.
std::optional<long> read_proc_status(pid_t pid, std::string_view field);

// The number a line of /proc/<pid>/io starts with ("rchar": the bytes its read calls returned,
// from files and caches alike); nullopt when the process is gone or has no such line.
std::optional<long> read_proc_io(pid_t pid, std::string_view field);

}  // namespace vantorel::test_support
