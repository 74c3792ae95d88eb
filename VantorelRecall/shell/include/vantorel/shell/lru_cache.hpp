// A least-recently-used cache with a count limit and a total cost limit (either 0 for none), the
// application's evicting memory cache: application icons, fetched artifact bytes, thumbnails and
// decoded stills. Inserting evicts the least recently used entries until both limits hold; an
// entry whose own cost is over the cost limit is not kept at all. `find` makes an entry the most
// recent.
// Every value that leaves the cache (evicted, replaced, removed, cleared, or with the cache)
// passes through the release hook first; caches of vault bytes give one that overwrites the
// buffer with zeros (zeroBytes below), so nothing readable stays behind in freed memory.
// Threading: not synchronised; the owner keeps it on one thread or behind its own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

#include <string.h>

namespace vantorel::shell {

struct CacheLimits {
    std::size_t count = 0;
    std::size_t cost = 0;
};

// Release hook for byte buffers (QByteArray, std::vector<std::uint8_t>, std::string): the bytes
// are overwritten in place, where the cache's copy lives. A QByteArray shared with a caller is
// detached by data() first, so the caller's copy stays intact.
template <class Bytes>
void zeroBytes(Bytes& bytes) {
    if (bytes.size() > 0) {
        explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
}

template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
public:
    using ReleaseHook = std::function<void(Value&)>;

    explicit LruCache(CacheLimits limits, ReleaseHook onRelease = {})
        : limits_(limits), onRelease_(std::move(onRelease)) {}
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;
    ~LruCache() { clear(); }

    void insert(const Key& key, Value value, std::size_t cost = 0) {
        remove(key);
        if (limits_.cost != 0 && cost > limits_.cost) {
            if (onRelease_) {
                onRelease_(value);
            }
            return;
        }
        entries_.push_front(Entry{key, std::move(value), cost});
        index_.emplace(key, entries_.begin());
        totalCost_ += cost;
        evictToLimits();
    }

    // The value, now the most recent; nullptr when absent. Valid until the next change.
    [[nodiscard]] Value* find(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return nullptr;
        }
        entries_.splice(entries_.begin(), entries_, found->second);
        return &found->second->value;
    }

    [[nodiscard]] bool contains(const Key& key) const { return index_.contains(key); }

    bool remove(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return false;
        }
        release(found->second);
        index_.erase(found);
        return true;
    }

    void clear() {
        while (!entries_.empty()) {
            remove(Key(entries_.back().key));
        }
    }

    void setLimits(CacheLimits limits) {
        limits_ = limits;
        evictToLimits();
    }

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] std::size_t totalCost() const noexcept { return totalCost_; }
    [[nodiscard]] CacheLimits limits() const noexcept { return limits_; }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost;
    };
    using Iterator = typename std::list<Entry>::iterator;

    void release(Iterator entry) {
        totalCost_ -= entry->cost;
        if (onRelease_) {
            onRelease_(entry->value);
        }
        entries_.erase(entry);
    }

    void evictToLimits() {
        while (!entries_.empty() && ((limits_.count != 0 && entries_.size() > limits_.count) ||
                                     (limits_.cost != 0 && totalCost_ > limits_.cost))) {
            remove(Key(entries_.back().key));
        }
    }

    CacheLimits limits_;
    ReleaseHook onRelease_;
    // Most recent first.
    std::list<Entry> entries_;
    std::unordered_map<Key, Iterator, Hash> index_;
    std::size_t totalCost_ = 0;
};

}  // namespace vantorel::shell
