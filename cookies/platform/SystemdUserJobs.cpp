#include "SystemdUserJobs.h"

#include "FileOwnership.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>

#include <fstream>

namespace cookies {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClassName = "SystemdUserJobs";
constexpr const char* kTimersWants = "timers.target.wants";
constexpr const char* kLoginWants = "default.target.wants";
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A text inside double quotes of a unit file: C escapes for the quote, the
// backslash and control characters, "%%" for a specifier sign and, where
// variables are expanded, "$$" for a dollar sign.
std::string quoted(const std::string& text, bool expandsVariables) {
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '%':
            result += "%%";
            break;
        case '$':
            result += expandsVariables ? "$$" : "$";
            break;
        case '\n':
            result += "\\n";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                result += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
            } else {
                result += c;
            }
        }
    }
    return result + "\"";
}

// A line of free text (a description): no line breaks, "%%" for "%".
std::string plainLine(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '%') {
            result += "%%";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            result += ' ';
        } else {
            result += c;
        }
    }
    return result;
}

// The first word of an "ExecStart=" value, unquoted.
fs::path firstWord(const std::string& value) {
    if (value.empty() || value.front() != '"') {
        return value.substr(0, value.find(' '));
    }
    std::string word;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            word += value[++i];
        } else if (value[i] == '"') {
            break;
        } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            word += value[++i];
        } else {
            word += value[i];
        }
    }
    return word;
}

bool isOwnUnit(const fs::path& file) {
    const auto name = file.filename().string();
    const auto extension = file.extension().string();
    return name.rfind("de.quillmoor2.", 0) == 0 && (extension == ".service" || extension == ".timer");
}

} // namespace

SystemdUserJobs::SystemdUserJobs(fs::path folder, fs::path unitsFolder, fs::path program,
                                 std::shared_ptr<Systemctl> systemctl)
    : folder_(std::move(folder)), unitsFolder_(std::move(unitsFolder)), program_(std::move(program)),
      systemctl_(std::move(systemctl)) {}

std::string SystemdUserJobs::unitStem(const fs::path& jobFile) {
    auto name = jobFile.filename().string();
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0) {
        name.resize(name.size() - 6);
    }
    std::string stem;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            stem += c;
        } else if (c == ':' || c == '_' || c == '.' || c == '-') {
            stem += c;
        } else {
            stem += fmt::format("\\x{:02x}", byte);
        }
    }
    return stem;
}

std::string SystemdUserJobs::stemForLabel(const std::string& label) const {
    return unitStem(jobFileName(label));
}

std::string SystemdUserJobs::execLine(const std::vector<std::string>& words) const {
    std::string line;
    for (const auto& word : words) {
        line += (line.empty() ? "" : " ") + quoted(word, true);
    }
    return line;
}

SystemdUserJobs::Units SystemdUserJobs::unitsForJob(const PropertyList& job) const {
    const auto label = job["Label"].stringValue();
    std::vector<std::string> arguments;
    if (const auto* list = job["ProgramArguments"].asArray()) {
        for (const auto& argument : *list) {
            arguments.push_back(argument.stringValue());
        }
    }
    // The first argument names the program without a folder; the unit names
    // the installed program by its absolute path.
    if (arguments.empty()) {
        arguments.push_back(program_.string());
    } else {
        arguments.front() = program_.string();
    }
    const auto& calendar = job["StartCalendarInterval"];
    const bool hasCalendar = calendar.isDictionary();

    Units units;
    units.service = fmt::format(
        "[Unit]\nDescription=Quillmoor cleaning schedule {}\n\n[Service]\nType=oneshot\n", plainLine(label));
    for (const auto& [name, value] : serviceEnvironment_) {
        units.service += "Environment=" + quoted(name + "=" + value, false) + "\n";
    }
    if (hasCalendar && calendar.contains("Day")) {
        // A calendar cannot say "every four weeks": the timer fires daily and
        // the program answers whether four weeks have passed.
        auto condition = arguments;
        if (condition.size() >= 2) {
            condition[1] = kDueFlag;
        }
        units.service += "ExecCondition=" + execLine(condition) + "\n";
    }
    units.service += "ExecStart=" + execLine(arguments) + "\n";
    if (!hasCalendar && job["RunAtLoad"].boolValue()) {
        units.service += "\n[Install]\nWantedBy=default.target\n";
    }
    if (hasCalendar) {
        std::string days;
        if (calendar.contains("Weekday")) {
            const auto weekday = calendar["Weekday"].integerValue() % 7;
            days = std::string(kWeekdays[weekday < 0 ? weekday + 7 : weekday]) + " ";
        }
        units.timer = fmt::format("[Unit]\nDescription=Timer of the Quillmoor cleaning schedule {}\n\n"
                                  "[Timer]\nOnCalendar={}*-*-* {:02}:{:02}:00\nPersistent=true\n\n"
                                  "[Install]\nWantedBy=timers.target\n",
                                  plainLine(label), days, calendar["Hour"].integerValue(),
                                  calendar["Minute"].integerValue());
    }
    return units;
}

bool SystemdUserJobs::link(const fs::path& unit, const std::string& target, bool enabled) const {
    const auto wants = unitsFolder_ / target;
    const auto linkPath = wants / unit.filename();
    std::error_code error;
    fs::remove(linkPath, error);
    if (!enabled) {
        return !error;
    }
    fs::create_directories(wants, error);
    if (!error) {
        fs::create_symlink(unit, linkPath, error);
    }
    if (error) {
        Log::message(kClassName, fmt::format("\"{}\" could not be enabled: {}", unit.filename().string(),
                                             error.message()));
        return false;
    }
    return true;
}

