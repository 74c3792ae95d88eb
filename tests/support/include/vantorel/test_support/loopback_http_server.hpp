// The HTTP server under every fake peer of the tests (cpp-httplib): bound to a port of its own
// on 127.0.0.1, serving on a thread of its own once started, stopped and joined when it goes.
// Routes are added to server() before start().
// Threading: start() and stop() from the owning thread; the routes run on the server's threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace vantorel::test_support {

class LoopbackHttpServer {
public:
    // `name` says which fake could not bind, in the error thrown by start().
    explicit LoopbackHttpServer(std::string name);
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    ~LoopbackHttpServer();

    [[nodiscard]] httplib::Server& server() noexcept { return *server_; }
    // Binds, then returns once the server accepts: a stop() before its loop runs would be lost
    // and leave the loop waiting for good. Throws std::runtime_error when it cannot bind, or when
    // the loop has not started within 10 s.
    void start();
    // Ends serving and joins the server's thread; answers still running are let finish.
    void stop();

    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] int port() const noexcept { return port_; }

private:
    std::string name_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vantorel::test_support
