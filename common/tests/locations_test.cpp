#include "vantorel/common/locations.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "vantorel/test_support/scoped_environment.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

namespace fs = std::filesystem;
using Folder = std::optional<fs::path>;
using Variables = Environment::Variables;

TEST(Environment, KeepsEachVariableAsSetAndTakesOnlyAbsolutePathsAsPaths) {
    const Environment environment({{"EMPTY", ""}, {"RELATIVE", "a/b"}, {"ABSOLUTE", "/a/b"}});
    EXPECT_EQ(environment.value("EMPTY"), "");
    EXPECT_EQ(environment.value("UNSET"), std::nullopt);
    EXPECT_EQ(environment.absolute_path("EMPTY"), std::nullopt);
    EXPECT_EQ(environment.absolute_path("RELATIVE"), std::nullopt);
    EXPECT_EQ(environment.absolute_path("ABSOLUTE"), fs::path("/a/b"));
    EXPECT_EQ(environment.account_home(), std::nullopt);
}

TEST(Environment, OfThisProcessReadsTheVariablesAsTheyStandThen) {
    const test_support::ScopedEnvironment set{{"VANTOREL_LOCATIONS_PROBE", "=odd value="}};
    const auto environment = Environment::of_this_process();
    ::unsetenv("VANTOREL_LOCATIONS_PROBE");
    EXPECT_EQ(environment.value("VANTOREL_LOCATIONS_PROBE"), "=odd value=");
    ASSERT_TRUE(environment.account_home().has_value());
}

