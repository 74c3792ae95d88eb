// A least-recently-used map bounded by an entry count and a total cost. Owner's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

#include <QHash>
#include <QString>

namespace vantorel::timeline {

template <typename Value>
class CostLru {
public:
    CostLru(std::size_t countLimit, std::int64_t costLimit) : countLimit_(countLimit), costLimit_(costLimit) {}

    Value* find(const QString& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->value;
    }
    [[nodiscard]] bool contains(const QString& key) const { return index_.contains(key); }

    void insert(const QString& key, Value value, std::int64_t cost) {
        remove(key);
        order_.push_front({key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        totalCost_ += cost;
        while (!order_.empty() && (order_.size() > countLimit_ || totalCost_ > costLimit_)) removeEntry(std::prev(order_.end()));
    }
    void remove(const QString& key) {
        const auto found = index_.find(key);
        if (found != index_.end()) removeEntry(found->second);
    }
    // Calls visit on every value, then forgets them all.
    void clear(const std::function<void(Value&)>& visit = {}) {
        if (visit) {
            for (Entry& entry : order_) visit(entry.value);
        }
        order_.clear();
        index_.clear();
        totalCost_ = 0;
    }
    [[nodiscard]] std::size_t count() const { return order_.size(); }
    [[nodiscard]] std::int64_t totalCost() const { return totalCost_; }

private:
    struct Entry {
        QString key;
        Value value;
        std::int64_t cost;
    };
    void removeEntry(typename std::list<Entry>::iterator entry) {
        totalCost_ -= entry->cost;
        index_.erase(entry->key);
        order_.erase(entry);
    }

    std::size_t countLimit_;
    std::int64_t costLimit_;
    std::int64_t totalCost_ = 0;
    std::list<Entry> order_;
    std::unordered_map<QString, typename std::list<Entry>::iterator> index_;
};

}  // namespace vantorel::timeline
