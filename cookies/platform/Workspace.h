#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cookies {

// Opens addresses in the desktop's browsers. Programs are started directly
// with an argument vector, never through a shell, in a session of their own
// so they outlive this process; failures are logged and answered as false.
//
// An address that is empty, contains a NUL character or begins with "-" is
// refused, so that it can never be read as an option of the program.
class Workspace {
  public:
    // Opens the address with the desktop's default handler (xdg-open, found
    // on $PATH; "open" on macOS).
    static bool openURL(const std::string& url);

    // Starts the application's executable (an absolute path) with the
    // address as its one argument.
    static bool openURLWithApplication(const std::filesystem::path& executable, const std::string& url);

    // Starts a program (an absolute path) with these arguments, detached.
    static bool launchApplication(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments);
};

} // namespace cookies
