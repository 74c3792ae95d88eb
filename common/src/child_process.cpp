#include "vantorel/common/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <mutex>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "vantorel/common/clock.hpp"
#include "vantorel/common/owned_fd.hpp"

namespace vantorel::common {

struct ChildProcess::State {
    State(pid_t child, asio::posix::stream_descriptor descriptor) : pid(child), pidfd(std::move(descriptor)) {}

    pid_t pid;
    asio::posix::stream_descriptor pidfd;
    // Set once waitid has collected the child; from then on the pid may name another process.
    std::optional<ExitStatus> reaped;
    std::optional<asio::posix::stream_descriptor> in;
    std::optional<asio::posix::stream_descriptor> out;
    std::optional<asio::posix::stream_descriptor> err;
};

namespace {

std::error_code errno_code(int value) {
    return {value, std::generic_category()};
}

void ignore_sigpipe_once() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    [[nodiscard]] posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    [[nodiscard]] posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// One standard stream of the child: the parent's end of its pipe, if it is one, and what the
// child gets on the stream's number.
struct StreamPlan {
    std::optional<OwnedFd> parent_end;
    std::optional<OwnedFd> child_end;
};

std::expected<StreamPlan, int> plan_stream(ChildStdio mode, bool child_reads) {
    StreamPlan plan;
    if (mode != ChildStdio::Pipe) return plan;
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
    OwnedFd read_end(fds[0]);
    OwnedFd write_end(fds[1]);
    if (child_reads) {
        plan.child_end.emplace(std::move(read_end));
        plan.parent_end.emplace(std::move(write_end));
    } else {
        plan.child_end.emplace(std::move(write_end));
        plan.parent_end.emplace(std::move(read_end));
    }
    return plan;
}

int add_stream_action(posix_spawn_file_actions_t* actions, ChildStdio mode, const StreamPlan& plan, int target,
                      int open_flags) {
    switch (mode) {
        case ChildStdio::Pipe:
            return ::posix_spawn_file_actions_adddup2(actions, plan.child_end->get(), target);
        case ChildStdio::Null:
            return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", open_flags, 0);
        case ChildStdio::Inherit:
            return 0;
    }
    return 0;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

ExitStatus exit_status_of(const siginfo_t& info, const rusage& usage) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
    }
    status.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    status.max_rss_kib = usage.ru_maxrss;
    return status;
}

// Reaps without waiting: the status once the child has exited, nothing while it runs. The
// system call itself, because only it also reports the child's resource use.
std::expected<std::optional<ExitStatus>, std::error_code> try_reap(int pidfd) {
    for (;;) {
        siginfo_t info{};
        info.si_pid = 0;
        rusage usage{};
        if (::syscall(SYS_waitid, P_PIDFD, pidfd, &info, WEXITED | WNOHANG, &usage) == 0) {
            if (info.si_pid == 0) return std::nullopt;
            return exit_status_of(info, usage);
        }
        if (errno != EINTR) return std::unexpected(errno_code(errno));
    }
}

// Watches the process descriptor until the killed child can be collected; owns the
// descriptor meanwhile, so it is closed right after.
void reap_in_background(std::shared_ptr<asio::posix::stream_descriptor> pidfd) {
    auto& descriptor = *pidfd;
    descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [pidfd = std::move(pidfd)](std::error_code error) {
        if (error) return;
        const auto reaped = try_reap(pidfd->native_handle());
        if (reaped && !*reaped) reap_in_background(pidfd);
    });
}

// The three standard streams' plans, in the order of their numbers.
struct StreamPlans {
    StreamPlan in;
    StreamPlan out;
    StreamPlan err;
};

std::expected<StreamPlans, int> plan_streams(const ChildCommand& command) {
    auto in = plan_stream(command.stdin_mode, true);
    if (!in) return std::unexpected(in.error());
    auto out = plan_stream(command.stdout_mode, false);
    if (!out) return std::unexpected(out.error());
    auto err = plan_stream(command.stderr_mode, false);
    if (!err) return std::unexpected(err.error());
    return StreamPlans{std::move(*in), std::move(*out), std::move(*err)};
}

// What the child does with its descriptors and directory before it runs the program; an
// error number, or 0.
int add_file_actions(posix_spawn_file_actions_t* actions, const ChildCommand& command, const StreamPlans& streams) {
    if (const int code = add_stream_action(actions, command.stdin_mode, streams.in, STDIN_FILENO, O_RDONLY)) {
        return code;
    }
    if (const int code = add_stream_action(actions, command.stdout_mode, streams.out, STDOUT_FILENO, O_WRONLY)) {
        return code;
    }
    if (const int code = add_stream_action(actions, command.stderr_mode, streams.err, STDERR_FILENO, O_WRONLY)) {
        return code;
    }
    // Descriptors the daemon opened without close-on-exec must not reach the worker.
    if (const int code = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1)) return code;
    if (command.working_dir) return ::posix_spawn_file_actions_addchdir_np(actions, command.working_dir->c_str());
    return 0;
}

// A relative program is named relative to the daemon's working directory, also when the
// child starts in another one.
std::filesystem::path program_to_run(const ChildCommand& command) {
    std::filesystem::path program = command.program;
    if (command.working_dir && program.is_relative() && program.has_parent_path()) {
        program = std::filesystem::absolute(program);
    }
    return program;
}

