#include "LaunchAgents.h"

#include "LaunchdStandIn.h"
#include "Log.h"
#include "PropertyListSerialization.h"
#include "SystemdUserJobs.h"
#include "TextComparison.h"

#include <fmt/format.h>

#include <map>

namespace cookies {

std::unique_ptr<LaunchAgents> LaunchAgents::forEnvironment(const Environment& environment,
                                                           const std::filesystem::path& program) {
    if (environment.isMacOSLayout()) {
        return std::make_unique<LaunchdStandIn>(environment.launchAgentsFolder());
    }
    auto jobs = std::make_unique<SystemdUserJobs>(environment.launchAgentsFolder(),
                                                  environment.systemdUserUnitsFolder(), program,
                                                  std::make_shared<Systemctl>());
    // A job runs the program on the same home and layout as the run that
    // wrote it; the units live in that home, so the home cannot vanish while
    // a unit names it. Nothing else of this process's environment goes in: a
    // root or resources folder set for a test or a build may be gone, and
    // then be made again by someone else, by the time the timer fires.
    std::map<std::string, std::string> variables{{"QUILLMOOR_HOME", environment.home().string()},
                                                 {"QUILLMOOR_LAYOUT", "linux"}};
    jobs->setServiceEnvironment(std::move(variables));
    return jobs;
}

bool LaunchAgents::writeJobFile(const std::filesystem::path& file, const PropertyList& job) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (!PropertyListSerialization::writeToFile(job, file, PropertyListSerialization::Format::XML)) {
        Log::message("LaunchAgents", fmt::format("The job file \"{}\" could not be written.", file.string()));
        return false;
    }
    return true;
}

bool LaunchAgents::deleteJobFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) {
        Log::message("LaunchAgents", fmt::format("The job file \"{}\" could not be deleted: {}",
                                                 file.string(), error.message()));
        return false;
    }
    return true;
}

std::string LaunchAgents::jobFileName(const std::string& label) {
    std::string name;
    for (const char c : TextComparison::fold(label, TextComparison::CaseInsensitive)) {
        if (c == ' ') {
            continue;
        }
        name += c == '/' ? std::string("%2F") : std::string(1, c);
    }
    return "de.quillmoor2." + name + ".plist";
}

bool LaunchAgents::isOwnJobFileName(const std::string& fileName) {
    return fileName.find("de.quillmoor2") != std::string::npos;
}

DAError LaunchAgents::error(long code, const std::string& description) {
    DAError result;
    result.domain = kErrorDomain;
    result.code = code;
    result.userInfo.set(DALocalizedDescriptionKey, description);
    return result;
}

} // namespace cookies