TEST(Locations, TheHomeAndEachXdgFolderFollowOneRule) {
    struct Case {
        const char* name;
        Environment environment;
        Folder home;
        Folder data;
        Folder config;
        Folder state;
        Folder cache;
    };
    const Case cases[] = {
        {"home only", Environment(Variables{{"HOME", "/h"}}), "/h", "/h/.local/share", "/h/.config", "/h/.local/state",
         "/h/.cache"},
        {"absolute variables win",
         Environment({{"HOME", "/h"},
                      {"XDG_DATA_HOME", "/d"},
                      {"XDG_CONFIG_HOME", "/c"},
                      {"XDG_STATE_HOME", "/s"},
                      {"XDG_CACHE_HOME", "/k"}}),
         "/h", "/d", "/c", "/s", "/k"},
        {"relative or empty variables count as unset",
         Environment({{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", ""}}), "/h", "/h/.local/share",
         "/h/.config", "/h/.local/state", "/h/.cache"},
        {"the password database's home without HOME",
         Environment(Variables{{"HOME", "relative"}}, fs::path("/account")), "/account", "/account/.local/share",
         "/account/.config", "/account/.local/state", "/account/.cache"},
        {"a relative home in the password database is none",
         Environment(Variables{{"XDG_STATE_HOME", "/s"}}, fs::path("")), std::nullopt, std::nullopt, std::nullopt, "/s",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto locations = Locations::of(c.environment);
        EXPECT_EQ(locations.home, c.home) << c.name;
        EXPECT_EQ(locations.data_home, c.data) << c.name;
        EXPECT_EQ(locations.config_home, c.config) << c.name;
        EXPECT_EQ(locations.state_home, c.state) << c.name;
        EXPECT_EQ(locations.cache_home, c.cache) << c.name;
    }
}

TEST(Locations, ThisSystemsFoldersLieInTheUsersFolders) {
    const auto locations =
        Locations::of(Environment({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}));
    EXPECT_EQ(locations.data_folder(), fs::path("/d/Vantorel"));
    EXPECT_EQ(locations.installed_socket(), fs::path("/d/Vantorel/vantorel.sock"));
    EXPECT_EQ(locations.config_folder(), fs::path("/h/.config/Vantorel"));
    EXPECT_EQ(locations.log_folder(), fs::path("/h/.local/state/Vantorel"));
    EXPECT_EQ(locations.development_socket_folder(), fs::path("/h/.cache/Vantorel/DevSockets"));
    EXPECT_EQ(locations.runtime_folder, fs::path("/run/user/7"));

    const auto homeless = Locations::of(Environment(Variables{{"XDG_RUNTIME_DIR", "run"}}));
    EXPECT_EQ(homeless.data_folder(), std::nullopt);
    EXPECT_EQ(homeless.installed_socket(), std::nullopt);
    EXPECT_EQ(homeless.log_folder(), std::nullopt);
    EXPECT_EQ(homeless.runtime_folder, std::nullopt);
}

TEST(Locations, SystemDataFoldersAreTheAbsoluteEntriesElseTheStandardTwo) {
    const std::vector<fs::path> standard{"/usr/local/share", "/usr/share"};
    EXPECT_EQ(Locations::of(Environment()).system_data_folders, standard);
    EXPECT_EQ(Locations::of(Environment(Variables{{"XDG_DATA_DIRS", "relative::"}})).system_data_folders, standard);
    const auto listed = Locations::of(Environment(Variables{{"XDG_DATA_DIRS", "/a::relative:/b"}}));
    EXPECT_EQ(listed.system_data_folders, (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(listed.data_search_folders(), (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(Locations::of(Environment(Variables{{"HOME", "/h"}})).data_search_folders(),
              (std::vector<fs::path>{"/h/.local/share", "/usr/local/share", "/usr/share"}));
}

// The FNV-1a 64-bit hash's published values, in 16 digits with the leading zeros kept.
TEST(Locations, ADevelopmentSocketIsNamedByTheHashOfItsCheckout) {
    EXPECT_EQ(development_socket_name(""), "cbf29ce484222325.sock");
    EXPECT_EQ(development_socket_name("a"), "af63dc4c8601ec8c.sock");
    EXPECT_EQ(development_socket_name("foobar"), "85944171f73967e8.sock");
    EXPECT_EQ(development_socket_name("checkout-1200"), "0bb89ab61606ffd7.sock");
}

// The daemon of a build tree and the application each name the socket from the checkout they
// run from, so every way of reaching one checkout names one socket, and two checkouts never share one.
TEST(Locations, ACheckoutHasOneDevelopmentSocketHoweverItIsReached) {
    const test_support::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path checkout = root / "checkout";
    // Folder names are bytes: these two are not UTF-8, and differ.
    const fs::path invalid = root / "checkout\xff";
    const fs::path twin = root / "checkout\xfe";
    for (const auto& folder : {checkout / "sub", invalid, twin}) fs::create_directories(folder);
    fs::create_directory_symlink(checkout, root / "link");
    const auto locations = Locations::of(Environment(Variables{{"XDG_CACHE_HOME", "/c"}}));
    const auto socket_of = [](std::string_view named) {
        return fs::path("/c/Vantorel/DevSockets") / development_socket_name(named);
    };

    const fs::path reached[] = {checkout,       root / "link",           checkout / "sub" / "..",
                                checkout / ".", checkout.native() + "/", root / "missing" / ".." / "checkout"};
    for (const auto& same : reached)
        EXPECT_EQ(locations.development_socket(same), socket_of(checkout.native())) << same;
    EXPECT_EQ(locations.development_socket(invalid), socket_of(invalid.native()));
    const std::set<std::optional<fs::path>> sockets{
        locations.development_socket(checkout), locations.development_socket(checkout / "sub"),
        locations.development_socket(invalid), locations.development_socket(twin)};
    EXPECT_EQ(sockets.size(), 4U);
    // A root that cannot be resolved is named as written, normalised.
    EXPECT_EQ(locations.development_socket("/nonexistent/./checkout/"), socket_of("/nonexistent/checkout"));
    EXPECT_EQ(Locations::of(Environment()).development_socket(checkout), std::nullopt);
}

}  // namespace
}  // namespace vantorel::common
