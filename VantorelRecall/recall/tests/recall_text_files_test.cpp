// The files Open hands to the desktop: private folder and modes, a new name every time, nothing
// planted or linked is followed, and everything goes on removal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "vantorel/recall/recall_text_files.hpp"
#include "vantorel/test_support/temp_dir.hpp"

namespace vantorel::recall {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RecallTextFilesTest, EachOpenGetsANewPrivateFileThatRemovalTakesAway) {
    test_support::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
    RecallTextFiles files(runtime.path());

    const auto first = files.write("screen text", "vantorel-ocr.txt");
    const auto second = files.write("other text", "vantorel-ocr.txt");
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_NE(*first, *second) << "a second Open never overwrites a file the first one handed out";
    EXPECT_EQ(first->parent_path(), files.directory());
    EXPECT_TRUE(first->filename().string().starts_with("vantorel-ocr-"));
    EXPECT_EQ(first->extension(), ".txt");
    EXPECT_EQ(contents(*first), "screen text");
    EXPECT_EQ(modeOf(*first), 0600);
    EXPECT_EQ(modeOf(files.directory()), 0700);

    // A link planted in the folder goes with the files; what it points to stays.
    const fs::path outside = runtime.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, files.directory() / "planted.txt");
    ASSERT_TRUE(files.removeAll());
    EXPECT_TRUE(fs::is_empty(files.directory()));
    EXPECT_EQ(contents(outside), "keep");
    EXPECT_TRUE(RecallTextFiles(runtime.path() / "never-made").removeAll()) << "nothing to remove is no failure";
}

TEST(RecallTextFilesTest, OnlyAPrivateRuntimeDirectoryOfTheUserTakesTheFiles) {
    test_support::TempDir root;
    EXPECT_FALSE(RecallTextFiles("").write("text", "vantorel-ocr.txt")) << "no XDG_RUNTIME_DIR";
    EXPECT_FALSE(RecallTextFiles("relative").write("text", "vantorel-ocr.txt"));

    const fs::path real = root.path() / "real";
    fs::create_directory(real);
    fs::create_directory_symlink(real, root.path() / "link");
    EXPECT_FALSE(RecallTextFiles(root.path() / "link").write("text", "vantorel-ocr.txt"))
        << "a linked runtime directory is refused";
    EXPECT_FALSE(fs::exists(real / "vantorel"));

    // The folder itself must not be a link either.
    fs::permissions(real, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(real / "vantorel");
    fs::create_directory_symlink(root.path(), real / "vantorel" / "recall-text");
    EXPECT_FALSE(RecallTextFiles(real).write("text", "vantorel-ocr.txt"));
    EXPECT_FALSE(RecallTextFiles(real).removeAll());
}

}  // namespace
}  // namespace vantorel::recall
