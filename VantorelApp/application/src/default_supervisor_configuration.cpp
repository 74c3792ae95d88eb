#include "supervisor_configuration.hpp"

namespace vantorel::app {

SupervisorConfiguration supervisorConfiguration(const common::Environment& environment) {
    return SupervisorConfiguration::forThisApplication(environment);
}

}  // namespace vantorel::app
