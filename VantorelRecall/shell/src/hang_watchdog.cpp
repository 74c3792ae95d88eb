#include "vantorel/shell/hang_watchdog.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <chrono>
#include <string>
#include <thread>

#include "vantorel/common/clock.hpp"
#include "vantorel/shell/vantorel_log.hpp"

namespace vantorel::shell {
namespace {

double monotonicSeconds() {
    return std::chrono::duration<double>(common::steady_now().time_since_epoch()).count();
}

}  // namespace

HangWatchdog::HangWatchdog(const OverlayVisibility& overlay, const common::Environment& environment)
    : overlay_(overlay), samplerEnvironment_(common::child_environment_entries(environment.variables())) {}

void OverlayVisibility::set(bool visible) {
    const common::LockGuard guard(lock_);
    visible_ = visible;
}

bool OverlayVisibility::isVisible() const {
    const common::LockGuard guard(lock_);
    return visible_;
}

HangJudge::Action HangJudge::assess(double nowSeconds, double lastHeartbeatSeconds, bool overlayVisible) {
    const double age = nowSeconds - lastHeartbeatSeconds;
    if (age < sampleAfter) {
        sampledThisIncident = false;
        return Action::none;
    }
    if (age >= terminateAfter && overlayVisible) {
        return Action::terminate;
    }
    if (!sampledThisIncident) {
        sampledThisIncident = true;
        return Action::sample;
    }
    return Action::none;
}

std::string HangWatchdog::reportName(std::time_t time) {
    auto stamp = VantorelLog::timestamp(time);
    for (auto& c : stamp) {
        if (c == ':') {
            c = '-';
        }
    }
    return "hang-" + stamp + ".txt";
}

void HangWatchdog::start(const std::filesystem::path& logDirectory) {
    const common::LockGuard guard(lock_);
    if (started_) {
        return;
    }
    started_ = true;
    lastHeartbeat_ = monotonicSeconds();
    // The watchdog lives for the whole process, so the thread may hold it.
    std::thread([this, logDirectory] {
        pthread_setname_np(pthread_self(), "vantorel-hang");
        run(logDirectory);
    }).detach();
}

void HangWatchdog::run(std::filesystem::path logDirectory) {
    HangJudge judge{5.0, 12.0};
    for (;;) {
        if (auto* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application,
                [this] {
                    const common::LockGuard guard(lock_);
                    lastHeartbeat_ = monotonicSeconds();
                },
                Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500'000));
        double last = 0;
        {
            const common::LockGuard guard(lock_);
            last = lastHeartbeat_;
        }
        const bool visible = overlay_.isVisible();
        switch (judge.assess(monotonicSeconds(), last, visible)) {
            case HangJudge::Action::none:
                break;
            case HangJudge::Action::sample:
                VantorelLog::error(std::string("hang-watchdog: main thread stalled >5s (overlay visible: ") +
                                   (visible ? "true" : "false") + "); sampling to " +
                                   reportName(std::chrono::system_clock::to_time_t(common::wall_now())));
                captureReport(logDirectory);
                break;
            case HangJudge::Action::terminate:
                VantorelLog::error(
                    "hang-watchdog: main thread unresponsive with the overlay up; terminating so the "
                    "screen is released");
                ::_exit(70);
        }
    }
}

void HangWatchdog::captureReport(const std::filesystem::path& logDirectory) {
    const auto path = logDirectory / reportName(std::chrono::system_clock::to_time_t(common::wall_now()));
    const int report = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (report < 0) {
        return;
    }
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report, STDOUT_FILENO);
    if (devnull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    }
    std::string pid = std::to_string(::getpid());
    char program[] = "/usr/bin/eu-stack";
    char option[] = "-p";
    char* argv[] = {program, option, pid.data(), nullptr};
    std::vector<char*> envp;
    envp.reserve(samplerEnvironment_.size() + 1);
    for (auto& entry : samplerEnvironment_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t sampler = -1;
    if (::posix_spawn(&sampler, program, &actions, nullptr, argv, envp.data()) == 0) {
        ::waitpid(sampler, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(report);
    if (devnull >= 0) {
        ::close(devnull);
    }
}

}  // namespace vantorel::shell
