// Ownership of xcb replies, which the caller must free with free().
#pragma once

#include <cstdlib>
#include <memory>

namespace vantorel::screen {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

template <typename Reply>
ReplyPtr<Reply> adopt(Reply* reply) {
    return ReplyPtr<Reply>(reply);
}

}  // namespace vantorel::screen
