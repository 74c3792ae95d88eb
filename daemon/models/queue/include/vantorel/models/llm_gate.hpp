// The exclusive gate that every language-model job passes before its adapter runs. It hands
// out a fixed number of units (one in the daemon). Interactive jobs go first, oldest first,
// then every other job in arrival order. A lease held by a background client (the slot
// summariser) keeps lease-less background jobs away from the model between its calls, without
// ever holding back interactive work; a lease never takes or reserves a unit.
// A unit handed to a waiter whose job is cancelled at that moment is never lost: it goes on
// to the next admissible waiter, or back to the free units.
// Threading: safe from any task on any thread. The gate's plain lock is held only for list and
// counter updates, never across a suspension point.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "vantorel/common/mutex.hpp"
#include "vantorel/common/one_shot.hpp"
#include "vantorel/models/cancellation.hpp"

namespace vantorel::models {

class JobPriority {
public:
    enum class Kind : std::uint8_t { Background, Leased, Interactive };

    [[nodiscard]] static constexpr JobPriority background() noexcept { return JobPriority(Kind::Background, 0); }
    [[nodiscard]] static constexpr JobPriority leased(std::uint64_t lease_id) noexcept {
        return JobPriority(Kind::Leased, lease_id);
    }
    [[nodiscard]] static constexpr JobPriority interactive() noexcept { return JobPriority(Kind::Interactive, 0); }

    [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
    [[nodiscard]] constexpr bool urgent() const noexcept { return kind_ == Kind::Interactive; }
    [[nodiscard]] constexpr std::optional<std::uint64_t> lease_id() const noexcept {
        return kind_ == Kind::Leased ? std::optional<std::uint64_t>(lease_) : std::nullopt;
    }
    constexpr bool operator==(const JobPriority&) const noexcept = default;

private:
    constexpr JobPriority(Kind kind, std::uint64_t lease) noexcept : kind_(kind), lease_(lease) {}

    Kind kind_;
    std::uint64_t lease_;
};

class LlmLeaseHold;

class LlmGate : public std::enable_shared_from_this<LlmGate> {
public:
    // One unit of the gate; given back when released or destroyed.
    class Unit {
    public:
        Unit() = default;
        Unit(Unit&& other) noexcept : gate_(std::move(other.gate_)) {}
        Unit& operator=(Unit&& other) noexcept;
        Unit(const Unit&) = delete;
        Unit& operator=(const Unit&) = delete;
        ~Unit() { release(); }

        void release() noexcept;
        [[nodiscard]] bool held() const noexcept { return gate_ != nullptr; }

    private:
        friend class LlmGate;
        explicit Unit(std::shared_ptr<LlmGate> gate) noexcept : gate_(std::move(gate)) {}

        std::shared_ptr<LlmGate> gate_;
    };

    // Build with std::make_shared: units and leases keep the gate alive.
    explicit LlmGate(std::size_t units) : available_(units) {}
    LlmGate(const LlmGate&) = delete;
    LlmGate& operator=(const LlmGate&) = delete;

    // Completes holding a unit, or with an empty one once `cancellation` is set first.
    [[nodiscard]] asio::awaitable<Unit> acquire(JobPriority priority, const Cancellation& cancellation);
    // Registers a new lease at once.
    [[nodiscard]] LlmLeaseHold hold_lease();

    // Free units; a snapshot.
    [[nodiscard]] std::size_t available() const;

private:
    friend class LlmLeaseHold;

    struct Waiter {
        std::optional<std::uint64_t> lease;
        std::uint64_t ticket = 0;
        common::OneShotSender wake;
        bool urgent = false;
    };

    [[nodiscard]] bool admissible_locked(bool urgent, std::optional<std::uint64_t> lease) const REQUIRES(mutex_);
    // With one unit in hand: gives it to the best admissible waiter still waiting, or counts it free.
    void hand_over_locked() REQUIRES(mutex_);
    void give_back() noexcept;
    void drop_lease(std::uint64_t id) noexcept;

    mutable common::Mutex mutex_;
    // Removal moves the last entry into the gap, so the order means nothing; tickets do.
    std::vector<Waiter> waiters_ GUARDED_BY(mutex_);
    std::vector<std::uint64_t> leases_ GUARDED_BY(mutex_);  // one entry per registration
    std::size_t available_ GUARDED_BY(mutex_);
    std::uint64_t next_ticket_ GUARDED_BY(mutex_) = 0;
    std::atomic<std::uint64_t> next_lease_id_{1};
};

// A registered lease; dropping it ends the lease and lets a waiter it held back start.
class LlmLeaseHold {
public:
    LlmLeaseHold(LlmLeaseHold&& other) noexcept : gate_(std::move(other.gate_)), id_(other.id_) {}
    LlmLeaseHold& operator=(LlmLeaseHold&&) = delete;
    LlmLeaseHold(const LlmLeaseHold&) = delete;
    LlmLeaseHold& operator=(const LlmLeaseHold&) = delete;
    ~LlmLeaseHold() {
        if (gate_) gate_->drop_lease(id_);
    }

    [[nodiscard]] std::uint64_t id() const noexcept { return id_; }
    // The priority of a job submitted under this lease.
    [[nodiscard]] JobPriority priority() const noexcept { return JobPriority::leased(id_); }

private:
    friend class LlmGate;
    LlmLeaseHold(std::shared_ptr<LlmGate> gate, std::uint64_t id) noexcept : gate_(std::move(gate)), id_(id) {}

    std::shared_ptr<LlmGate> gate_;
    std::uint64_t id_;
};

}  // namespace vantorel::models
