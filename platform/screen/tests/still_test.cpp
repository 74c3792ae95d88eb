#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/xcb_icccm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "vantorel/screen/display.hpp"
#include "vantorel/screen/jpeg.hpp"
#include "vantorel/screen/still.hpp"
#include "vantorel/screen/window_list.hpp"
#include "vantorel/test_support/eventually.hpp"
#include "vantorel/test_support/x11_window.hpp"

namespace vantorel::screen {
namespace {

TEST(VisibleRectanglesTest, SubtractsWhatLiesInFront) {
    struct Case {
        const char* what;
        std::vector<WindowInfo> front_to_back;
        std::vector<Rect> expected;
    };
    auto window = [](xcb_window_t id, Rect bounds) {
        WindowInfo info;
        info.id = id;
        info.bounds = bounds;
        return info;
    };
    const std::vector<Case> cases = {
        {"alone", {window(1, {10, 10, 100, 50})}, {{10, 10, 100, 50}}},
        {"fully covered", {window(2, {0, 0, 200, 200}), window(1, {10, 10, 100, 50})}, {}},
        {"covered in the middle",
         {window(2, {40, 20, 20, 20}), window(1, {10, 10, 100, 50})},
         {{10, 10, 100, 10}, {10, 40, 100, 20}, {10, 20, 30, 20}, {60, 20, 50, 20}}},
        {"behind it, nothing cut", {window(1, {10, 10, 100, 50}), window(2, {0, 0, 200, 200})}, {{10, 10, 100, 50}}},
        {"two selected overlap, no double count",
         {window(1, {0, 0, 50, 50}), window(1, {25, 0, 50, 50})},
         {{0, 0, 50, 50}, {50, 0, 25, 50}}},
    };
    for (const Case& c : cases) {
        const auto visible = visible_rectangles(c.front_to_back, [](const WindowInfo& w) { return w.id == 1; });
        EXPECT_EQ(visible, c.expected) << c.what;
    }
}

TEST(StillImageTest, MaskClipsToTheImage) {
    StillImage image{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0xFF)};
    const std::vector<Rect> masked{{-1, -1, 2, 2}, {3, 1, 10, 10}};
    image.mask(masked);
    const auto pixel = [&](int x, int y) { return image.bgrx[(y * 4 + x) * 4]; };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(1, 0), 0xFF);
    EXPECT_EQ(pixel(3, 1), 0);
    EXPECT_EQ(pixel(2, 1), 0xFF);
}

TEST(JpegTest, EncodesAtEveryQuality) {
    StillImage image{64, 32, std::vector<std::uint8_t>(64 * 32 * 4)};
    for (std::size_t i = 0; i < image.bgrx.size(); i += 4) image.bgrx[i + 2] = 0xFF;  // red
    for (const double quality : {0.0, 0.5, 1.0}) {
        const auto jpeg = encode_jpeg(image, quality);
        ASSERT_TRUE(jpeg.has_value()) << quality;
        tjhandle decoder = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colourspace = 0;
        ASSERT_EQ(tjDecompressHeader3(decoder, jpeg->data(), jpeg->size(), &width, &height, &subsampling, &colourspace),
                  0);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        ASSERT_EQ(tjDecompress2(decoder, jpeg->data(), jpeg->size(), rgb.data(), width, 0, height, TJPF_RGB, 0), 0);
        tjDestroy(decoder);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        EXPECT_GT(rgb[0], 200) << quality;
        EXPECT_LT(rgb[1], 60) << quality;
    }
    EXPECT_FALSE(encode_jpeg(StillImage{2, 2, {}}, 0.5).has_value());
}

// Tests against the session's Xvfb (1280x800, openbox).
class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs scripts/test-session";
        auto opened = DisplayConnection::open(test_support::session_display());
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        display_.emplace(std::move(*opened));
    }

    void TearDown() override {
        if (!display_) return;
        for (const xcb_window_t window : windows_) xcb_destroy_window(display_->connection(), window);
        xcb_flush(display_->connection());
    }

    xcb_window_t make_window(Rect bounds, std::uint32_t colour, bool managed, const char* wm_class) {
        xcb_connection_t* connection = display_->connection();
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {colour, managed ? 0u : 1u};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, display_->root(),
                          static_cast<std::int16_t>(bounds.x), static_cast<std::int16_t>(bounds.y),
                          static_cast<std::uint16_t>(bounds.width), static_cast<std::uint16_t>(bounds.height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, display_->screen()->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (wm_class != nullptr) {
            std::string both = std::string(wm_class) + '\0' + wm_class + '\0';
            xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(both.size()), both.data());
            xcb_ewmh_set_wm_pid(display_->ewmh(), window, static_cast<std::uint32_t>(getpid()));
        }
        xcb_map_window(connection, window);
        xcb_flush(connection);
        windows_.push_back(window);
        return window;
    }

    std::optional<WindowInfo> wait_for_listed(xcb_window_t window) {
        std::optional<WindowInfo> listed;
        test_support::eventually([&] {
            auto windows = list_on_screen_windows(*display_);
            if (!windows) return false;
            for (const WindowInfo& info : *windows) {
                if (info.id == window) listed = info;
            }
            return listed.has_value();
        });
        return listed;
    }

    std::optional<DisplayConnection> display_;
    std::vector<xcb_window_t> windows_;
};

