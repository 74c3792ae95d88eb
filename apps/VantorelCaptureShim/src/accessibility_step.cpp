#include "accessibility_step.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <span>
#include <thread>
#include <variant>
#include <vector>

#include "vantorel/accessibility/tree_provider.hpp"
#include "vantorel/browser_privacy/browser_automation_probe.hpp"
#include "vantorel/browser_privacy/browser_privacy_detector.hpp"
#include "vantorel/common/clock.hpp"
#include "vantorel/common/mutex.hpp"
#include "vantorel/screen/front_window.hpp"
#include "vantorel/shim_core/artifact_file.hpp"
#include "vantorel/shim_core/log.hpp"
#include "vantorel/shim_accessibility/accessibility_capture.hpp"
#include "vantorel/shim_accessibility/browser_window_privacy_memory.hpp"

namespace vantorel::shim {
namespace {

namespace ax = shim_accessibility;
namespace bp = browser_privacy;
using Clock = std::chrono::steady_clock;

// How long a still waits for its snapshot; past it the still goes out without one.
constexpr auto snapshot_deadline = std::chrono::seconds(5);

// Elements that answer nothing once their snapshot has been given up, so that a walk left
// behind at the deadline ends at its next read instead of going on with the application.
class AbandonableElement final : public accessibility::Element {
public:
    AbandonableElement(accessibility::ElementRef inner, std::shared_ptr<const std::atomic<bool>> abandoned)
        : inner_(std::move(inner)), abandoned_(std::move(abandoned)) {}

    std::optional<accessibility::AttributeValue> attribute(std::string_view name) const override {
        if (*abandoned_) return std::nullopt;
        auto value = inner_->attribute(name);
        if (!value) return value;
        if (auto* element = std::get_if<accessibility::ElementRef>(&*value)) {
            *element = wrap(std::move(*element));
        } else if (auto* list = std::get_if<accessibility::ElementList>(&*value)) {
            for (accessibility::ElementRef& child : *list) child = wrap(std::move(child));
        }
        return value;
    }

    std::uint64_t identity_hash() const override { return inner_->identity_hash(); }

private:
    accessibility::ElementRef wrap(accessibility::ElementRef element) const {
        if (!element) return element;
        return std::make_shared<AbandonableElement>(std::move(element), abandoned_);
    }

    accessibility::ElementRef inner_;
    std::shared_ptr<const std::atomic<bool>> abandoned_;
};

class AbandonableTrees final : public accessibility::TreeProvider {
public:
    AbandonableTrees(accessibility::TreeProvider& inner, std::shared_ptr<const std::atomic<bool>> abandoned)
        : inner_(inner), abandoned_(std::move(abandoned)) {}

    accessibility::ElementRef application_element(std::int32_t process_id,
                                                  const std::optional<std::string>& front_window_title) override {
        return std::make_shared<AbandonableElement>(inner_.application_element(process_id, front_window_title),
                                                    abandoned_);
    }

private:
    accessibility::TreeProvider& inner_;
    std::shared_ptr<const std::atomic<bool>> abandoned_;
};

using StepResult = std::expected<std::optional<ax::AccessibilityCapture>, ShimError>;

// One snapshot handed to the worker. Whoever comes second (the worker finishing, or the still
// giving up at the deadline) cleans up: a snapshot file written after the deadline is removed.
struct PendingSnapshot {
    common::Mutex mutex;
    common::ConditionVariable finished_signal;
    bool finished GUARDED_BY(mutex) = false;
    std::optional<StepResult> result GUARDED_BY(mutex);
    // The window the step found not private, once it has.
    std::optional<ax::ForegroundCaptureContext> cleared GUARDED_BY(mutex);
    std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
};

void remove_artifact_of(const StepResult& result) {
    if (!result || !*result) return;
    if (const auto* artifact = std::get_if<ax::capture::Artifact>(&**result)) remove_quietly(artifact->file);
}

// The one thread that talks to the accessibility bus: the bus client is not thread-safe, and a
// call into an application that never answers must hold up this thread only. It starts the bus
// client at once, so that applications waiting for the bus register before the first snapshot.
// Between snapshots it runs the background work, one piece at a time; a snapshot posted
// meanwhile runs as soon as the piece in hand is done.
class AccessibilityWorker {
public:
    // `background` does one piece of work and says whether more may be waiting.
    explicit AccessibilityWorker(std::function<bool(accessibility::TreeProvider&)> background)
        : background_(std::move(background)), thread_([this] { run(); }) {}
    AccessibilityWorker(const AccessibilityWorker&) = delete;
    AccessibilityWorker& operator=(const AccessibilityWorker&) = delete;
    // A worker stuck in an application is left to the end of the process.
    ~AccessibilityWorker() {
        bool stuck = false;
        {
            const common::LockGuard lock(mutex_);
            stopping_ = true;
            stuck = running_;
        }
        wake_.notify_one();
        if (stuck) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    // Runs the snapshot job on the worker with its tree provider. False while an earlier snapshot job still waits or
    // runs: the new one is not taken.
    bool post(std::function<void(accessibility::TreeProvider&)> job) {
        {
            const common::LockGuard lock(mutex_);
            if (snapshot_taken_) return false;
            snapshot_taken_ = true;
            job_ = std::move(job);
        }
        wake_.notify_one();
        return true;
    }

    // Background work is waiting.
    void nudge() {
        {
            const common::LockGuard lock(mutex_);
            background_due_ = true;
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_ptr<accessibility::TreeProvider> trees = accessibility::make_atspi_tree_provider();
        common::UniqueLock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&]() REQUIRES(mutex_) { return stopping_ || job_ || background_due_; });
            if (stopping_) return;
            running_ = true;
            if (job_) {
                auto job = std::move(job_);
                job_ = nullptr;
                lock.unlock();
                job(*trees);
                lock.lock();
                snapshot_taken_ = false;
            } else {
                background_due_ = false;
                lock.unlock();
                const bool more = background_(*trees);
                lock.lock();
                background_due_ = background_due_ || more;
            }
            running_ = false;
        }
    }

