// Test support for runs of the real helper: the helper process with pipes on its three
// standard streams, and top-level X11 windows owned by processes of their own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::shim::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline const fs::path helper_path = fs::path(VANTOREL_BINARY_DIR) / "bin" / "VantorelCaptureShim";

inline std::string read_all(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t count;
    while ((count = read(fd, buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), static_cast<std::size_t>(count));
    return text;
}

// One run of the helper with pipes on all three standard streams.
class Helper {
public:
    explicit Helper(const std::vector<std::string>& arguments) {
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv{const_cast<char*>(helper_path.c_str())};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(helper_path.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }

    ~Helper() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {stdin_, stdout_, stderr_}) {
            if (fd >= 0) close(fd);
        }
    }

    pid_t pid() const { return pid_; }

    void send(const std::string& text) {
        ASSERT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    void close_output() {
        close(stdout_);
        stdout_ = -1;
    }

    // The raw wait status once the process has ended.
    int wait_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return status;
    }

    void close_input() {
        close(stdin_);
        stdin_ = -1;
    }

    // The next event line, or none after 20 s or at the end of output.
    std::optional<std::string> next_line() {
        while (true) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd descriptor{stdout_, POLLIN, 0};
            if (poll(&descriptor, 1, 20000) <= 0) return std::nullopt;
            std::array<char, 4096> buffer{};
            const ssize_t count = read(stdout_, buffer.data(), buffer.size());
            if (count <= 0) return std::nullopt;
            pending_.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }

    json next_event() {
        const auto line = next_line();
        EXPECT_TRUE(line.has_value()) << "no event line";
        return line ? json::parse(*line) : json();
    }

    // Every remaining event line, the log and the exit status.
    struct Ending {
        std::vector<std::string> lines;
        std::string log;
        int status = -1;
    };
    Ending finish() {
        Ending ending;
        while (auto line = next_line()) ending.lines.push_back(*line);
        ending.log = read_all(stderr_);
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return ending;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string pending_;
};

// A top-level window owned by a process of its own, so that the window manager and the
// helper see it as one application. It lives until the object is destroyed.
class ColouredWindow {
public:
    ColouredWindow(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t colour,
                   const std::string& wm_class) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            show(x, y, width, height, colour, wm_class);
            (void)!write(ready[1], "r", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped, framed and focused
    }
    ~ColouredWindow() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    static void show(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t colour,
                     const std::string& wm_class) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {colour};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        const std::string both = wm_class + '\0' + wm_class + '\0';
        xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(both.size()), both.data());
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_position(&hints, 1, x, y);
        xcb_icccm_size_hints_set_size(&hints, 1, width, height);
        xcb_icccm_set_wm_normal_hints(connection, window, &hints);
        xcb_ewmh_connection_t ewmh{};
        xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
        xcb_ewmh_set_wm_pid(&ewmh, window, static_cast<std::uint32_t>(getpid()));
        xcb_ewmh_set_wm_name(&ewmh, window, static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
        xcb_map_window(connection, window);
        xcb_flush(connection);
        // Wait until the window manager has taken it in.
        for (int i = 0; i < 100; ++i) {
            auto* reply =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
            const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(reply);
            if (viewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    pid_t pid_ = -1;
};

}  // namespace vantorel::shim::testing
