// The chat over a conversation of a year of use: the time the chat model takes to open a
// conversation of 300 long turns (each with the stored log of four long searches) to the rows
// its transcript shows, and what one presentation of a streaming reply costs in that
// conversation (the rows the views read again at each presented piece), and the longest the
// interface thread is held while the conversation opens (a timer asked to fire every
// millisecond notes the longest gap between its firings), each against the same for a
// conversation of one such turn, in the same run; and this process's resident memory after
// opening 20 long conversations one after another, against after opening the first. The daemon is an in-process one
// that speaks the real wire. It prints its figures and ratios itself.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vantorel/chat/vantorel_chat_model.hpp"
#include "vantorel/recall_client/unix_socket_daemon_client.hpp"
#include "vantorel/test_support/fake_daemon.hpp"
#include "vantorel/test_support/long_chat_turns.hpp"

namespace {

using namespace vantorel;
using nlohmann::json;
using recall_client::testing::FakeDaemon;
using recall_client::testing::success_line;
using recall_client::testing::wait_for_hangup;
using recall_client::testing::write_bytes;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kPresentations = 30;

json history(int turns) {
    const std::string toolLog = test_support::long_chat_tool_log();
    json messages = json::array();
    for (int turn = 0; turn < turns; ++turn) {
        const std::int64_t at = 1'000 + 10 * turn;
        messages.push_back({{"id", "u" + std::to_string(turn)},
                            {"conversation_id", "c1"},
                            {"role", "user"},
                            {"content", "Question " + std::to_string(turn)},
                            {"created_at_ms", at}});
        messages.push_back({{"id", "a" + std::to_string(turn)},
                            {"conversation_id", "c1"},
                            {"role", "assistant"},
                            {"content", test_support::long_chat_answer(turn)},
                            {"tool_log", toolLog},
                            {"status", "complete"},
                            {"created_at_ms", at + 2}});
    }
    return {{"conversation", {{"id", "c1"}, {"title", "A year of invoices"}}}, {"messages", messages}};
}

double milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

qsizetype shownRows(const chat::VantorelChatModel& model) {
    return model.property("bubbles").toList().size();
}

// This process's resident memory in MB.
double residentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

struct Figures {
    double openMs = 0;
    double heldMs = 0;
    double presentationMs = 0;
};

// The longest gap between the firings of a timer asked to fire every millisecond, while it runs.
class StallWatch {
public:
    StallWatch() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    [[nodiscard]] double longestMs() const { return milliseconds(std::max(longest_, Clock::now() - last_)); }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

Figures measure(int turns) {
    const std::string historyLine = success_line(history(turns));
    FakeDaemon daemon([&](int fd, const std::string& line) {
        const std::string type = json::parse(line).value("type", "");
        if (type == "chat_history") {
            write_bytes(fd, historyLine);
        } else if (type == "chat_stream") {
            write_bytes(fd, json{{"kind", "started"}, {"message_id", "live"}, {"conversation_id", "c1"}}.dump() + "\n" +
                                json{{"kind", "token"}, {"text", "Looking"}}.dump() + "\n");
            wait_for_hangup(fd);
        } else {
            write_bytes(fd, success_line(json::array()));
        }
    });
    std::vector<double> opens;
    std::vector<double> held;
    std::vector<double> presentations;
    for (int round = 0; round < kRounds; ++round) {
        chat::VantorelChatModel model(std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.path()));
        // The views read the rows as soon as the messages change, as the transcript's list does.
        const auto shown =
            QObject::connect(&model, &chat::VantorelChatModel::bubblesChanged, [&model] { shownRows(model); });
        {
            const StallWatch watch;
            const auto opening = Clock::now();
            QCoro::waitFor(model.select("c1"));
            opens.push_back(milliseconds(Clock::now() - opening));
            held.push_back(watch.longestMs());
        }
        QObject::disconnect(shown);
        if (shownRows(model) != 2 * turns) std::fprintf(stderr, "the conversation did not open whole\n");

        model.setDraftText("And the next one?");
        model.send();
        while (model.streamText().empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto presenting = Clock::now();
        for (int piece = 0; piece < kPresentations; ++piece) shownRows(model);
        presentations.push_back(milliseconds(Clock::now() - presenting) / kPresentations);
        model.clearSensitiveState();
    }
    return {median(opens), median(held), median(presentations)};
}

}  // namespace

// The resident memory after the first of `count` long conversations opened in one model, and after the last.
std::pair<double, double> memoryOpening(int turns, int count) {
    const std::string historyLine = success_line(history(turns));
    FakeDaemon daemon([&](int fd, const std::string&) { write_bytes(fd, historyLine); });
    chat::VantorelChatModel model(std::make_shared<recall_client::UnixSocketDaemonClient>(daemon.path()));
    double first = 0;
    for (int opened = 0; opened < count; ++opened) {
        QCoro::waitFor(model.select("c" + std::to_string(opened)));
        shownRows(model);
        if (opened == 0) first = residentMb();
    }
    return {first, residentMb()};
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kLong = 300;
    const Figures one = measure(1);
    const Figures year = measure(kLong);
    std::printf("chat: open a conversation of 1 turn %.2f ms, of %d turns %.2f ms, ratio %.1f (%.2f ms a turn)\n",
                one.openMs, kLong, year.openMs, year.openMs / one.openMs, year.openMs / kLong);
    std::printf(
        "chat: the interface thread held at most %.2f ms opening 1 turn, %.2f ms opening %d turns, ratio %.1f\n",
        one.heldMs, year.heldMs, kLong, year.heldMs / one.heldMs);
    std::printf(
        "chat: one presentation of a streaming reply after 1 turn %.3f ms, after %d turns %.3f ms, ratio %.1f\n",
        one.presentationMs, kLong, year.presentationMs, year.presentationMs / one.presentationMs);
    constexpr int kOpened = 20;
    const auto [first, last] = memoryOpening(kLong, kOpened);
    std::printf("chat: resident %.1f MB after opening one conversation of %d turns, %.1f MB after %d, ratio %.2f\n",
                first, kLong, last, kOpened, last / first);
    return 0;
}
