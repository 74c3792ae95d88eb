#include "vantorel/test_support/loopback_http_server.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace vantorel::test_support {

LoopbackHttpServer::LoopbackHttpServer(std::string name)
    : name_(std::move(name)), server_(std::make_unique<httplib::Server>()) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

void LoopbackHttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error(name_ + " could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
