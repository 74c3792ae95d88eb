#include "vantorel/harness/turn_errors.hpp"

namespace vantorel::harness {

std::string ModelError::text() const {
    switch (kind_) {
        case Kind::Unavailable:
            return "language model is not available";
        case Kind::Failed:
            return message_;
        case Kind::Stopped:
            return "stopped";
    }
    return "stopped";
}

LoopError LoopError::from_model(ModelError error) {
    if (error.kind() == ModelError::Kind::Stopped) return stopped();
    return {Kind::Model, std::move(error)};
}

std::string LoopError::text() const {
    switch (kind_) {
        case Kind::Model:
            return model_.text();
        case Kind::Exhausted:
            return "agent loop exhausted";
        case Kind::Stopped:
            return "stopped";
    }
    return "stopped";
}

}  // namespace vantorel::harness
