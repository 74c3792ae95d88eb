// What is derived from stored moments and cached outside the vault's tables.
// Threading: invalidate() and moment_written() may be called from any thread that writes moments.
#pragma once

#include <cstdint>

namespace vantorel::store {

// Told before moments leave the vault (deletion, retention, history clearing), so that what is
// derived from them and cached elsewhere is dropped. Must not call back into the vault.
class DerivedCaches {
public:
    virtual ~DerivedCaches() = default;
    virtual void invalidate() noexcept = 0;
    // Told after a moment captured at `captured_at_ms` was stored, or its application or place
    // changed. Must not call back into the vault.
    virtual void moment_written(std::int64_t captured_at_ms) noexcept { (void)captured_at_ms; }
};

}  // namespace vantorel::store
