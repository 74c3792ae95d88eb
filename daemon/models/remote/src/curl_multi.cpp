#include "curl_multi.hpp"

#include <poll.h>

#include <typeinfo>
#include <unordered_map>

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "vantorel/common/mutex.hpp"
#include "vantorel/models/curl_transfer.hpp"

namespace vantorel::models::detail {
namespace {

using Strand = asio::strand<asio::io_context::executor_type>;

// One socket libcurl asked to have watched. The descriptor never owns the socket: libcurl closes
// it, after telling us to stop watching it.
struct Watch {
    Watch(asio::io_context& io, curl_socket_t socket) : descriptor(io, socket), socket(socket) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() { (void)descriptor.release(); }
    asio::posix::stream_descriptor descriptor;
    curl_socket_t socket;
    int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
    bool waiting_to_read = false;
    bool waiting_to_write = false;
    bool gone = false;
};

class MultiEngine final : public CurlMulti, public std::enable_shared_from_this<MultiEngine> {
public:
    MultiEngine(asio::io_context& io, CURLM* multi)
        : io_(io), strand_(asio::make_strand(io)), timer_(io), multi_(multi) {
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &MultiEngine::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &MultiEngine::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    MultiEngine(const MultiEngine&) = delete;
    MultiEngine& operator=(const MultiEngine&) = delete;

    // Runs when the context shuts down, with nothing of it running any more.
    ~MultiEngine() override {
        auto runs = std::move(runs_);
        for (auto& [easy, run] : runs) {
            curl_multi_remove_handle(multi_, easy);
            run->dropped();
        }
        runs.clear();
        curl_multi_cleanup(multi_);
    }

    void start(std::shared_ptr<CurlRun> run) override {
        auto add = [weak = weak_from_this(), run = std::move(run)]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            CURL* easy = run->easy();
            if (const CURLMcode code = curl_multi_add_handle(self->multi_, easy); code != CURLM_OK) {
                run->ended(code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
                return;
            }
            self->runs_.emplace(easy, std::move(run));
        };
        asio::dispatch(strand_, std::move(add));
    }

    void stop(std::weak_ptr<CurlRun> run) override {
        auto remove = [weak = weak_from_this(), run = std::move(run)] {
            const auto self = weak.lock();
            const auto running = run.lock();
            if (self && running) self->end(running->easy(), CURLE_ABORTED_BY_CALLBACK);
        };
        asio::post(strand_, std::move(remove));
    }

    void resume(std::weak_ptr<CurlRun> run) override {
        auto go_on = [weak = weak_from_this(), run = std::move(run)] {
            const auto self = weak.lock();
            const auto running = run.lock();
            if (!self || !running || !self->runs_.contains(running->easy())) return;
            // May deliver the held-back body at once, and so end the transfer.
            curl_easy_pause(running->easy(), CURLPAUSE_CONT);
            self->collect_ended();
        };
        asio::post(strand_, std::move(go_on));
    }

private:
    // Removes a run and tells it how it ended; nothing when it has ended already.
    void end(CURL* easy, CURLcode code) {
        const auto found = runs_.find(easy);
        if (found == runs_.end()) return;
        const auto run = std::move(found->second);
        runs_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        run->ended(code);
    }

    void collect_ended() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) end(message->easy_handle, message->data.result);
        }
    }

    void act(curl_socket_t socket, int events) {
        int running = 0;
        curl_multi_socket_action(multi_, socket, events, &running);
        collect_ended();
    }

