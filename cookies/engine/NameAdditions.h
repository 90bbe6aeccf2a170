#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace cookies::NameAdditions {

// The class name of a type, without its namespace.
inline std::string className(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
    if (const auto colon = name.rfind("::"); colon != std::string::npos) {
        name.erase(0, colon + 2);
    }
    return name;
}

// What an object answers for `name`: its own `name()` when its class has one,
// else its class name.
template <typename T> std::string name(const T& object) {
    if constexpr (requires { object.name(); }) {
        return std::string(object.name());
    } else {
        return className(typeid(object));
    }
}

} // namespace cookies::NameAdditions