std::optional<std::string> SystemdUserJobs::programRefusal() const {
    if (program_.empty()) {
        return std::string("the program's own file cannot be found");
    }
    if (const auto why = FileOwnership::replaceableByOthers(program_)) {
        return fmt::format("the program \"{}\" could be replaced by another user: {}", program_.string(),
                           *why);
    }
    return std::nullopt;
}

bool SystemdUserJobs::writeJobFile(const fs::path& file, const PropertyList& job) {
    // A timer would run whatever lies at the program's path from then on.
    if (const auto why = programRefusal()) {
        Log::message(kClassName,
                     fmt::format("No job was written for \"{}\": {}.", job["Label"].stringValue(), *why));
        return false;
    }
    if (!LaunchAgents::writeJobFile(file, job)) {
        return false;
    }
    const auto stem = unitStem(file);
    const auto units = unitsForJob(job);
    const bool enabled = !job["Disabled"].boolValue();
    const auto service = unitsFolder_ / (stem + ".service");
    const auto timer = unitsFolder_ / (stem + ".timer");
    std::error_code error;
    fs::create_directories(unitsFolder_, error);
    if (!FileSystem::writeAtomically(service, units.service) ||
        (!units.timer.empty() && !FileSystem::writeAtomically(timer, units.timer))) {
        Log::message(kClassName, fmt::format("The units of \"{}\" could not be written in \"{}\".", stem,
                                             unitsFolder_.string()));
        return false;
    }
    bool linked = true;
    if (units.timer.empty()) {
        fs::remove(timer, error);
        linked = link(timer, kTimersWants, false) && linked;
    }
    linked =
        link(service, kLoginWants, enabled && units.timer.empty() && job["RunAtLoad"].boolValue()) && linked;
    if (!units.timer.empty()) {
        linked = link(timer, kTimersWants, enabled) && linked;
    }
    return linked;
}

bool SystemdUserJobs::deleteJobFile(const fs::path& file) {
    bool deleted = LaunchAgents::deleteJobFile(file);
    const auto stem = unitStem(file);
    for (const auto& [extension, wants] :
         {std::pair{".service", kLoginWants}, std::pair{".timer", kTimersWants}}) {
        const auto unit = unitsFolder_ / (stem + extension);
        std::error_code error;
        fs::remove(unitsFolder_ / wants / unit.filename(), error);
        fs::remove(unit, error);
        if (error) {
            Log::message(kClassName,
                         fmt::format("\"{}\" could not be deleted: {}", unit.string(), error.message()));
            deleted = false;
        }
    }
    return deleted;
}

std::optional<DAError> SystemdUserJobs::submitJob(const PropertyList& job) {
    if (!systemctl_->reachable()) {
        // The units are written and linked: the user manager reads them at
        // the next login.
        return std::nullopt;
    }
    if (systemctl_->run({"daemon-reload"}) != 0) {
        return error(1, "The systemd user manager could not reload its units.");
    }
    const auto stem = stemForLabel(job["Label"].stringValue());
    if (job["StartCalendarInterval"].isDictionary() && !job["Disabled"].boolValue() &&
        systemctl_->run({"start", stem + ".timer"}) != 0) {
        return error(2, fmt::format("The timer \"{}.timer\" could not be started.", stem));
    }
    return std::nullopt;
}

std::optional<DAError> SystemdUserJobs::removeJob(const std::string& label) {
    if (!systemctl_->reachable()) {
        return error(3, "No systemd user manager answers.");
    }
    const auto stem = stemForLabel(label);
    if (systemctl_->run({"stop", stem + ".timer"}) != 0) {
        return error(4, fmt::format("The timer \"{}.timer\" could not be stopped.", stem));
    }
    systemctl_->run({"daemon-reload"});
    return std::nullopt;
}

bool SystemdUserJobs::isJobLoaded(const std::string& label) {
    return systemctl_->reachable() &&
           systemctl_->run({"is-active", "--quiet", stemForLabel(label) + ".timer"}) == 0;
}

bool SystemdUserJobs::takesEffectAtNextLogin() {
    return !systemctl_->reachable();
}

std::set<fs::path> SystemdUserJobs::programsOfJobs() const {
    std::set<fs::path> programs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(unitsFolder_, error)) {
        if (!isOwnUnit(entry.path()) || entry.path().extension() != ".service") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("ExecStart=", 0) == 0) {
                programs.insert(firstWord(line.substr(10)));
            }
        }
    }
    return programs;
}

std::vector<std::string> SystemdUserJobs::removeJobsExcept(const std::set<std::string>& jobFileNames) {
    std::set<std::string> keep;
    for (const auto& name : jobFileNames) {
        keep.insert(unitStem(name));
    }
    std::vector<fs::path> stale;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(unitsFolder_, error)) {
        if (isOwnUnit(entry.path()) && keep.count(entry.path().stem().string()) == 0) {
            stale.push_back(entry.path());
        }
    }
    std::vector<std::string> removed;
    for (const auto& unit : stale) {
        const auto* wants = unit.extension() == ".timer" ? kTimersWants : kLoginWants;
        fs::remove(unitsFolder_ / wants / unit.filename(), error);
        if (fs::remove(unit, error)) {
            removed.push_back(unit.filename().string());
        }
    }
    return removed;
}

} // namespace cookies
