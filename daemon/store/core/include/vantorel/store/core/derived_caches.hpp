// What is derived from stored moments and cached outside the vault's tables.
// Threading: invalidate() may be called from any thread that deletes moments.
#pragma once

namespace vantorel::store {

// Told before moments leave the vault (deletion, retention, history clearing), so that what is
// derived from them and cached elsewhere is dropped. Must not call back into the vault.
class DerivedCaches {
public:
    virtual ~DerivedCaches() = default;
    virtual void invalidate() noexcept = 0;
};

}  // namespace vantorel::store
