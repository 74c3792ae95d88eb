#include "vantorel/daemon/connection_table.hpp"

#include "vantorel/common/clock.hpp"

#include <algorithm>

namespace vantorel::daemon {
namespace {

std::int64_t now_ns() noexcept {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(common::steady_now().time_since_epoch());
    return std::max<std::int64_t>(1, since.count());
}

}  // namespace

ConnectionTable::Place::Place(std::shared_ptr<ConnectionTable> table) : table_(std::move(table)), state_(now_ns()) {}

ConnectionTable::Place::~Place() {
    table_->remove(this);
}

bool ConnectionTable::Place::waiting() noexcept {
    std::int64_t current = state_.load();
    while (current != kClosing) {
        if (state_.compare_exchange_weak(current, now_ns())) return true;
    }
    return false;
}

bool ConnectionTable::Place::start_request() noexcept {
    std::int64_t current = state_.load();
    while (current != kClosing) {
        if (state_.compare_exchange_weak(current, kBusy)) return true;
    }
    return false;
}

void ConnectionTable::Place::set_closer(std::function<void()> closer) {
    common::LockGuard lock(closer_mutex_);
    closer_ = std::move(closer);
}

std::shared_ptr<ConnectionTable> ConnectionTable::create(std::size_t capacity) {
    std::shared_ptr<ConnectionTable> table(new ConnectionTable(capacity));
    table->self_ = table;
    return table;
}

ConnectionTable::Admission ConnectionTable::admit() {
    Admission admission;
    common::LockGuard lock(mutex_);
    // A connection may start a request between the look and the claim; then look again.
    for (;;) {
        Place* longest = nullptr;
        std::int64_t longest_since = 0;
        std::size_t open = 0;
        for (Place* place : places_) {
            const std::int64_t state = place->state_.load();
            if (state == Place::kClosing) continue;
            ++open;
            if (state != Place::kBusy && (longest == nullptr || state < longest_since)) {
                longest = place;
                longest_since = state;
            }
        }
        admission.open = open;
        if (open < capacity_) break;
        if (longest == nullptr) return admission;
        if (!longest->state_.compare_exchange_strong(longest_since, Place::kClosing)) continue;
        admission.made_room_after = std::chrono::nanoseconds(now_ns() - longest_since);
        common::LockGuard closing(longest->closer_mutex_);
        if (longest->closer_) longest->closer_();
        break;
    }
    admission.place.reset(new Place(self_.lock()));
    places_.push_back(admission.place.get());
    return admission;
}

void ConnectionTable::remove(const Place* place) {
    common::LockGuard lock(mutex_);
    const auto found = std::find(places_.begin(), places_.end(), place);
    if (found != places_.end()) {
        *found = places_.back();
        places_.pop_back();
    }
}

}  // namespace vantorel::daemon
