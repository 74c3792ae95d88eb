// vantorel-mlx-vlm-worker: reads request lines on standard input until it ends and hands each
// to the worker, one at a time; responses go to standard output, diagnostics to standard error.
#include <csignal>
#include <cstdlib>

#include <fmt/format.h>
#include <unistd.h>

#include "vantorel/mlx_vlm/line_reader.hpp"
#include "vantorel/mlx_vlm/protocol_writer.hpp"
#include "vantorel/mlx_vlm/request.hpp"
#include "vantorel/mlx_vlm/vlm_runtime.hpp"
#include "vantorel/mlx_vlm/worker.hpp"

int main() {
    using namespace vantorel::mlx_vlm;
    // A daemon that stops reading makes writes fail, which the writer logs, instead of a signal.
    std::signal(SIGPIPE, SIG_IGN);
    ProtocolWriter writer(STDOUT_FILENO);
    const auto runtime = make_vlm_runtime();
    MlxWorker worker(*runtime, writer);
    LineReader input(STDIN_FILENO, kMaxRequestLineBytes);
    while (const auto line = input.next()) {
        if (line->too_long) {
            write_log(fmt::format("ignored malformed stdin: line longer than {} bytes", kMaxRequestLineBytes));
            continue;
        }
        worker.accept(line->text);
    }
    // The end of input ends the process at once, abandoning a generation that still runs.
    std::_Exit(0);
}
