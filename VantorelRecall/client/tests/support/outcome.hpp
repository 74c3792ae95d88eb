// A client call's result as text, for tables of cases: "ok", or the error's description.
#pragma once

#include <string>

#include "vantorel/recall_client/daemon_client_error.hpp"

namespace vantorel::recall_client::testing {

template <class T>
std::string outcome(const ClientResult<T>& result) {
    return result ? "ok" : result.error().description();
}

}  // namespace vantorel::recall_client::testing
