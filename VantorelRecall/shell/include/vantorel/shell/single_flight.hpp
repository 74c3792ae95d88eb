// Concurrent asks for one key share one blocking run: the first ask starts `work` on the
// client-call pool the flights were built with, every ask made while it runs awaits that same run, and each gets its
// own copy of the one result. The run's entry goes when it finishes, so a later ask starts afresh. `clear()` forgets
// the runs in flight: their askers still get their results, and the next ask for the key starts a new run.
//
//     auto lookUp = [id] { return lookup(id); };
//     auto icon = co_await lookups_.run(id, std::move(lookUp));
//
// Threading: one thread with an event loop (the owner's). A run in flight may outlive its owner.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "vantorel/shell/client_call.hpp"

namespace vantorel::shell {

template <class Key, class Result>
class SingleFlight {
public:
    explicit SingleFlight(QThreadPool& calls) : calls_(&calls) {}

    template <class Work>
    QCoro::Task<Result> run(Key key, Work work) {
        // A copy of the map's pointer: the coroutine may resume after the owner is gone.
        const auto flights = flights_;
        if (const auto joined = flights->find(key); joined != flights->end()) {
            auto flight = joined->second;
            co_await flight.done;
            co_return copyOf(flight);
        }
        Flight flight{{}, std::make_shared<std::optional<Result>>()};
        auto body = [work = std::move(work), slot = flight.result]() mutable { *slot = work(); };
        flight.done = QtConcurrent::run(calls_, std::move(body));
        flights->emplace(key, flight);
        co_await flight.done;
        // Only this run's own entry: after clear() the key may belong to a newer run.
        if (const auto mine = flights->find(key); mine != flights->end() && mine->second.result == flight.result) {
            flights->erase(mine);
        }
        co_return copyOf(flight);
    }

    void clear() { flights_->clear(); }
    [[nodiscard]] bool isRunning(const Key& key) const { return flights_->contains(key); }

private:
    struct Flight;

    // QCoro's co_return moves from an lvalue it is given, which would empty the shared result
    // for every asker after the first: each one gets a copy made here.
    static Result copyOf(const Flight& flight) { return **flight.result; }

    // Every asker awaits `done` and then copies `result`, so none takes it from the others.
    struct Flight {
        QFuture<void> done;
        std::shared_ptr<std::optional<Result>> result;
    };

    QThreadPool* calls_;
    std::shared_ptr<std::map<Key, Flight>> flights_ = std::make_shared<std::map<Key, Flight>>();
};

}  // namespace vantorel::shell
