// libcurl transfers driven inside an io_context: one multi handle per context, its sockets
// watched and its timer kept by the context's own reactor, and every libcurl call made on one
// strand of the context. A transfer's callbacks therefore run on a thread of the context whose
// tasks read it, and the first bytes of a reply reach their reader without waking another
// thread. No call blocks: libcurl resolves names on its own helper threads.
// When the context shuts down, every transfer still running is dropped.
// Threading: of() and the CurlMulti calls are safe from any thread; a CurlRun's callbacks and
// ended() run on the strand.
#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>
#include <curl/curl.h>

namespace vantorel::models::detail {

// One transfer of a multi handle, owned by it from start() until ended() has run.
class CurlRun {
public:
    CurlRun() = default;
    CurlRun(const CurlRun&) = delete;
    CurlRun& operator=(const CurlRun&) = delete;
    virtual ~CurlRun() = default;

    [[nodiscard]] virtual CURL* easy() const noexcept = 0;
    // The transfer ended with `code`, after it left the multi handle; one stopped ends with
    // CURLE_ABORTED_BY_CALLBACK.
    virtual void ended(CURLcode code) noexcept = 0;
    // The context shut down with the transfer still running. Nothing of the context may be
    // used any more, so no task of it can be woken: those tasks end with the context.
    virtual void dropped() noexcept = 0;
};

class CurlMulti {
public:
    // The multi handle of the io_context `executor` runs on; null when that context is not an
    // io_context or libcurl cannot make the handle.
    [[nodiscard]] static std::shared_ptr<CurlMulti> of(const asio::any_io_executor& executor);

    virtual ~CurlMulti() = default;

    // Adds the transfer; a handle libcurl refuses ends at once with the code it gave.
    virtual void start(std::shared_ptr<CurlRun> run) = 0;
    // Ends the transfer of `easy` unfinished, unless it has ended already.
    virtual void stop(CURL* easy) = 0;
    // Lets a transfer of `easy` that paused its body go on.
    virtual void resume(CURL* easy) = 0;
};

}  // namespace vantorel::models::detail
