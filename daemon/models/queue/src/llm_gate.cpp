#include "vantorel/models/llm_gate.hpp"

#include <algorithm>
#include <tuple>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

namespace vantorel::models {
namespace {

using namespace asio::experimental::awaitable_operators;

}  // namespace

LlmGate::Unit& LlmGate::Unit::operator=(Unit&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::move(other.gate_);
    }
    return *this;
}

void LlmGate::Unit::release() noexcept {
    if (auto gate = std::exchange(gate_, nullptr)) gate->give_back();
}

bool LlmGate::admissible_locked(bool urgent, std::optional<std::uint64_t> lease) const {
    if (urgent || leases_.empty()) return true;
    return lease && std::ranges::find(leases_, *lease) != leases_.end();
}

void LlmGate::hand_over_locked() {
    for (;;) {
        std::optional<std::size_t> best;
        const auto key = [this](std::size_t index) REQUIRES(mutex_) {
            return std::tuple(waiters_[index].urgent ? 0 : 1, waiters_[index].ticket);
        };
        for (std::size_t i = 0; i < waiters_.size(); ++i) {
            if (!admissible_locked(waiters_[i].urgent, waiters_[i].lease)) continue;
            if (!best || key(i) < key(*best)) best = i;
        }
        if (!best) {
            ++available_;
            return;
        }
        Waiter chosen = std::move(waiters_[*best]);
        if (*best + 1 != waiters_.size()) waiters_[*best] = std::move(waiters_.back());
        waiters_.pop_back();
        // A waiter whose job gave up has closed its end; the unit goes on to the next one.
        if (chosen.wake.fire()) return;
    }
}

void LlmGate::give_back() noexcept {
    common::LockGuard lock(mutex_);
    hand_over_locked();
}

asio::awaitable<LlmGate::Unit> LlmGate::acquire(JobPriority priority, const Cancellation& cancellation) {
    const bool urgent = priority.urgent();
    const auto lease = priority.lease_id();
    const auto executor = co_await asio::this_coro::executor;
    std::optional<common::OneShotReceiver> woken;
    {
        common::LockGuard lock(mutex_);
        if (available_ > 0 && waiters_.empty() && admissible_locked(urgent, lease)) {
            --available_;
            co_return Unit(shared_from_this());
        }
        auto [sender, receiver] = common::make_one_shot(executor);
        waiters_.push_back(
            Waiter{.lease = lease, .ticket = next_ticket_++, .wake = std::move(sender), .urgent = urgent});
        woken.emplace(std::move(receiver));
        if (available_ > 0) {
            --available_;
            hand_over_locked();
        }
    }

    // The unit is taken inside the race, so one that arrives together with the cancellation
    // is still held by a Unit and given back when the race discards it.
    auto take_unit = [](std::shared_ptr<LlmGate> gate, common::OneShotReceiver& receiver) -> asio::awaitable<Unit> {
        if (co_await receiver.wait()) co_return Unit(std::move(gate));
        co_return Unit{};
    };
    // Named first (co_await_operand.hpp).
    const auto self = shared_from_this();
    auto outcome = co_await (take_unit(self, *woken) || cancellation.cancelled());
    if (outcome.index() == 0) co_return std::move(std::get<0>(outcome));
    // Handed over after all, but never taken: pass it on.
    if (woken->close()) give_back();
    co_return Unit{};
}

LlmLeaseHold LlmGate::hold_lease() {
    const auto id = next_lease_id_.fetch_add(1, std::memory_order_relaxed);
    {
        common::LockGuard lock(mutex_);
        leases_.push_back(id);
    }
    return LlmLeaseHold(shared_from_this(), id);
}

void LlmGate::drop_lease(std::uint64_t id) noexcept {
    common::LockGuard lock(mutex_);
    if (const auto found = std::ranges::find(leases_, id); found != leases_.end()) {
        *found = leases_.back();
        leases_.pop_back();
    }
    if (available_ > 0) {
        --available_;
        hand_over_locked();
    }
}

std::size_t LlmGate::available() const {
    common::LockGuard lock(mutex_);
    return available_;
}

}  // namespace vantorel::models
