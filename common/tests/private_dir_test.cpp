#include "vantorel/common/private_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "vantorel/test_support/files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::common {
namespace {

namespace fs = std::filesystem;
using test_support::mode_of;
using test_support::ScopedUmask;
using vantorel::test_support::TempDir;

class PrivateDirectory : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(PrivateDirectory, CreatesMissingDirectoriesOwnerOnly) {
    const fs::path nested = dir.path() / "a" / "b" / "c";
    ASSERT_TRUE(ensure_private_directory(nested));
    for (const fs::path& created : {dir.path() / "a", dir.path() / "a" / "b", nested}) {
        EXPECT_TRUE(fs::is_directory(created));
        EXPECT_EQ(mode_of(created), 0700u) << created;
    }
    // A second call finds everything in place; a trailing separator names the same directory.
    EXPECT_TRUE(ensure_private_directory(nested));
    EXPECT_TRUE(check_private_directory(nested / ""));
}

TEST_F(PrivateDirectory, WhatIsCreatedIsOwnerOnlyWhateverTheMaskAndWhatExistedIsLeftAlone) {
    const fs::path existing = dir.path() / "existing";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {
        ScopedUmask scoped(mask);
        const fs::path ensured = dir.path() / fmt::format("ensured-{:o}", mask) / "leaf";
        ASSERT_TRUE(ensure_private_directory(ensured)) << mask;
        const fs::path created = existing / fmt::format("created-{:o}", mask) / "leaf";
        ASSERT_TRUE(create_private_directories(created)) << mask;
        for (const fs::path& made : {ensured.parent_path(), ensured, created.parent_path(), created}) {
            EXPECT_EQ(mode_of(made), 0700u) << made;
        }
    }
    EXPECT_EQ(mode_of(existing), 0755u);
}

TEST_F(PrivateDirectory, TightensGroupAndOtherBits) {
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    ASSERT_TRUE(check_private_directory(shared));
    EXPECT_EQ(mode_of(shared), 0700u);

    ::chmod(shared.c_str(), 0777);
    ASSERT_TRUE(ensure_private_directory(shared));
    EXPECT_EQ(mode_of(shared), 0700u);
}

TEST_F(PrivateDirectory, RefusesWhatIsNotAPlainOwnDirectory) {
    const fs::path real = dir.path() / "real";
    fs::create_directory(real);
    ::chmod(real.c_str(), 0755);
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(real, link);
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "x";

    const struct {
        fs::path path;
        std::errc code;
    } cases[] = {
        {link, std::errc::too_many_symbolic_link_levels},
        {link / "", std::errc::too_many_symbolic_link_levels},
        {file, std::errc::not_a_directory},
        {fs::path(), std::errc::invalid_argument},
    };
    for (const auto& c : cases) {
        for (const auto& result : {ensure_private_directory(c.path), check_private_directory(c.path)}) {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().code, c.code) << c.path << ": " << result.error().text();
        }
    }
    // Refusing the link must not have touched the directory behind it.
    EXPECT_EQ(mode_of(real), 0755u);
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PrivateDirectory, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand a directory to another user";
    }
    const fs::path foreign = dir.path() / "foreign";
    fs::create_directory(foreign);
    ::chmod(foreign.c_str(), 0755);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    for (const auto& result : {ensure_private_directory(foreign), check_private_directory(foreign)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, std::errc::operation_not_permitted);
        EXPECT_NE(result.error().text().find("owned by another user"), std::string::npos);
    }
    EXPECT_EQ(mode_of(foreign), 0755u);
}

TEST_F(PrivateDirectory, CheckingCreatesNothing) {
    const fs::path missing = dir.path() / "missing";
    const auto checked = check_private_directory(missing);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(PrivateDirectory, ReportsWhyCreationFailed) {
    const fs::path file = dir.path() / "file";
    std::ofstream(file) << "x";
    const auto created = ensure_private_directory(file / "child");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, std::errc::not_a_directory);
    EXPECT_NE(created.error().text().find((file / "child").string()), std::string::npos) << created.error().text();
}

TEST_F(PrivateDirectory, TheRuntimeDirectoryIsTakenOnlyAsAnOwnerOnlyDirectoryAndNeverChanged) {
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    EXPECT_TRUE(check_runtime_directory(runtime));
    EXPECT_TRUE(check_runtime_directory(runtime / ""));

    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(runtime, link);
    std::ofstream(dir.path() / "file") << "x";
    struct Case {
        fs::path path;
        std::errc code;
        std::string text;
    };
    for (const Case& c :
         {Case{"", std::errc::no_such_file_or_directory, "no private runtime directory (XDG_RUNTIME_DIR): "},
          Case{"relative", std::errc::no_such_file_or_directory,
               "no private runtime directory (XDG_RUNTIME_DIR): relative"},
          Case{link, std::errc::too_many_symbolic_link_levels, ""},
          Case{dir.path() / "file", std::errc::not_a_directory, ""},
          Case{dir.path() / "missing", std::errc::no_such_file_or_directory, ""}}) {
        const auto checked = check_runtime_directory(c.path);
        ASSERT_FALSE(checked) << c.path;
        EXPECT_EQ(checked.error().code, c.code) << c.path;
        if (!c.text.empty()) {
            EXPECT_EQ(checked.error().text(), c.text);
        }
    }

    ::chmod(runtime.c_str(), 0750);
    const auto open = check_runtime_directory(runtime);
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().code, std::errc::operation_not_permitted);
    EXPECT_EQ(mode_of(runtime), 0750u) << "the session's directory is left as it is";
}

}  // namespace
}  // namespace vantorel::common
