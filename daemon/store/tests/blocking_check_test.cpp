// In builds that check, a runtime thread that reaches the database, the artifact lock or the
// keyring aborts with a message naming the call, and a broken lock order aborts too; threads
// that were never marked work as before.
#include "vantorel/store/core/blocking_check.hpp"

#include <gtest/gtest.h>

#include "vantorel/keychain/in_memory_secret_store.hpp"
#include "vantorel/store/core/vault_core.hpp"
#include "vantorel/test_support/vault_fixture.hpp"

namespace vantorel::store {
namespace {

using test_support::VaultTest;

class BlockingCheckTest : public VaultTest {
protected:
    void SetUp() override {
        if (!blocking_calls_checked()) GTEST_SKIP() << "this build does not check blocking calls";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        open_vault();
    }
};

TEST_F(BlockingCheckTest, EveryBlockingEntryAbortsOnARuntimeThread) {
    Vault& vault = *vault_;
    keychain::InMemorySecretStore keyring;
    EXPECT_DEATH(
        {
            mark_runtime_thread();
            (void)vault.moments().sessions();
        },
        "blocking vault call on a runtime thread: vault reader");
    EXPECT_DEATH(
        {
            mark_runtime_thread();
            (void)vault.moments().create_session(1);
        },
        "blocking vault call on a runtime thread: vault writer");
    EXPECT_DEATH(
        {
            mark_runtime_thread();
            (void)vault.artifacts().lock();
        },
        "blocking vault call on a runtime thread: artifact lock");
    EXPECT_DEATH(
        {
            mark_runtime_thread();
            (void)store_secret(keyring, kLlmApiKeyAccount, "sk");
        },
        "blocking vault call on a runtime thread: keyring: store a secret");

    EXPECT_FALSE(on_runtime_thread());
    EXPECT_TRUE(vault.moments().create_session(1));
    EXPECT_TRUE(store_secret(keyring, kLlmApiKeyAccount, "sk"));
}

TEST_F(BlockingCheckTest, TheWriterInsideArtifactWorkMustComeFromTheArtifactLock) {
    Vault& vault = *vault_;
    EXPECT_DEATH(
        {
            auto files = vault.artifacts().lock();
            (void)vault.moments().create_session(1);
        },
        "vault lock order broken: the writer was asked for without the artifact lock");
    // Taken in order, both are fine.
    auto files = vault.artifacts().lock();
    auto staged = vault.artifacts().stage(files, "text/plain", {});
    EXPECT_TRUE(staged);
}

}  // namespace
}  // namespace vantorel::store
