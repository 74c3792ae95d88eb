#include "vantorel/recall_client/socket_path.hpp"

#include "vantorel/common/locations.hpp"

namespace vantorel::recall_client::VantorelSocketPath {

std::string clientDefault(const common::Environment& environment) {
    if (const auto explicit_path = environment.value("VANTOREL_SOCKET")) return std::string(*explicit_path);
    // The runtime folder is the user's own (0700); the daemon's own folder inside it is too.
    if (const auto runtime = common::Locations::of(environment).runtime_folder)
        return (*runtime / "vantorel" / "vantorel-v0.sock").native();
    return {};
}

}  // namespace vantorel::recall_client::VantorelSocketPath
