/*
 * Reads the system clock in whole microseconds and turns that into fractional seconds since 1970.
 */
#include "Date.h"

#include <chrono>

namespace cookies {

Date Date::now() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return fromTimeIntervalSince1970(static_cast<double>(micros) / 1e6);
}

} // namespace cookies
