#pragma once

#include "DAError.h"

#include <string>

namespace cookies {

class DAMaintenanceController;

// Told how a maintenance run goes. Every callback is optional and arrives on
// the main queue, in this order: didStart, then per location didProcessPath
// and (when something failed there) didEncounterError, then didFinish.
class DAMaintenanceControllerDelegate {
  public:
    virtual ~DAMaintenanceControllerDelegate() = default;
    virtual void didStart(DAMaintenanceController&) {}
    virtual void didProcessPath(DAMaintenanceController&, const std::string& /*location*/) {}
    virtual void didEncounterError(DAMaintenanceController&, const DAError&) {}
    virtual void didFinish(DAMaintenanceController&) {}
};

} // namespace cookies