TEST_F(X11Test, FirstDisplayIsTheXvfbScreen) {
    const auto displays = list_displays(*display_);
    ASSERT_TRUE(displays.has_value()) << displays.error().message;
    ASSERT_FALSE(displays->empty());
    EXPECT_EQ(displays->front().bounds, (Rect{0, 0, 1280, 800}));
    EXPECT_NE(displays->front().id, 0u);
}

TEST_F(X11Test, StillShowsWhatIsOnScreen) {
    const xcb_window_t square = make_window({100, 120, 80, 60}, 0x00FF00, /*managed=*/false, nullptr);  // green
    // Not managed, so the server shows it as soon as it has processed the map request.
    ASSERT_TRUE(test_support::eventually([&] { return test_support::is_viewable(display_->connection(), square); }));
    StillCamera camera(*display_);
    const Rect area{50, 100, 200, 100};
    const auto still = camera.capture(area, PointerInStill::Hidden);
    ASSERT_TRUE(still.has_value()) << still.error().message;
    ASSERT_EQ(still->width, 200);
    ASSERT_EQ(still->height, 100);
    ASSERT_EQ(still->bgrx.size(), 200u * 100u * 4u);
    const auto at = [](const StillImage& image, int x, int y) {
        return &image.bgrx[(static_cast<std::size_t>(y) * image.width + x) * 4];
    };
    // Area coordinates: the square spans x 50..129, y 20..79.
    EXPECT_EQ(at(*still, 60, 30)[1], 0xFF);
    EXPECT_EQ(at(*still, 60, 30)[0], 0x00);
    EXPECT_EQ(at(*still, 60, 30)[2], 0x00);
    EXPECT_NE(at(*still, 10, 10)[1], 0xFF);
    EXPECT_FALSE(camera.capture({0, 0, 0, 10}, PointerInStill::Hidden).has_value());

    // The camera keeps its memory from one still to the next: each still shows the screen as it
    // is then, at the same size or another.
    const std::uint32_t blue = 0x0000FF;
    xcb_change_window_attributes(display_->connection(), square, XCB_CW_BACK_PIXEL, &blue);
    xcb_clear_area(display_->connection(), 0, square, 0, 0, 0, 0);
    test_support::sync_with_server(display_->connection());
    const auto later = camera.capture(area, PointerInStill::Hidden);
    ASSERT_TRUE(later.has_value()) << later.error().message;
    EXPECT_EQ(at(*later, 60, 30)[0], 0xFF);
    EXPECT_EQ(at(*later, 60, 30)[1], 0x00);
    const auto smaller = camera.capture({100, 120, 40, 30}, PointerInStill::Hidden);
    ASSERT_TRUE(smaller.has_value()) << smaller.error().message;
    ASSERT_EQ(smaller->bgrx.size(), 40u * 30u * 4u);
    EXPECT_EQ(at(*smaller, 39, 29)[0], 0xFF);
}

TEST_F(X11Test, PointerIsDrawnWhenAskedFor) {
    const xcb_window_t grey = make_window({600, 400, 100, 100}, 0x808080, /*managed=*/false, nullptr);
    xcb_warp_pointer(display_->connection(), XCB_WINDOW_NONE, display_->root(), 0, 0, 0, 0, 650, 450);
    test_support::sync_with_server(display_->connection());
    ASSERT_TRUE(test_support::is_viewable(display_->connection(), grey));
    const Rect area{600, 400, 100, 100};
    StillCamera camera(*display_);
    const auto hidden = camera.capture(area, PointerInStill::Hidden);
    const auto shown = camera.capture(area, PointerInStill::Shown);
    ASSERT_TRUE(hidden.has_value() && shown.has_value());
    for (std::size_t i = 0; i < hidden->bgrx.size(); i += 4)
        ASSERT_EQ(hidden->bgrx[i], 0x80) << "uniform without pointer";
    EXPECT_NE(hidden->bgrx, shown->bgrx);
}

TEST_F(X11Test, WindowListHasManagedWindowsFrontToBack) {
    const xcb_window_t back = make_window({200, 200, 300, 200}, 0x0000FF, /*managed=*/true, "dev.vantorel.app");
    ASSERT_TRUE(wait_for_listed(back).has_value());
    const xcb_window_t front = make_window({250, 250, 300, 200}, 0xFF0000, /*managed=*/true, "other");
    ASSERT_TRUE(wait_for_listed(front).has_value());
    const auto windows = list_on_screen_windows(*display_);
    ASSERT_TRUE(windows.has_value());
    std::size_t back_index = 0, front_index = 0;
    for (std::size_t i = 0; i < windows->size(); ++i) {
        if ((*windows)[i].id == back) back_index = i;
        if ((*windows)[i].id == front) front_index = i;
    }
    EXPECT_LT(front_index, back_index);
    const WindowInfo& listed = (*windows)[back_index];
    EXPECT_EQ(listed.layer, 0);
    EXPECT_EQ(listed.owner_pid, getpid());
    EXPECT_EQ(listed.wm_class_class, "dev.vantorel.app");
    // The frame is included: at least the client's size.
    EXPECT_GE(listed.bounds.width, 300);
    EXPECT_GE(listed.bounds.height, 200);
}

}  // namespace
}  // namespace vantorel::screen