// The child starts with no signal blocked and every one at its default.
void reset_signals(posix_spawnattr_t* attributes) {
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    ::posix_spawnattr_setsigmask(attributes, &no_signals);
    ::posix_spawnattr_setsigdefault(attributes, &all_signals);
    ::posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// A descriptor of the started child; a child whose descriptor cannot be had is killed and
// collected, so no process is left that nothing watches.
std::expected<int, int> open_pidfd(pid_t pid) {
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd >= 0) return pidfd;
    const int code = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return std::unexpected(code);
}

std::optional<asio::posix::stream_descriptor> adopt_parent_end(const asio::any_io_executor& executor,
                                                               StreamPlan& plan) {
    if (!plan.parent_end) return std::nullopt;
    return asio::posix::stream_descriptor(executor, plan.parent_end->release());
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!state_ || state_->reaped) return;
    ::pidfd_send_signal(state_->pidfd.native_handle(), SIGKILL, nullptr, 0);
    const auto reaped = try_reap(state_->pidfd.native_handle());
    if (!reaped || *reaped) return;
    reap_in_background(std::make_shared<asio::posix::stream_descriptor>(std::move(state_->pidfd)));
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const asio::any_io_executor& executor,
                                                            const ChildCommand& command) {
    ignore_sigpipe_once();
    const auto failed = [](int code) {
        return std::unexpected(SpawnError{.kind = SpawnError::Kind::Failed, .code = errno_code(code)});
    };

    auto streams = plan_streams(command);
    if (!streams) return failed(streams.error());
    SpawnActions actions;
    if (const int code = add_file_actions(actions.get(), command, *streams)) return failed(code);
    const std::filesystem::path program = program_to_run(command);
    SpawnAttributes attributes;
    reset_signals(attributes.get());

    std::vector<std::string> argv_texts;
    argv_texts.push_back(command.program.string());
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    auto argv = pointers_to(argv_texts);
    auto env_texts = child_environment_entries(command.inherited_env, command.env);
    auto envp = pointers_to(env_texts);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (spawned == ENOENT) {
        return std::unexpected(SpawnError{.kind = SpawnError::Kind::ProgramNotFound, .code = errno_code(spawned)});
    }
    if (spawned != 0) return failed(spawned);
    const auto pidfd = open_pidfd(pid);
    if (!pidfd) return failed(pidfd.error());

    auto state = std::make_unique<State>(pid, asio::posix::stream_descriptor(executor, *pidfd));
    state->in = adopt_parent_end(executor, streams->in);
    state->out = adopt_parent_end(executor, streams->out);
    state->err = adopt_parent_end(executor, streams->err);
    return ChildProcess(std::move(state));
}

namespace {

// Inside an optional, because a task's result must be default-constructible to cross executors.
asio::awaitable<std::optional<std::expected<ChildProcess, SpawnError>>> spawn_here(asio::any_io_executor executor,
                                                                                   ChildCommand command) {
    co_return ChildProcess::spawn(executor, command);
}

}  // namespace

asio::awaitable<std::expected<ChildProcess, SpawnError>> ChildProcess::spawn_on(asio::any_io_executor blocking,
                                                                                asio::any_io_executor executor,
                                                                                const ChildCommand& command) {
    auto spawned = co_await asio::co_spawn(blocking, spawn_here(std::move(executor), command), asio::use_awaitable);
    co_return std::move(*spawned);
}

pid_t ChildProcess::pid() const noexcept {
    return state_ ? state_->pid : -1;
}

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() {
    return std::exchange(state_->in, std::nullopt);
}
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() {
    return std::exchange(state_->out, std::nullopt);
}
std::optional<asio::posix::stream_descriptor> ChildProcess::take_stderr() {
    return std::exchange(state_->err, std::nullopt);
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
    State* const state = state_.get();
    if (state->reaped) return *state->reaped;
    auto reaped = try_reap(state->pidfd.native_handle());
    if (!reaped) return std::unexpected(reaped.error());
    if (*reaped) state->reaped = **reaped;
    return *reaped;
}

asio::awaitable<std::expected<ExitStatus, std::error_code>> ChildProcess::wait() {
    State* const state = state_.get();
    for (;;) {
        if (state->reaped) co_return *state->reaped;
        auto reaped = try_reap(state->pidfd.native_handle());
        if (!reaped) co_return std::unexpected(reaped.error());
        if (*reaped) {
            state->reaped = **reaped;
            co_return *state->reaped;
        }
        auto [error] = co_await state->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                                                        asio::experimental::as_tuple(asio::use_awaitable));
        if (error) co_return std::unexpected(error);
    }
}

asio::awaitable<void> ChildProcess::kill_and_reap() {
    if (state_->reaped) co_return;
    ::pidfd_send_signal(state_->pidfd.native_handle(), SIGKILL, nullptr, 0);
    (void)co_await wait();
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const bool for_good = limit == std::chrono::milliseconds::max();
    const auto deadline = for_good ? Clock::time_point::max() : steady_now() + limit;
    for (;;) {
        auto reaped = try_wait();
        if (!reaped || *reaped) return reaped;
        const auto left = for_good ? std::chrono::milliseconds(60'000)
                                   : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{.fd = state_->pidfd.native_handle(), .events = POLLIN, .revents = 0};
        if (::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000))) < 0 && errno != EINTR) {
            return std::unexpected(errno_code(errno));
        }
    }
}

void ChildProcess::send_signal(int signal) noexcept {
    if (state_->reaped) return;
    ::pidfd_send_signal(state_->pidfd.native_handle(), signal, nullptr, 0);
}

int ChildProcess::exit_descriptor() const noexcept {
    return state_->pidfd.native_handle();
}

}  // namespace vantorel::common