    std::function<bool(accessibility::TreeProvider&)> background_;
    common::Mutex mutex_;
    common::ConditionVariable wake_;
    bool running_ GUARDED_BY(mutex_) = false;
    bool snapshot_taken_ GUARDED_BY(mutex_) = false;
    bool background_due_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::function<void(accessibility::TreeProvider&)> job_ GUARDED_BY(mutex_);
    std::thread thread_;
};

class LinuxAccessibilityStep final : public AccessibilityStep {
public:
    LinuxAccessibilityStep(const screen::DisplayConnection& display, const screen::DesktopEntryIndex& desktop_entries,
                           const common::Environment& environment)
        : windows_(screen::make_x11_front_window_source(display, desktop_entries)),
          probe_(automation_host_, environment) {}

    std::set<std::uint32_t> private_browser_windows(std::span<const ax::BrowserWindow> windows) override {
        auto lookup = browser_windows_.look_up(windows, common::steady_now());
        if (lookup.decisions_due) worker_.nudge();
        return std::move(lookup.hidden);
    }

    std::expected<std::variant<ForegroundSnapshot, NoStill>, ShimError> take_snapshot(
        std::int64_t captured_at_ms, const std::filesystem::path& output_directory, EventWriter& events) override {
        auto pending = std::make_shared<PendingSnapshot>();
        const bool posted = worker_.post([this, pending, captured_at_ms, output_directory,
                                          &events](accessibility::TreeProvider& trees) {
            AbandonableTrees abandonable(trees, pending->abandoned);
            const auto cleared = [&pending](const ax::ForegroundCaptureContext& context) {
                const common::LockGuard lock(pending->mutex);
                pending->cleared = context;
            };
            // An abandoned walk reads nothing and so finds nothing: what it decides is not kept.
            const auto decided = [this, &pending](const ax::BrowserWindow& window, ax::BrowserWindowVerdict verdict) {
                if (!*pending->abandoned) browser_windows_.remember(window, verdict, common::steady_now());
            };
            StepResult result = ax::capture_accessibility_tree(
                captured_at_ms, output_directory, {*windows_, abandonable, probe_, events, cleared, decided});
            const common::LockGuard lock(pending->mutex);
            if (*pending->abandoned) {
                remove_artifact_of(result);
                return;
            }
            pending->result = std::move(result);
            pending->finished = true;
            pending->finished_signal.notify_one();
        });
        std::optional<ax::ForegroundCaptureContext> cleared;
        if (posted) {
            common::UniqueLock lock(pending->mutex);
            if (pending->finished_signal.wait_for(lock, snapshot_deadline,
                                                  [&]() REQUIRES(pending->mutex) { return pending->finished; })) {
                return outcome_of(std::move(*pending->result));
            }
            *pending->abandoned = true;
            cleared = pending->cleared;
        }
        snapshot_drops_.count(posted ? "timed_out" : "accessibility_busy");
        return without_snapshot(cleared);
    }

private:
    std::expected<std::variant<ForegroundSnapshot, NoStill>, ShimError> outcome_of(StepResult result) {
        if (!result) return std::unexpected(result.error());
        if (!*result) return NoStill{drop_reason::no_front_application};
        if (std::holds_alternative<ax::capture::PrivateBrowsing>(**result)) return NoStill{drop_reason::private_window};
        if (std::holds_alternative<ax::capture::ForegroundChanged>(**result)) {
            return NoStill{drop_reason::foreground_changed};
        }
        const auto& artifact = std::get<ax::capture::Artifact>(**result);
        return ForegroundSnapshot{artifact.file, current_check(artifact.context)};
    }

