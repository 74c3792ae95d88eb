#include "vantorel/shell/engine_services.hpp"

#include <QtCore/QVariant>
#include <QtQml/QQmlEngine>

namespace vantorel::shell {
namespace {

// The engine's dynamic property that holds its services.
constexpr const char* kServicesProperty = "vantorelEngineServices";

}  // namespace

void EngineServices::provideTo(QQmlEngine& engine) const {
    engine.setProperty(kServicesProperty, QVariant::fromValue(static_cast<void*>(const_cast<EngineServices*>(this))));
}

const EngineServices* EngineServices::ofItem(const QObject* item) {
    return item == nullptr ? nullptr : ofEngine(qmlEngine(item));
}

const EngineServices* EngineServices::ofEngine(const QQmlEngine* engine) {
    if (engine == nullptr) return nullptr;
    return static_cast<const EngineServices*>(engine->property(kServicesProperty).value<void*>());
}

}  // namespace vantorel::shell
