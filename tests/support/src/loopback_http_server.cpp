#include "vantorel/test_support/loopback_http_server.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "vantorel/test_support/eventually.hpp"

namespace vantorel::test_support {
namespace {

// How long the server's thread may take to reach its loop, on a machine the sanitizers slow.
constexpr std::chrono::seconds kStartLimit{10};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::string name)
    : name_(std::move(name)), server_(std::make_unique<httplib::Server>()) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

void LoopbackHttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error(name_ + " could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    if (!eventually([this] { return server_->is_running(); }, kStartLimit)) {
        throw std::runtime_error(name_ + " did not start serving on port " + std::to_string(port_) + " within " +
                                 std::to_string(kStartLimit.count()) + " s");
    }
}

void LoopbackHttpServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string LoopbackHttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace vantorel::test_support
