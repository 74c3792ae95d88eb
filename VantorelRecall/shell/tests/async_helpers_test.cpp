#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "vantorel/recall_testing/eventually.hpp"
#include "vantorel/shell/keyed_task.hpp"
#include "vantorel/shell/load_scope.hpp"
#include "vantorel/shell/owned_sleep.hpp"

namespace vantorel::shell {
namespace {

using Reply = std::expected<std::string, int>;
using recall_testing::eventually;
using recall_testing::holdsThroughout;

TEST(LoadScope, ACallRunsOnThePoolItWasHandedAndResumesOnTheAwaitingThread) {
    ClientCallPool calls;
    QThread* callThread = nullptr;
    int busyThreads = 0;
    QThread* resumedOn = nullptr;
    auto task = [&]() -> QCoro::Task<Reply> {
        const LoadScope unowned(calls);
        auto reply = co_await unowned.call([&callThread, &busyThreads, &calls]() -> Reply {
            callThread = QThread::currentThread();
            busyThreads = calls.activeThreadCount();
            return std::unexpected(7);
        });
        resumedOn = QThread::currentThread();
        co_return *reply;
    };
    const Reply reply = QCoro::waitFor(task());
    EXPECT_EQ(reply, std::unexpected(7));
    EXPECT_NE(callThread, QThread::currentThread());
    EXPECT_EQ(busyThreads, 1) << "the call ran on another pool";
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(LoadScope, ReleasesWhatTheCallWasHandedExactlyOnce) {
    ClientCallPool calls;
    auto shared = std::make_shared<int>(5);
    // Handed in, not captured: a capture would live as long as the lambda, past the task.
    auto task = [&calls](std::shared_ptr<int> held) -> QCoro::Task<int> {
        const LoadScope unowned(calls);
        int sum = 0;
        for (int round = 0; round < 3; ++round) {
            sum += *co_await unowned.call([](const std::shared_ptr<int>& value) { return *value; }, held);
        }
        co_return sum;
    };
    EXPECT_EQ(QCoro::waitFor(task(shared)), 15);
    ASSERT_TRUE(eventually([&] { return shared.use_count() == 1; })) << shared.use_count();
}

// A call held on the pool until the test lets it go, so the receiver's fate can change meanwhile.
struct HeldCall {
    std::atomic_bool release = false;
    void letGo() {
        release = true;
        release.notify_all();
    }
};

TEST(LoadScope, ArgumentsWrittenInTheAwaitAreCopiedOnceAndReleasedOnce) {
    ClientCallPool calls;
    QObject receiver;
    auto shared = std::make_shared<std::string>(64, 'x');
    auto task = [&]() -> QCoro::Task<std::size_t> {
        const LoadScope scope(calls, &receiver);
        std::size_t sum = 0;
        for (int round = 0; round < 3; ++round) {
            const std::string id(40, 'i');
            auto size = co_await scope.call(
                [](const std::shared_ptr<std::string>& held, const std::string& name, const std::string& suffix) {
                    return held->size() + name.size() + suffix.size();
                },
                shared, id, std::string(32, 's'));
            if (!size) co_return std::size_t{0};
            sum += *size;
        }
        co_return sum;
    };
    EXPECT_EQ(QCoro::waitFor(task()), 3u * (64 + 40 + 32));
    ASSERT_TRUE(eventually([&] { return shared.use_count() == 1; })) << shared.use_count();
}

// A task of the owner's that awaits the held call on its own.
template <class Hold>
QCoro::Task<Reply> heldTask(QThreadPool& calls, Hold hold, HeldCall* held, QThread** ranOn) {
    const LoadScope unowned(calls);
    auto reply = co_await unowned.call(hold, held, ranOn);
    co_return *reply;
}

// Each way a load can be overtaken while its call runs, and the same for a task it awaits.
TEST(LoadScope, ACallOrATaskComesBackOnlyWhileTheOwnerAndWhatTheLoadWasForLast) {
    enum class Meanwhile { Nothing, OwnerDestroyed, GenerationAdvanced, RunCancelled };
    struct Case {
        Meanwhile meanwhile;
        Loaded<Reply> expected;
    };
    const Case cases[] = {
        {Meanwhile::Nothing, Reply("ok")},
        {Meanwhile::OwnerDestroyed, std::unexpected(LoadEnded::ownerGone)},
        {Meanwhile::GenerationAdvanced, std::unexpected(LoadEnded::overtaken)},
        {Meanwhile::RunCancelled, std::unexpected(LoadEnded::overtaken)},
    };
    ClientCallPool calls;
    for (const bool throughTask : {false, true}) {
        for (const Case& c : cases) {
            auto owner = std::make_unique<QObject>();
            auto generation = std::make_unique<GenerationCounter>();
            const CancellationToken run;
            HeldCall held;
            QThread* callThread = nullptr;
            std::optional<Loaded<Reply>> delivered;
            auto hold = [](HeldCall* call, QThread** ranOn) {
                *ranOn = QThread::currentThread();
                call->release.wait(false);
                return Reply("ok");
            };
            auto load = [&](LoadScope scope) -> QCoro::Task<> {
                if (throughTask) {
                    delivered = co_await scope.wait(heldTask(calls, hold, &held, &callThread));
                } else {
                    delivered = co_await scope.call(hold, &held, &callThread);
                }
            };
            const LoadScope scope = c.meanwhile == Meanwhile::RunCancelled ? LoadScope(calls, owner.get(), run)
                                                                           : LoadScope(calls, owner.get(), *generation);
            [[maybe_unused]] auto running = load(scope);
            if (c.meanwhile == Meanwhile::OwnerDestroyed) {
                // The counter dies with its owner: the scope must not read it then.
                owner.reset();
                generation.reset();
            }
            if (c.meanwhile == Meanwhile::GenerationAdvanced) generation->advance();
            if (c.meanwhile == Meanwhile::RunCancelled) run.cancel();
            held.letGo();
            const int which = static_cast<int>(c.meanwhile);
            ASSERT_TRUE(eventually([&] { return delivered.has_value(); })) << which << " " << throughTask;
            EXPECT_NE(callThread, QThread::currentThread());
            EXPECT_EQ(*delivered, c.expected) << which << " " << throughTask;
        }
    }
}

TEST(KeyedTask, ANewKeyCancelsTheOldRunAndTheSameKeyDoesNotRestart) {
    std::vector<std::string> started;
    std::vector<std::string> published;
    KeyedTask<std::string> task([&](std::string key, CancellationToken token) -> QCoro::Task<> {
        started.push_back(key);
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (token.isCancelled()) {
            co_return;
        }
        published.push_back(key);
    });
    task.start("a");
    task.start("a");
    task.start("b");
    ASSERT_TRUE(eventually([&] { return published.size() == 1; })) << published.size();
    // The cancelled run's sleep ends within the watch.
    EXPECT_TRUE(holdsThroughout([&] { return published.size() == 1; }, std::chrono::milliseconds(60)));
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(published, (std::vector<std::string>{"b"}));

    // After a cancel the same key runs again; a destroyed KeyedTask cancels its run.
    task.cancel();
    task.start("b");
    EXPECT_EQ(started.size(), 3u);
    {
        KeyedTask<std::string> shortLived([&](std::string key, CancellationToken token) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            if (!token.isCancelled()) {
                published.push_back("short-" + key);
            }
        });
        shortLived.start("x");
    }
    ASSERT_TRUE(eventually([&] { return published.size() >= 2; }));
    EXPECT_TRUE(holdsThroughout([&] { return published.size() == 2; }, std::chrono::milliseconds(60)));
    EXPECT_EQ(published, (std::vector<std::string>{"b", "b"}));
}

// A sleep ends at its time while its owner lives, and at once when the owner is destroyed, so
// the coroutine finishes instead of staying suspended with its timer.
TEST(OwnedSleep, EndsAtItsTimeOrAtOnceWhenItsOwnerIsDestroyed) {
    auto owner = std::make_unique<QObject>();
    int passes = 0;
    bool finished = false;
    auto loop = [&]() -> QCoro::Task<> {
        QPointer<QObject> self(owner.get());
        while (self) {
            ++passes;
            co_await sleepFor(*self, std::chrono::milliseconds(20));
        }
        finished = true;
    };
    [[maybe_unused]] auto detached = loop();
    ASSERT_TRUE(eventually([&] { return passes >= 3; }));
    EXPECT_FALSE(finished);

    const int passesBefore = passes;
    owner.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(passes, passesBefore);
}

}  // namespace
}  // namespace vantorel::shell
