// The capture helper's own error: one case per failure the helper names itself, plus the
// description of a failure reported by a system facility (file system, X11, the JPEG encoder).
// Start-up failures and command warnings show `description()` as their message.
// A plain value; safe to copy between threads.
#pragma once

#include <string>

namespace vantorel::shim {

enum class ShimErrorKind {
    InvalidArguments,  // an option error; the description is the option message
    NoDisplay,
    ImageEncoding,
    Platform,  // a system facility failed; the description is its own text
};

class ShimError {
public:
    static ShimError invalid_arguments(std::string message);
    static ShimError no_display();
    static ShimError image_encoding();
    static ShimError platform(std::string description);

    ShimErrorKind kind() const { return kind_; }
    const std::string& description() const { return description_; }

private:
    ShimError(ShimErrorKind kind, std::string description);

    ShimErrorKind kind_;
    std::string description_;
};

}  // namespace vantorel::shim
