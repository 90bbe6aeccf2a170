#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qmtest {

// A program started from an argument list (never through a shell) with only
// the given environment, in a process group of its own. Its standard output
// goes to `output`, its standard error to `errors` (empty: with the output).
// A run still going when the object goes is stopped with its whole group.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::filesystem::path& output, const std::filesystem::path& errors = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ != 0; }
    // Waits for the program to end; stops its group when it does not in
    // time. Answers whether it ended by itself with status 0.
    bool finish(std::chrono::seconds timeout);

  private:
    pid_t pid_ = 0;
    bool exitedWell_ = false;
};

} // namespace qmtest
