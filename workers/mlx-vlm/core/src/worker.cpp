#include "vantorel/mlx_vlm/worker.hpp"

#include <fmt/format.h>

#include "vantorel/mlx_vlm/request.hpp"

namespace vantorel::mlx_vlm {

void MlxWorker::accept(std::string_view line) {
    auto request = decode_request(line);
    if (!request) {
        write_log("ignored malformed stdin: " + request.error());
        return;
    }
    if (request->v != kProtocolVersion) {
        writer_.send(MlxWorkerResponse::failure(request->request_id,
                                                fmt::format("unsupported protocol version {}", request->v)));
        return;
    }
    if (request->kind == "load") {
        if (!request->model_dir) {
            writer_.send(MlxWorkerResponse::failure(request->request_id, "load requires model_dir"));
            return;
        }
        const auto loaded = runtime_.load(std::filesystem::path(*request->model_dir));
        if (!loaded) {
            writer_.send(MlxWorkerResponse::failure(request->request_id, loaded.error().message));
            return;
        }
        writer_.send({.kind = "ready",
                      .request_id = request->request_id,
                      .runtime = runtime_.runtime_identifier(),
                      .load_ms = *loaded});
    } else if (request->kind == "generate") {
        runtime_.start_generate(*request);
    } else if (request->kind == "cancel") {
        runtime_.cancel(request->request_id);
    } else {
        writer_.send(MlxWorkerResponse::failure(request->request_id, "unknown request kind " + request->kind));
    }
}

}  // namespace vantorel::mlx_vlm
