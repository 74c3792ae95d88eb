// Runs against the Secret Service of scripts/test-session (gnome-keyring, unlocked) and checks
// what was stored with secret-tool, an independent client of the same service.
#include "vantorel/keychain/libsecret_store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/common/uuid.hpp"

#include "vantorel/test_support/bytes.hpp"
#include "vantorel/test_support/command_output.hpp"

namespace vantorel::keychain {
namespace {

using test_support::bytes_of;

// The command's standard output; the arguments are test-made ids and labels without quotes.
std::string run(const std::string& command, std::string_view input = {}) {
    if (!input.empty()) {
        FILE* pipe = popen(command.c_str(), "w");
        if (pipe == nullptr) return {};
        std::fwrite(input.data(), 1, input.size(), pipe);
        pclose(pipe);
        return {};
    }
    return test_support::command_output(command);
}

class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run inside scripts/test-session";
    }
    void TearDown() override { (void)store_.remove(query()); }

    ItemAttributes item(std::optional<std::string> label = std::nullopt) const {
        return ItemAttributes{.service = service_, .account = "tester", .label = std::move(label)};
    }
    ItemQuery query() const { return ItemQuery{.service = service_, .account = "tester"}; }
    std::string lookup_with_secret_tool() const {
        return run("secret-tool lookup service '" + service_ + "' account tester");
    }

    LibsecretStore store_;
    const std::string service_ = "dev.vantorel.test." + common::new_uuid_v7();
};

TEST_F(LibsecretStoreTest, StoresReadsReplacesAndRemovesAnItem) {
    ASSERT_TRUE(store_.add(item("Vantorel Assistant Credential"), bytes_of("first secret")));
    EXPECT_EQ(lookup_with_secret_tool(), "first secret");
    const std::string listing = run("secret-tool search service '" + service_ + "' account tester 2>&1");
    EXPECT_NE(listing.find("label = Vantorel Assistant Credential"), std::string::npos) << listing;
    EXPECT_NE(listing.find("attribute.service = " + service_), std::string::npos) << listing;
    EXPECT_NE(listing.find("attribute.account = tester"), std::string::npos) << listing;

    const auto duplicate = store_.add(item(), bytes_of("other"));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().status, status::duplicate_item);

    ASSERT_TRUE(write_item(store_, item(), bytes_of("second secret")));
    EXPECT_EQ(lookup_with_secret_tool(), "second secret");
    EXPECT_EQ(bytes_of(*store_.read(query())), bytes_of("second secret"));

    ASSERT_TRUE(store_.remove(query()));
    EXPECT_EQ(lookup_with_secret_tool(), "");
    for (const auto& failure : {store_.read(query()).error(), store_.remove(query()).error(),
                                store_.update(query(), bytes_of("x")).error()}) {
        EXPECT_EQ(failure.status, status::item_not_found);
    }
}

TEST_F(LibsecretStoreTest, KeepsRawBytesIncludingZeros) {
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37);
    ASSERT_TRUE(store_.add(item(), key));
    EXPECT_EQ(bytes_of(*store_.read(query())), key);
}

TEST_F(LibsecretStoreTest, FindsAnItemStoredByAnotherClient) {
    run("secret-tool store --label=by-hand service '" + service_ + "' account tester", "typed by hand");
    const auto read = store_.read(query());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(bytes_of(*read), bytes_of("typed by hand"));
}

TEST_F(LibsecretStoreTest, TheLoginKeychainAndUnsetAttributeFormsDoNotExistHere) {
    ASSERT_TRUE(store_.add(item(), bytes_of("kept")));

    ItemQuery login = query();
    login.keychain = Keychain::Login;
    login.sync = SyncMatch::Any;
    ItemQuery unset = query();
    unset.sync = SyncMatch::Unset;
    for (const ItemQuery& other : {login, unset}) {
        EXPECT_EQ(store_.read(other).error().status, status::item_not_found);
        EXPECT_EQ(store_.remove(other).error().status, status::item_not_found);
    }
    ItemAttributes login_item = item();
    login_item.keychain = Keychain::Login;
    EXPECT_EQ(store_.add(login_item, bytes_of("x")).error().status, status::no_such_keychain);

    EXPECT_EQ(lookup_with_secret_tool(), "kept");
}

// Without a reachable Secret Service every call fails with the service's own explanation; run in a
// fresh process so that no connection made by the other tests is reused.
TEST(LibsecretStoreWithoutService, FailsWithNotAvailableAndAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-bus", 1);
            LibsecretStore store;
            const auto read = store.read(ItemQuery{.service = "dev.vantorel.test", .account = "tester"});
            const bool explained =
                !read && read.error().status == status::not_available && !read.error().message.empty();
            std::fprintf(stderr, "%s\n", read ? "read succeeded" : read.error().message.c_str());
            std::_Exit(explained ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantorel::keychain
