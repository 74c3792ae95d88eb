#include "vantorel/shell/process_environment.hpp"

namespace vantorel::shell {

QProcessEnvironment processEnvironment(const common::Environment& environment) {
    QProcessEnvironment handedDown;
    for (const auto& [name, value] : environment.variables()) {
        handedDown.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return handedDown;
}

}  // namespace vantorel::shell
