#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace cookies {
class DACookieFilter;
}

namespace quillmoor {

// The container names of the installed browsers, read once per browser
// (Firefox's "containers.json") for everything a listing shows.
class DAContainerNames {
  public:
    explicit DAContainerNames(const cookies::DACookieFilter& filter) : filter_(filter) {}

    // The names of the browser's containers by number; empty when it has none.
    const std::map<std::int64_t, std::string>& of(long browserID);

  private:
    const cookies::DACookieFilter& filter_;
    std::map<long, std::map<std::int64_t, std::string>> names_;
};

} // namespace quillmoor
