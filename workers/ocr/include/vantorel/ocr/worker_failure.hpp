// The OCR worker's one error: every failure of a run ends as this value's description in the
// response's "error". Threading: a plain value.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::ocr {

class WorkerFailure {
public:
    static WorkerFailure invalid_request(std::string text) { return WorkerFailure(std::move(text)); }
    static WorkerFailure image_load(std::string_view path) {
        return WorkerFailure("Could not decode OCR image at " + std::string(path));
    }
    static WorkerFailure recognizer(std::string text) { return WorkerFailure(std::move(text)); }
    static WorkerFailure encoder(std::string text) { return WorkerFailure(std::move(text)); }

    [[nodiscard]] const std::string& description() const noexcept { return description_; }

private:
    explicit WorkerFailure(std::string description) : description_(std::move(description)) {}

    std::string description_;
};

}  // namespace vantorel::ocr
