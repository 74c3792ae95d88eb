// What a probe of a remote language-model endpoint found.
// Threading: plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantorel::models {

struct RemoteModel {
    std::string id;
    std::string name;

    bool operator==(const RemoteModel&) const = default;
};

struct EndpointStatus {
    bool reachable = false;
    std::vector<RemoteModel> models;  // the server's order, embedding models left out
    std::optional<std::string> recommended_model;
    std::optional<std::string> error;
    std::string default_base_url;

    bool operator==(const EndpointStatus&) const = default;
};

}  // namespace vantorel::models