    // What is known when the snapshot did not come: the application in front, and whether the
    // step found its window not private before it walked the tree. Only a browser has private
    // windows, and its tree may tell one that its title does not, so a browser window the step
    // did not clear gives no still.
    std::variant<ForegroundSnapshot, NoStill> without_snapshot(
        const std::optional<ax::ForegroundCaptureContext>& cleared) {
        if (cleared) return ForegroundSnapshot{std::nullopt, current_check(*cleared)};
        auto application = screen::captured_foreground_application(*windows_);
        if (!application) return NoStill{drop_reason::no_front_application};
        const bp::BrowserPrivacyDetector detector(application->bundle_identifier
                                                      ? std::optional<std::string_view>(*application->bundle_identifier)
                                                      : std::nullopt);
        if (detector.is_known_browser()) return NoStill{drop_reason::private_state_unknown};
        return ForegroundSnapshot{std::nullopt, current_check({application->process_id, std::nullopt})};
    }

    std::function<bool()> current_check(const ax::ForegroundCaptureContext& context) {
        return [this, context] { return ax::foreground_capture_context_is_current(context, *windows_); };
    }

    // Decides the browser window whose decision is due longest, if any, going on with its
    // decision where the last try stopped; on the worker.
    bool decide_next_browser_window(accessibility::TreeProvider& trees) {
        const auto due = browser_windows_.take_due(common::steady_now());
        if (!due) return false;
        const ax::BrowserWindowKey& key = due->window.key;
        auto decision = std::ranges::find(unfinished_decisions_, key, &ax::BrowserWindowDecision::key);
        if (decision == unfinished_decisions_.end()) {
            if (unfinished_decisions_.size() >= maximum_unfinished_decisions) {
                unfinished_decisions_.erase(unfinished_decisions_.begin());
            }
            // A window seen with another title before is another window now.
            std::erase_if(unfinished_decisions_,
                          [&](const ax::BrowserWindowDecision& kept) { return kept.key().window_id == key.window_id; });
            decision = unfinished_decisions_.emplace(unfinished_decisions_.end(), key);
        }
        const auto verdict = decision->resume(trees, due->window, common::steady_now() + due->budget);
        if (!decision->can_resume()) unfinished_decisions_.erase(decision);
        browser_windows_.remember(due->window, verdict, common::steady_now());
        return true;
    }

    std::unique_ptr<screen::FrontWindowSource> windows_;
    browser_privacy::LinuxAutomationHost automation_host_;
    browser_privacy::BrowserAutomationProbe probe_;  // refers to `automation_host_`, declared before it
    DropCounter snapshot_drops_{"accessibility snapshot"};
    ax::BrowserWindowPrivacyMemory browser_windows_;
    // The decisions a deadline cut short, oldest first; touched by the worker only, since they
    // hold elements of its tree provider.
    static constexpr std::size_t maximum_unfinished_decisions = 16;
    std::vector<ax::BrowserWindowDecision> unfinished_decisions_;
    // Last, so that it goes first: a job it still runs uses the members above.
    AccessibilityWorker worker_{
        [this](accessibility::TreeProvider& trees) { return decide_next_browser_window(trees); }};
};

}  // namespace

std::unique_ptr<AccessibilityStep> make_accessibility_step(const screen::DisplayConnection& display,
                                                           const screen::DesktopEntryIndex& desktop_entries,
                                                           const common::Environment& environment) {
    return std::make_unique<LinuxAccessibilityStep>(display, desktop_entries, environment);
}

}  // namespace vantorel::shim