    static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void* socket_user) {
        auto& self = *static_cast<MultiEngine*>(user);
        auto* watch = static_cast<Watch*>(socket_user);
        if (what == CURL_POLL_REMOVE) {
            if (watch != nullptr) self.forget(*watch);
            return 0;
        }
        if (watch == nullptr) {
            auto made = std::make_shared<Watch>(self.io_, socket);
            watch = made.get();
            self.watches_[socket] = std::move(made);
            curl_multi_assign(self.multi_, socket, watch);
        }
        watch->wanted = what;
        self.arm(self.watches_.at(socket));
        return 0;
    }

    void forget(Watch& watch) {
        watch.gone = true;
        // Cancels the waits; their handlers find the watch gone.
        (void)watch.descriptor.release();
        watches_.erase(watch.socket);
    }

    // Waits for what libcurl wants of the socket. The reactor reports a socket only when it
    // becomes ready, while libcurl may leave bytes unread, so a socket that is ready already is
    // acted on at once as well.
    void arm(const std::shared_ptr<Watch>& watch) {
        if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->waiting_to_read) {
            watch->waiting_to_read = true;
            wait(watch, asio::posix::stream_descriptor::wait_read);
        }
        if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->waiting_to_write) {
            watch->waiting_to_write = true;
            wait(watch, asio::posix::stream_descriptor::wait_write);
        }
        act_if_ready(watch);
    }

    void act_if_ready(const std::shared_ptr<Watch>& watch) {
        pollfd probe{.fd = watch->socket, .events = 0, .revents = 0};
        if ((watch->wanted & CURL_POLL_IN) != 0) probe.events |= POLLIN;
        if ((watch->wanted & CURL_POLL_OUT) != 0) probe.events |= POLLOUT;
        if (probe.events == 0 || ::poll(&probe, 1, 0) <= 0) return;
        int events = 0;
        if ((probe.revents & (POLLIN | POLLHUP)) != 0) events |= CURL_CSELECT_IN;
        if ((probe.revents & POLLOUT) != 0) events |= CURL_CSELECT_OUT;
        if ((probe.revents & POLLERR) != 0) events |= CURL_CSELECT_ERR;
        auto now = [weak = weak_from_this(), watch, events] {
            const auto self = weak.lock();
            if (!self || watch->gone) return;
            self->act(watch->socket, events);
            if (!watch->gone) self->act_if_ready(watch);
        };
        asio::post(strand_, std::move(now));
    }

    void wait(const std::shared_ptr<Watch>& watch, asio::posix::stream_descriptor::wait_type type) {
        const bool reading = type == asio::posix::stream_descriptor::wait_read;
        auto ready = [this, watch, reading](std::error_code error) {
            (reading ? watch->waiting_to_read : watch->waiting_to_write) = false;
            if (watch->gone || error) return;
            act(watch->socket, reading ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
            if (!watch->gone) arm(watch);
        };
        watch->descriptor.async_wait(type, asio::bind_executor(strand_, std::move(ready)));
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto& self = *static_cast<MultiEngine*>(user);
        if (timeout_ms < 0) {
            self.timer_.cancel();
            return 0;
        }
        self.timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        auto due = [&self](std::error_code error) {
            if (!error) self.act(CURL_SOCKET_TIMEOUT, 0);
        };
        self.timer_.async_wait(asio::bind_executor(self.strand_, std::move(due)));
        return 0;
    }

    asio::io_context& io_;
    Strand strand_;
    asio::steady_timer timer_;
    CURLM* multi_;
    // All below on the strand.
    std::unordered_map<CURL*, std::shared_ptr<CurlRun>> runs_;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

// The context's multi handle, made with the service, so the reactor and the timers it uses are
// registered before it and are still there when it ends at shut-down. The engine's handlers
// hold no strong reference to it, so none of them runs once it is gone.
class MultiService final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit MultiService(asio::io_context& io) : service(io) {
        ensure_curl_global();
        if (CURLM* multi = curl_multi_init()) engine_ = std::make_shared<MultiEngine>(io, multi);
    }

    std::shared_ptr<MultiEngine> engine() {
        common::LockGuard lock(mutex_);
        return engine_;
    }

private:
    void shutdown() override {
        std::shared_ptr<MultiEngine> ending;
        common::LockGuard lock(mutex_);
        ending = std::move(engine_);
    }

    common::Mutex mutex_;
    std::shared_ptr<MultiEngine> engine_ GUARDED_BY(mutex_);
};

// This Asio's target() hands back the wrapped executor whatever its type.
template <class Executor>
const Executor* wrapped(const asio::any_io_executor& executor) {
    return executor.target_type() == typeid(Executor) ? executor.target<Executor>() : nullptr;
}

// The io_context behind a task's executor: the context's own executor, or a strand over it.
asio::io_context* io_context_of(const asio::any_io_executor& executor) {
    if (const auto* plain = wrapped<asio::io_context::executor_type>(executor)) return &plain->context();
    if (const auto* strand = wrapped<asio::strand<asio::io_context::executor_type>>(executor)) {
        return &strand->get_inner_executor().context();
    }
    if (const auto* strand = wrapped<asio::strand<asio::any_io_executor>>(executor)) {
        return io_context_of(strand->get_inner_executor());
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<CurlMulti> CurlMulti::of(const asio::any_io_executor& executor) {
    asio::io_context* io = io_context_of(executor);
    if (io == nullptr) return nullptr;
    return asio::use_service<MultiService>(*io).engine();
}

}  // namespace vantorel::models::detail
