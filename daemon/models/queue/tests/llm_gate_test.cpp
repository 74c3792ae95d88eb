#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "vantorel/models/llm_gate.hpp"

namespace vantorel::models {
namespace {

// Jobs that ask the one-unit gate for a unit, in the order the test starts them; each keeps
// its unit until the test lets it go.
class GateScene {
public:
    GateScene() : gate_(std::make_shared<LlmGate>(1)) {}

    void arrive(std::string name, JobPriority priority) {
        auto& job = jobs_.emplace_back(std::make_unique<Job>(Job{std::move(name), priority, {}, {}}));
        asio::co_spawn(io_, take(*job), asio::detached);
        run_ready();
    }
    // The job holding the unit gives it back; the scene settles.
    void finish_holder() {
        for (auto& job : jobs_) {
            if (job->unit.held()) {
                job->unit.release();
                break;
            }
        }
        run_ready();
    }
    void cancel(const std::string& name) {
        for (auto& job : jobs_) {
            if (job->name == name) job->cancellation.cancel();
        }
        run_ready();
    }
    void settle() { run_ready(); }
    // Runs what is ready; the context stops whenever it runs out of work, so it is restarted.
    void run_ready() {
        io_.restart();
        io_.poll();
    }

    [[nodiscard]] std::vector<std::string> order() const { return order_; }
    [[nodiscard]] LlmGate& gate() { return *gate_; }
    [[nodiscard]] asio::io_context& io() { return io_; }

private:
    struct Job {
        std::string name;
        JobPriority priority;
        Cancellation cancellation;
        LlmGate::Unit unit;
    };

    asio::awaitable<void> take(Job& job) {
        auto unit = co_await gate_->acquire(job.priority, job.cancellation);
        if (!unit.held()) co_return;
        order_.push_back(job.name);
        job.unit = std::move(unit);
    }

    asio::io_context io_;
    std::shared_ptr<LlmGate> gate_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<std::string> order_;
};

using Names = std::vector<std::string>;

TEST(LlmGate, ServesInteractiveJobsFirstThenEveryoneInArrivalOrder) {
    GateScene scene;
    scene.arrive("A", JobPriority::background());
    scene.arrive("B", JobPriority::background());
    scene.arrive("C", JobPriority::background());
    scene.arrive("I", JobPriority::interactive());
    scene.arrive("D", JobPriority::background());
    for (int i = 0; i < 5; ++i) scene.finish_holder();
    EXPECT_EQ(scene.order(), (Names{"A", "I", "B", "C", "D"}));
    EXPECT_EQ(scene.gate().available(), 1U);
}

TEST(LlmGate, ALeaseHoldsBackOnlyLeaselessBackgroundJobs) {
    GateScene scene;
    std::optional<LlmLeaseHold> lease(scene.gate().hold_lease());
    scene.arrive("background", JobPriority::background());
    EXPECT_TRUE(scene.order().empty());
    // Nobody else waits for the free unit except the held-back job; the leased job takes it.
    scene.arrive("leased", lease->priority());
    scene.finish_holder();
    scene.arrive("interactive", JobPriority::interactive());
    scene.finish_holder();
    EXPECT_EQ(scene.order(), (Names{"leased", "interactive"}));
    EXPECT_EQ(scene.gate().available(), 1U);
    // Dropping the lease with the unit free starts the held-back job at once.
    lease.reset();
    scene.settle();
    EXPECT_EQ(scene.order(), (Names{"leased", "interactive", "background"}));
}

TEST(LlmGate, AJobOfADroppedLeaseWaitsUntilNoLeaseIsLeft) {
    GateScene scene;
    std::optional<LlmLeaseHold> first(scene.gate().hold_lease());
    std::optional<LlmLeaseHold> second(scene.gate().hold_lease());
    const JobPriority of_first = first->priority();
    scene.arrive("first", of_first);
    scene.arrive("second", second->priority());
    scene.finish_holder();
    scene.finish_holder();
    EXPECT_EQ(scene.order(), (Names{"first", "second"}));

    first.reset();
    scene.arrive("first again", of_first);
    EXPECT_EQ(scene.order().size(), 2U);
    second.reset();
    scene.settle();
    EXPECT_EQ(scene.order(), (Names{"first", "second", "first again"}));
}

TEST(LlmGate, ACancelledWaiterIsSkippedAndTheUnitGoesOnOrBack) {
    GateScene scene;
    scene.arrive("holder", JobPriority::background());
    scene.arrive("gives up", JobPriority::interactive());
    scene.arrive("next", JobPriority::background());
    scene.cancel("gives up");
    scene.finish_holder();
    EXPECT_EQ(scene.order(), (Names{"holder", "next"}));
    scene.arrive("also gives up", JobPriority::background());
    scene.cancel("also gives up");
    scene.finish_holder();
    EXPECT_EQ(scene.gate().available(), 1U);
}

// The unit is handed over in the same moment the waiter's job is cancelled, in either order of
// the two wake-ups: it ends with the waiter or back at the gate, never lost.
TEST(LlmGate, AHandOverThatRacesACancelNeverLosesTheUnit) {
    for (int round = 0; round < 50; ++round) {
        asio::io_context io;
        auto gate = std::make_shared<LlmGate>(1);
        Cancellation cancellation;
        std::optional<LlmGate::Unit> holder;
        bool waiter_got_unit = false;
        auto hold_first = [&]() -> asio::awaitable<void> {
            holder.emplace(co_await gate->acquire(JobPriority::background(), Cancellation()));
        };
        auto wait_second = [&]() -> asio::awaitable<void> {
            auto unit = co_await gate->acquire(JobPriority::background(), cancellation);
            waiter_got_unit = unit.held();
        };
        asio::co_spawn(io, hold_first(), asio::detached);
        io.poll();
        io.restart();
        asio::co_spawn(io, wait_second(), asio::detached);
        io.poll();
        io.restart();
        EXPECT_TRUE(holder && holder->held());
        EXPECT_EQ(gate->available(), 0U);
        if (round % 2 == 0) {
            holder->release();
            cancellation.cancel();
        } else {
            cancellation.cancel();
            holder->release();
        }
        io.run();
        EXPECT_EQ(gate->available(), 1U) << "round " << round << (waiter_got_unit ? " (waiter held it)" : "");
    }
}

}  // namespace
}  // namespace vantorel::models
