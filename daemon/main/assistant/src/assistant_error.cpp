#include "vantorel/daemon/assistant/assistant_error.hpp"

namespace vantorel::daemon {

AssistantError assistant_error(const RecallError& error) {
    switch (error.kind()) {
        case RecallErrorKind::Store:
            return {AssistantErrorKind::Store, error.text()};
        case RecallErrorKind::NotFound:
            return {AssistantErrorKind::NotFound, error.text()};
        case RecallErrorKind::MissingArgument:
            break;
    }
    return {AssistantErrorKind::InvalidArguments, error.text()};
}

}  // namespace vantorel::daemon
