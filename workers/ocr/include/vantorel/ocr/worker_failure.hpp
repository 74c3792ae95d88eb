// The OCR worker's one error: every failure of a run ends as this value's description in the
// response's "error". Threading: a plain value.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::ocr {

class WorkerFailure {
public:
    enum class Kind {
        // The request line is unusable; the description is the text given.
        InvalidRequest,
        // The named file is not a decodable image.
        ImageLoad,
        // Tesseract failed.
        Recognizer,
        // The response could not be encoded.
        Encoder,
    };

    static WorkerFailure invalid_request(std::string text) { return {Kind::InvalidRequest, std::move(text)}; }
    static WorkerFailure image_load(std::string_view path) {
        return {Kind::ImageLoad, "Could not decode OCR image at " + std::string(path)};
    }
    static WorkerFailure recognizer(std::string text) { return {Kind::Recognizer, std::move(text)}; }
    static WorkerFailure encoder(std::string text) { return {Kind::Encoder, std::move(text)}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& description() const noexcept { return description_; }

private:
    WorkerFailure(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string description_;
};

}  // namespace vantorel::ocr
