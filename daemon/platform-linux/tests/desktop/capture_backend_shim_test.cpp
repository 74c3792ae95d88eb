// The backend with the real capture helper under the test session's display: a still asked
// for by request id arrives as a staged JPEG the daemon may read, and a stop is clean.
#include "vantorel/test_support/build_paths.hpp"
#include <cmath>

#include "../backend_fixture.hpp"
#include "vantorel/common/uuid.hpp"
#include "vantorel/platform_linux/power.hpp"
#include "vantorel/platform_linux/staging_directory.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::platform_linux::testing {
namespace {

bool has_display() {
    return std::getenv("DISPLAY") != nullptr;
}

TEST_F(BackendTest, TheRealHelperDeliversARequestedStill) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const test_support::WindowProcess window(100, 100, 400, 300, 0x2060C0, "vantorel-backend-test");
    make_backend(vantorel::test_support::binary_dir() / "bin" / "VantorelCaptureShim");
    auto stream = await(backend_->start_capture());
    ASSERT_TRUE(stream) << stream.error().text();
    auto ready = next(*stream);
    ASSERT_TRUE(ready.entry && *ready.entry);
    const auto* shown = std::get_if<CaptureEvent::Ready>(&(**ready.entry).value);
    ASSERT_NE(shown, nullptr) << debug_string(**ready.entry);
    EXPECT_EQ(shown->width, 1280u);
    EXPECT_EQ(shown->height, 800u);

    const std::string request_id = common::new_uuid_v7();
    ASSERT_TRUE(await(backend_->capture_screen(request_id)));
    std::optional<CaptureEvent::Artifact> still;
    while (!still) {
        auto got = next(*stream);
        ASSERT_TRUE(got.entry && *got.entry) << "no still arrived";
        const auto* artifact = std::get_if<CaptureEvent::Artifact>(&(**got.entry).value);
        if (artifact != nullptr && artifact->kind == ArtifactKind::Screen) still = *artifact;
    }
    EXPECT_EQ(still->request_id, request_id);
    EXPECT_EQ(still->content_type, "image/jpeg");

    auto staged = StagingDirectory::open(staging());
    ASSERT_TRUE(staged) << staged.error().text();
    const auto bytes = staged->read_artifact(still->path);
    ASSERT_TRUE(bytes) << bytes.error().text();
    EXPECT_EQ(bytes->size(), still->byte_count);
    ASSERT_GE(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);

    auto stopped = await(backend_->stop_capture());
    EXPECT_TRUE(stopped) << stopped.error().text();
    const auto rest = drain(*stream);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), CaptureEvent{CaptureEvent::Stopped{}});
}

TEST(IdleProbeOnTheDisplay, ReadsTheServersIdleTime) {
    if (!has_display()) GTEST_SKIP() << "needs scripts/test-session";
    const double seconds = seconds_since_user_input(test_support::session_display());
    EXPECT_TRUE(std::isfinite(seconds));
    EXPECT_GE(seconds, 0.0);
}

}  // namespace
}  // namespace vantorel::platform_linux::testing
