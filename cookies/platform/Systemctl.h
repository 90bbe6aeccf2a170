#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cookies {

// The user's systemd manager, reached through "systemctl --user".
class Systemctl {
  public:
    virtual ~Systemctl() = default;

    // Runs "systemctl --user ARGUMENTS..." without a shell and waits for it
    // (at most ten seconds); answers its exit status, -1 when it could not
    // run or did not end.
    virtual int run(const std::vector<std::string>& arguments);
    // Whether a user manager answers (the first answer is kept).
    bool reachable();

  private:
    std::optional<bool> reachable_;
};

} // namespace cookies
