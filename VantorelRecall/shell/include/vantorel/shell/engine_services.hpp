// The composition root's objects that the items a QML engine makes read. QML builds its items
// with no constructor arguments, so whoever makes an engine (each of the application's windows,
// a test's harness) gives it the root's EngineServices once, with provideTo(), and an item
// reaches an object by its type through the engine that made it: EngineServices::of<T>(item),
// from its classBegin() on (in its constructor no engine has it yet). The engine keeps a pointer
// only: the services and the objects they name are their builder's, and outlive every engine
// given them.
// Threading: GUI thread only.
#pragma once

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

class QObject;
class QQmlEngine;

namespace vantorel::shell {

class EngineServices final {
public:
    EngineServices() = default;
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    // Names `service` as the object of type Service that items read (one of each type).
    template <class Service>
    EngineServices& add(Service& service) {
        services_[std::type_index(typeid(Service))] = &service;
        return *this;
    }
    // Every item `engine` makes from now on reads these services.
    void provideTo(QQmlEngine& engine) const;

    // The object of type Service given to the engine that made `item`: null for an item no
    // engine made (or not yet set up by it), or whose engine was given none of that type.
    template <class Service>
    [[nodiscard]] static Service* of(const QObject* item) {
        return lookUp<Service>(ofItem(item));
    }
    template <class Service>
    [[nodiscard]] static Service* of(const QQmlEngine* engine) {
        return lookUp<Service>(ofEngine(engine));
    }

private:
    [[nodiscard]] static const EngineServices* ofItem(const QObject* item);
    [[nodiscard]] static const EngineServices* ofEngine(const QQmlEngine* engine);
    template <class Service>
    [[nodiscard]] static Service* lookUp(const EngineServices* services) {
        if (services == nullptr) return nullptr;
        const auto found = services->services_.find(std::type_index(typeid(Service)));
        return found == services->services_.end() ? nullptr : static_cast<Service*>(found->second);
    }

    std::unordered_map<std::type_index, void*> services_;
};

}  // namespace vantorel::shell
