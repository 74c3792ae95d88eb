#include "vantorel/daemon/embedding_submission.hpp"

namespace vantorel::daemon {

asio::awaitable<void> submit_embedding(SharedState, std::string, std::string) {
    co_return;
}

}  // namespace vantorel::daemon
