#pragma once

#include <stdexcept>
#include <string>

namespace cookies {

// An exception with a name and a reason, raised for programming errors and
// carried inside loader errors.
class DAException : public std::runtime_error {
  public:
    DAException(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

  private:
    std::string name_;
    std::string reason_;
};

} // namespace cookies
