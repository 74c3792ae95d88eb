// The failures of one model round (`ModelError`), of one tool call (`ToolError`) and of a whole
// agent turn (`LoopError`), each with its display text.
// Threading: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vantorel::harness {

class ModelError {
public:
    enum class Kind : std::uint8_t { Unavailable, Failed, Stopped };

    [[nodiscard]] static ModelError unavailable() { return {Kind::Unavailable, {}}; }
    [[nodiscard]] static ModelError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
    [[nodiscard]] static ModelError stopped() { return {Kind::Stopped, {}}; }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // "language model is not available", the failure's message, or "stopped".
    [[nodiscard]] std::string text() const;
    bool operator==(const ModelError&) const = default;

private:
    ModelError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;  // only for Failed
};

// Why a tool gave no output (an unknown name, unusable arguments, a read that failed): the text
// the model is shown in the output's place.
class ToolError {
public:
    explicit ToolError(std::string text) : text_(std::move(text)) {}

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    bool operator==(const ToolError&) const = default;

private:
    std::string text_;
};

class LoopError {
public:
    enum class Kind : std::uint8_t { Model, Exhausted, Stopped };

    // The model side's Stopped becomes the turn's Stopped; anything else is wrapped.
    [[nodiscard]] static LoopError from_model(ModelError error);
    [[nodiscard]] static LoopError exhausted() { return LoopError(Kind::Exhausted); }
    [[nodiscard]] static LoopError stopped() { return LoopError(Kind::Stopped); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The wrapped model error of a Model failure; none otherwise.
    [[nodiscard]] const ModelError* model_error() const noexcept { return kind_ == Kind::Model ? &model_ : nullptr; }
    // The model error's text, "agent loop exhausted" or "stopped".
    [[nodiscard]] std::string text() const;
    bool operator==(const LoopError&) const = default;

private:
    explicit LoopError(Kind kind) : kind_(kind), model_(ModelError::stopped()) {}
    LoopError(Kind kind, ModelError model) : kind_(kind), model_(std::move(model)) {}

    Kind kind_;
    ModelError model_;  // meaningful only for Model
};

}  // namespace vantorel::harness
