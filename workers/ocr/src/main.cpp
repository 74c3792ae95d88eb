// vantorel-native-model-worker: one OCR request on standard input, one response line on
// standard output, exit status 0 whatever happened.
#include <cerrno>
#include <string>

#include <unistd.h>

#include "huge_page_heap.hpp"
#include "vantorel/common/write_all.hpp"
#include "vantorel/ocr/image_loader.hpp"
#include "vantorel/ocr/text_recognizer.hpp"
#include "vantorel/ocr/worker_request.hpp"
#include "vantorel/ocr/worker_response.hpp"

namespace {

using vantorel::ocr::WorkerFailure;

std::expected<std::string, WorkerFailure> read_request() {
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(WorkerFailure::invalid_request("could not read standard input"));
        if (n == 0) return text;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > vantorel::ocr::kMaxRequestBytes) {
            return std::unexpected(WorkerFailure::invalid_request("the request is larger than 1048576 bytes"));
        }
    }
}

std::expected<std::string, WorkerFailure> answer() {
    const auto request = read_request();
    if (!request) return std::unexpected(request.error());
    const auto image_path = vantorel::ocr::decode_worker_request(*request);
    if (!image_path) return std::unexpected(image_path.error());
    auto image = vantorel::ocr::load_grey_image(*image_path);
    if (!image) return std::unexpected(image.error());
    const auto recognition = vantorel::ocr::recognize_text(image->get());
    if (!recognition) return std::unexpected(recognition.error());
    return vantorel::ocr::encode_success(*recognition);
}

void write_line(std::string line) {
    line.push_back('\n');
    // The daemon reads the answer from standard output; if it has gone, nobody is left to tell.
    (void)vantorel::common::write_all(STDOUT_FILENO, line);
}

}  // namespace

int main() {
    vantorel::ocr::back_heap_with_huge_pages();
    auto line = answer();
    write_line(line ? std::move(*line) : vantorel::ocr::encode_failure(line.error()));
    return 0;
}
