#include "vantorel/shim_core/shim_error.hpp"

#include <utility>

namespace vantorel::shim {

ShimError::ShimError(ShimErrorKind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

ShimError ShimError::invalid_arguments(std::string message) {
    return {ShimErrorKind::InvalidArguments, std::move(message)};
}

ShimError ShimError::no_display() {
    return {ShimErrorKind::NoDisplay, "X11 did not return a display"};
}

ShimError ShimError::image_encoding() {
    return {ShimErrorKind::ImageEncoding, "the JPEG encoder could not encode the screenshot"};
}

ShimError ShimError::platform(std::string description) {
    return {ShimErrorKind::Platform, std::move(description)};
}

}  // namespace vantorel::shim
