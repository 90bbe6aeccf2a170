#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace cookies {

// Rows of a browser's cookie database that a read left out, counted by
// reason with the first one named, and logged once per reason at the end.
class DASkippedCookieRows {
  public:
    void add(const std::string& reason, const std::string& name, const std::string& host);
    // A row whose cookie the browser itself has and sends (one the program
    // cannot decrypt): reported as a read problem, said without --verbose.
    void addAlwaysSaid(const std::string& reason, const std::string& name, const std::string& host);
    // "[<class>] Skipped <n> cookie(s) of <browser>'s cookie database that <reason> (first: …)".
    void log(const std::string& className, const std::string& browserName) const;

  private:
    struct Entry {
        std::size_t count = 0;
        std::string first;
        bool alwaysSaid = false;
    };
    std::map<std::string, Entry> reasons_;
};

} // namespace cookies
