#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillmoor {

// Runs a desktop helper program (found on $PATH) with an argument vector,
// never through a shell, and waits for it: standard input from /dev/null,
// standard output captured, standard error discarded. A program that runs
// longer than the time limit is killed with its process group.
class DAProgramRunner {
  public:
    struct Result {
        // The exit status; -1 when the program could not run, was killed or
        // did not end in time.
        int status = -1;
        std::string output;
    };

    virtual ~DAProgramRunner() = default;
    // `arguments` starts with the program's name.
    virtual Result run(const std::vector<std::string>& arguments);

    static constexpr std::chrono::milliseconds kTimeLimit{10'000};
    // Output beyond this is dropped.
    static constexpr std::size_t kMaximumOutput = 64 * 1024;
};

} // namespace quillmoor
