#include "vantorel/shim/shim_error.hpp"

#include <utility>

namespace vantorel::shim {

ShimError::ShimError(ShimErrorKind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

ShimError ShimError::invalid_arguments(std::string message) {
    return {ShimErrorKind::invalid_arguments, std::move(message)};
}

ShimError ShimError::no_display() {
    return {ShimErrorKind::no_display, "X11 did not return a display"};
}

ShimError ShimError::image_encoding() {
    return {ShimErrorKind::image_encoding, "the JPEG encoder could not encode the screenshot"};
}

ShimError ShimError::platform(std::string description) {
    return {ShimErrorKind::platform, std::move(description)};
}

}  // namespace vantorel::shim
