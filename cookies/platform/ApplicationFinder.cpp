#include "ApplicationFinder.h"

#include "DebianPackages.h"
#include "FileOwnership.h"
#include "FileSystem.h"
#include "InstalledVersion.h"
#include "Log.h"
#include "PropertyListSerialization.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace cookies {
namespace {

namespace fs = std::filesystem;

// Desktop entries are small; anything larger is not read.
constexpr std::uintmax_t kMaximumDesktopEntrySize = 1024 * 1024;

std::string lowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// What tells that a file or folder has changed: a package update replaces
// files by renaming (new inode) and sets their modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileStamp{info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     info.st_mtim.tv_nsec};
}

// Whether a stamp is so recent that a change within the same clock tick
// could still follow unnoticed; such a state is not remembered.
bool isRecent(const FileStamp& stamp) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.seconds < 2;
}

// ---------------------------------------------------------------------------
// Desktop entries

using DesktopValues = std::map<std::string, std::string>;

// The escapes of a desktop entry's string values: \s \n \t \r \\. Other
// backslash sequences stay as they are (Exec quoting uses them).
std::string unescapeValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            const char* replacement = nullptr;
            switch (next) {
            case 's':
                replacement = " ";
                break;
            case 'n':
                replacement = "\n";
                break;
            case 't':
                replacement = "\t";
                break;
            case 'r':
                replacement = "\r";
                break;
            case '\\':
                replacement = "\\";
                break;
            default:
                break;
            }
            if (replacement != nullptr) {
                result += replacement;
                ++i;
                continue;
            }
        }
        result += value[i];
    }
    return result;
}

// The keys of the "[Desktop Entry]" group, unescaped; localized keys
// ("Name[de]") are kept under their full key. Nothing when the file cannot
// be read or has no such group.
std::optional<DesktopValues> readDesktopValues(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > kMaximumDesktopEntrySize) {
        return std::nullopt;
    }
    const auto bytes = FileSystem::readFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    DesktopValues values;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string key(trimmed(line.substr(0, equals)));
        // A value holding a zero byte is dropped: Exec, TryExec and Icon name
        // files, and the system would see such a name cut at the zero.
        if (!key.empty() && line.find('\0') == std::string_view::npos) {
            values.try_emplace(key, unescapeValue(trimmed(line.substr(equals + 1))));
        }
    }
    if (!sawMainGroup) {
        return std::nullopt;
    }
    return values;
}

std::string valueOf(const DesktopValues& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// An entry that names no application, or that the user has hidden.
bool isLaunchableApplication(const DesktopValues& values) {
    const std::string type = valueOf(values, "Type");
    return (type.empty() || type == "Application") && valueOf(values, "Hidden") != "true";
}

// Splits an Exec value into arguments by the desktop-entry quoting rules
// (double quotes; inside them \" \` \$ \\ stand for the character) and drops
// field codes ("%U", "%f" …; "%%" is a percent sign). Nothing when a quote
// is left open.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> raw;
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]) != nullptr) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inToken) {
                raw.push_back(std::move(current));
                current.clear();
                inToken = false;
            }
        } else {
            if (c == '"') {
                quoted = true;
            } else {
                current += c;
            }
            inToken = true;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    if (inToken) {
        raw.push_back(std::move(current));
    }
    std::vector<std::string> arguments;
    for (const auto& token : raw) {
        std::string expanded;
        bool hadFieldCode = false;
        for (std::size_t i = 0; i < token.size(); ++i) {
            if (token[i] == '%' && i + 1 < token.size()) {
                if (token[i + 1] == '%') {
                    expanded += '%';
                } else {
                    hadFieldCode = true;
                }
                ++i;
            } else {
                expanded += token[i];
            }
        }
        if (!(expanded.empty() && hadFieldCode)) {
            arguments.push_back(std::move(expanded));
        }
    }
    return arguments;
}

// "NAME=value" as env(1) reads it.
bool isAssignment(const std::string& argument) {
    const auto equals = argument.find('=');
    return equals != std::string::npos && equals > 0 && argument.find('/') > equals;
}

// One desktop entry of an applications folder, as far as the name look-up needs it.
struct IndexedEntry {
    std::string id;
    fs::path path;
    std::string lowercasedName;
    bool launchable = false;
};

struct FolderIndex {
    FileStamp stamp;
    std::vector<IndexedEntry> entries;
};

// Desktop-file ids of entries in subfolders join the folder names with "-".
std::string desktopFileId(const fs::path& folder, const fs::path& file) {
    std::string id = file.lexically_relative(folder).generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

// Whether a folder or entry may be read: an entry names a program to start,
// so one another user could have written is skipped (logged).
bool isTrustedPlace(const fs::path& path, FileOwnership::Trust trust) {
    if (const auto why = FileOwnership::distrust(path, trust)) {
        Log::message("ApplicationFinder", fmt::format("Desktop entries are not read from {}.", *why));
        return false;
    }
    return true;
}

// The entries of one applications folder, remembered until the folder
// changes (packages add, remove and replace entries by renaming, which
// changes its modification time), so the check that runs for every removal
// does not read every entry of the system each time. Entries edited in place
// in a subfolder are seen once the folder itself changes. Only the entries
// the user (or, in a system folder, root) owns are read.
std::shared_ptr<const FolderIndex> indexOfFolder(const fs::path& folder, FileOwnership::Trust trust) {
    static std::mutex mutex;
    static std::map<fs::path, std::shared_ptr<const FolderIndex>> indexes;

    std::error_code ec;
    const auto stamp = stampOf(folder);
    if (!stamp || !fs::is_directory(folder, ec) || !isTrustedPlace(folder, trust)) {
        return nullptr;
    }
    {
        std::lock_guard lock(mutex);
        if (auto it = indexes.find(folder); it != indexes.end() && it->second->stamp == *stamp) {
            return it->second;
        }
    }
    auto index = std::make_shared<FolderIndex>();
    index->stamp = *stamp;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code fileError;
        if (path.extension() != ".desktop" || !it->is_regular_file(fileError) ||
            !isTrustedPlace(path, trust)) {
            continue;
        }
        IndexedEntry entry{desktopFileId(folder, path), path, {}, false};
        if (const auto values = readDesktopValues(path)) {
            entry.lowercasedName = lowercased(valueOf(*values, "Name"));
            entry.launchable = isLaunchableApplication(*values);
        }
        index->entries.push_back(std::move(entry));
    }
    std::sort(index->entries.begin(), index->entries.end(),
              [](const IndexedEntry& a, const IndexedEntry& b) { return a.id < b.id; });
    if (!isRecent(*stamp)) {
        std::lock_guard lock(mutex);
        indexes[folder] = index;
    }
    return index;
}

// ---------------------------------------------------------------------------
// Known browsers

// Which applications folders an install's desktop entries come from.
enum class Installs {
    Any,      // wherever the entry is
    Packages, // the user's and the system's own folders (distribution and vendor packages)
    Flatpak,  // the user's and the system's flatpak exports
    Snap,     // snapd's folder
};

struct KnownApplication {
    const char* name;
    std::vector<std::string> desktopFileIds;
    Installs installs = Installs::Any;
    // The Debian packages that install it (their version is the browser's).
    std::vector<std::string> packages = {};
    // Found by its own ids only, never by an entry's name: another program
    // of the same project calls its entry by the browser's name.
    bool onlyByIds = false;
};

const std::vector<KnownApplication>& knownApplications() {
    // One entry per module. A product installed several ways (package,
    // flatpak, snap) has one entry per install, each found only in the
    // folders of its kind, since flatpak and the package can share an id
    // (GNOME Web) and each install keeps its own store. Browsers whose module
    // covers every install (Firefox and its forks) list all their ids.
    static const std::vector<KnownApplication> table = {
        {"Google Chrome",
         {"google-chrome.desktop", "google-chrome-stable.desktop"},
         Installs::Packages,
         {"google-chrome-stable"}},
        {"Google Chrome (Beta)", {"google-chrome-beta.desktop"}, Installs::Packages, {"google-chrome-beta"}},
        {"Google Chrome (Unstable)",
         {"google-chrome-unstable.desktop"},
         Installs::Packages,
         {"google-chrome-unstable"}},
        {"Google Chrome (Flatpak)", {"com.google.Chrome.desktop"}, Installs::Flatpak},
        {"Chromium", {"chromium.desktop", "chromium-browser.desktop"}, Installs::Packages, {"chromium"}},
        {"Chromium (Snap)", {"chromium_chromium.desktop"}, Installs::Snap},
        {"Chromium (Flatpak)", {"org.chromium.Chromium.desktop"}, Installs::Flatpak},
        {"Ungoogled Chromium (Flatpak)",
         {"io.github.ungoogled_software.ungoogled_chromium.desktop"},
         Installs::Flatpak},
        {"Brave Browser", {"brave-browser.desktop"}, Installs::Packages, {"brave-browser"}},
        {"Brave Browser (Flatpak)", {"com.brave.Browser.desktop"}, Installs::Flatpak},
        {"Vivaldi", {"vivaldi-stable.desktop"}, Installs::Packages, {"vivaldi-stable"}},
        {"Microsoft Edge", {"microsoft-edge.desktop"}, Installs::Packages, {"microsoft-edge-stable"}},
        {"Microsoft Edge (Beta)",
         {"microsoft-edge-beta.desktop"},
         Installs::Packages,
         {"microsoft-edge-beta"}},
        {"Microsoft Edge (Dev)", {"microsoft-edge-dev.desktop"}, Installs::Packages, {"microsoft-edge-dev"}},
        {"Opera", {"opera.desktop"}, Installs::Packages, {"opera-stable"}},
        {"Mozilla Firefox",
         {"firefox-esr.desktop", "firefox.desktop", "org.mozilla.firefox.desktop", "firefox_firefox.desktop"},
         Installs::Any,
         {"firefox-esr", "firefox"}},
        {"LibreWolf", {"librewolf.desktop", "io.gitlab.librewolf-community.desktop"}},
        {"Waterfox", {"waterfox.desktop", "waterfox-g.desktop", "net.waterfox.waterfox.desktop"}},
        {"Floorp", {"floorp.desktop", "one.ablaze.floorp.desktop"}},
        {"Zen Browser", {"zen.desktop", "zen-browser.desktop", "app.zen_browser.zen.desktop"}},
        {"GNOME Web",
         {"org.gnome.Epiphany.desktop", "epiphany.desktop"},
         Installs::Packages,
         {"epiphany-browser"}},
        {"GNOME Web (Flatpak)", {"org.gnome.Epiphany.desktop"}, Installs::Flatpak},
        {"qutebrowser",
         {"org.qutebrowser.qutebrowser.desktop", "qutebrowser.desktop"},
         Installs::Any,
         {"qutebrowser"}},
        {"Falkon", {"org.kde.falkon.desktop", "falkon.desktop"}, Installs::Any, {"falkon"}},
        {"Konqueror", {"konqbrowser.desktop"}, Installs::Any, {"konqueror"}, true},
    };
    return table;
}

const KnownApplication* knownApplication(const std::string& name) {
    const std::string wanted = lowercased(name);
    for (const auto& known : knownApplications()) {
        if (lowercased(known.name) == wanted) {
            return &known;
        }
    }
    return nullptr;
}

// The known application that claims an entry id.
const KnownApplication* knownApplicationWithId(const std::string& id) {
    for (const auto& known : knownApplications()) {
        if (std::find(known.desktopFileIds.begin(), known.desktopFileIds.end(), id) !=
            known.desktopFileIds.end()) {
            return &known;
        }
    }
    return nullptr;
}

// Whether an entry of that id belongs to a known application other than `name`.
bool isClaimedByAnother(const std::string& id, const KnownApplication* self) {
    for (const auto& known : knownApplications()) {
        if (&known != self && std::find(known.desktopFileIds.begin(), known.desktopFileIds.end(), id) !=
                                  known.desktopFileIds.end()) {
            return self == nullptr || std::find(self->desktopFileIds.begin(), self->desktopFileIds.end(),
                                                id) == self->desktopFileIds.end();
        }
    }
    return false;
}

} // namespace

ApplicationFinder::ApplicationFinder(Environment environment) : environment_(std::move(environment)) {}

std::vector<std::string> ApplicationFinder::desktopFileIds(const std::string& name) {
    const KnownApplication* known = knownApplication(name);
    return known != nullptr ? known->desktopFileIds : std::vector<std::string>();
}

bool ApplicationFinder::isInstallOfAProduct(const std::string& name) {
    return knownApplication(name) != nullptr && name.ends_with(")");
}

std::vector<fs::path> ApplicationFinder::applicationFolders() const {
    return {
        environment_.dataHome() / "applications",
        environment_.rooted("/usr/local/share/applications"),
        environment_.rooted("/usr/share/applications"),
        environment_.dataHome() / "flatpak/exports/share/applications",
        environment_.rooted("/var/lib/flatpak/exports/share/applications"),
        environment_.rooted("/var/lib/snapd/desktop/applications"),
    };
}

std::optional<fs::path> ApplicationFinder::fullPathForApplication(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    if (environment_.isMacOSLayout()) {
        return findMacApplication(name);
    }
    if (auto found = findDesktopEntry(name)) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<ApplicationBundle> ApplicationFinder::applicationNamed(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    if (environment_.isMacOSLayout()) {
        if (auto path = findMacApplication(name)) {
            return readMacBundle(*path);
        }
        return std::nullopt;
    }
    if (auto found = findDesktopEntry(name)) {
        return readDesktopEntry(found->second, found->first);
    }
    return std::nullopt;
}

std::optional<ApplicationBundle> ApplicationFinder::bundleAtPath(const fs::path& path) const {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return readMacBundle(path);
    }
    if (path.extension() == ".desktop" && fs::is_regular_file(path, ec) &&
        isTrustedPlace(path, FileOwnership::Trust::UserOrRoot)) {
        return readDesktopEntry(path, path.filename().string());
    }
    return std::nullopt;
}

std::optional<fs::path> ApplicationFinder::findMacApplication(const std::string& name) const {
    const std::string folder = name + ".app";
    for (const fs::path& candidate : {environment_.rooted("/Applications") / folder,
                                      environment_.rooted("/Applications/Utilities") / folder,
                                      environment_.home() / "Applications" / folder}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

ApplicationBundle ApplicationFinder::readMacBundle(const fs::path& path) const {
    ApplicationBundle bundle;
    bundle.path = path;
    const fs::path contents = path / "Contents";
    std::error_code ec;
    if (fs::exists(contents / "Info.plist", ec)) {
        PropertyList info =
            PropertyListSerialization::propertyListWithContentsOfFile(contents / "Info.plist");
        if (info.isDictionary()) {
            bundle.info = std::move(info);
        }
    }
    // Names from the dictionary must stay inside the bundle.
    const auto plainName = [](const std::string& value) {
        return !value.empty() && value.find('/') == std::string::npos && value != "." && value != "..";
    };
    if (auto executable = bundle.infoString(ApplicationBundle::kExecutableKey);
        executable && plainName(*executable)) {
        const fs::path candidate = contents / "MacOS" / *executable;
        if (fs::exists(candidate, ec)) {
            bundle.executablePath = candidate;
        }
    }
    if (auto icon = bundle.infoString(ApplicationBundle::kIconFileKey); icon && plainName(*icon)) {
        const std::string file = icon->find('.') == std::string::npos ? *icon + ".icns" : *icon;
        const fs::path candidate = contents / "Resources" / file;
        if (fs::is_regular_file(candidate, ec)) {
            bundle.iconPath = candidate;
        }
    }
    return bundle;
}

std::optional<std::pair<std::string, fs::path>>
ApplicationFinder::findDesktopEntry(const std::string& name) const {
    // The first folder that has an id decides for it: a hidden entry of the
    // user hides the system's entry of the same id.
    const KnownApplication* known = knownApplication(name);
    const Installs installs = known != nullptr ? known->installs : Installs::Any;
    const auto folders = applicationFolders();
    std::vector<std::shared_ptr<const FolderIndex>> indexes;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // applicationFolders(): three of packages, two of flatpak, snapd's.
        const Installs kind = i < 3 ? Installs::Packages : (i < 5 ? Installs::Flatpak : Installs::Snap);
        if (installs != Installs::Any && installs != kind) {
            continue;
        }
        // The user's own folders (under the data home) are the user's alone.
        const auto relative = folders[i].lexically_relative(environment_.dataHome());
        const auto trust = !relative.empty() && *relative.begin() != ".." ? FileOwnership::Trust::UserOnly
                                                                          : FileOwnership::Trust::UserOrRoot;
        if (auto index = indexOfFolder(folders[i], trust)) {
            indexes.push_back(std::move(index));
        }
    }
    const auto entryWithId = [&](const std::string& id) -> const IndexedEntry* {
        for (const auto& index : indexes) {
            const auto it =
                std::lower_bound(index->entries.begin(), index->entries.end(), id,
                                 [](const IndexedEntry& e, const std::string& v) { return e.id < v; });
            if (it != index->entries.end() && it->id == id) {
                return &*it;
            }
        }
        return nullptr;
    };
    for (const auto& id : desktopFileIds(name)) {
        if (const IndexedEntry* entry = entryWithId(id); entry != nullptr && entry->launchable) {
            return std::make_pair(entry->id, entry->path);
        }
    }
    if (known != nullptr && known->onlyByIds) {
        return std::nullopt;
    }
    const std::string wanted = lowercased(name);
    for (const auto& index : indexes) {
        for (const auto& entry : index->entries) {
            if (entry.launchable && entry.lowercasedName == wanted && entryWithId(entry.id) == &entry &&
                !isClaimedByAnother(entry.id, known)) {
                return std::make_pair(entry.id, entry.path);
            }
        }
    }
    return std::nullopt;
}

std::optional<ApplicationBundle> ApplicationFinder::readDesktopEntry(const fs::path& path,
                                                                     const std::string& desktopFileId) const {
    const auto values = readDesktopValues(path);
    if (!values || !isLaunchableApplication(*values)) {
        return std::nullopt;
    }
    ApplicationBundle bundle;
    bundle.path = path;
    std::string identifier = desktopFileId;
    if (identifier.ends_with(".desktop")) {
        identifier.resize(identifier.size() - std::string_view(".desktop").size());
    }
    bundle.info.set(ApplicationBundle::kIdentifierKey, identifier);
    if (const std::string displayName = valueOf(*values, "Name"); !displayName.empty()) {
        bundle.info.set(ApplicationBundle::kNameKey, displayName);
    }

    std::optional<fs::path> flatpakInstallation;
    std::string flatpakId;
    const auto arguments = splitExec(valueOf(*values, "Exec"));
    if (arguments && !arguments->empty()) {
        std::size_t program = 0;
        // "env NAME=value … program": the program is what counts.
        if (fs::path((*arguments)[0]).filename() == "env") {
            program = 1;
            while (program < arguments->size() &&
                   (isAssignment((*arguments)[program]) || (*arguments)[program].starts_with("-"))) {
                const std::string& option = (*arguments)[program];
                program +=
                    (option == "-u" || option == "--unset" || option == "-C" || option == "--chdir") ? 2 : 1;
            }
        }
        if (program < arguments->size()) {
            const std::string& command = (*arguments)[program];
            if (fs::path(command).filename() == "flatpak") {
                // Flatpak exports a launcher for every application beside its entries.
                std::string appId = valueOf(*values, "X-Flatpak");
                if (appId.empty()) {
                    appId = identifier;
                }
                const fs::path folder = path.parent_path();
                const fs::path exports = folder.parent_path().parent_path();
                if (folder.filename() == "applications" && folder.parent_path().filename() == "share" &&
                    exports.filename() == "exports" && appId.find('/') == std::string::npos) {
                    flatpakInstallation = exports.parent_path();
                    flatpakId = appId;
                    if (isExecutableFile(exports / "bin" / appId)) {
                        bundle.executablePath = exports / "bin" / appId;
                    }
                }
            } else {
                bundle.executablePath = resolveProgram(command);
            }
        }
    }
    if (bundle.executablePath) {
        bundle.info.set(ApplicationBundle::kExecutableKey, bundle.executablePath->filename().string());
    }
    std::optional<std::string> version;
    if (flatpakInstallation) {
        version = InstalledVersion::ofFlatpak(*flatpakInstallation, flatpakId);
    } else {
        version = installedVersion(path, desktopFileId, valueOf(*values, "X-SnapInstanceName"),
                                   bundle.executablePath);
    }
    if (version) {
        bundle.info.set(ApplicationBundle::kShortVersionKey, *version);
    }
    if (const std::string icon = valueOf(*values, "Icon"); !icon.empty()) {
        bundle.info.set(ApplicationBundle::kIconFileKey, icon);
        bundle.iconPath = findIcon(icon, path);
    }
    return bundle;
}

fs::path ApplicationFinder::systemPath(const fs::path& absolute) const {
    const fs::path normal = absolute.lexically_normal();
    const auto relative = normal.lexically_relative(environment_.home());
    if (!relative.empty() && *relative.begin() != "..") {
        return normal;
    }
    return environment_.rooted(normal);
}

std::optional<fs::path> ApplicationFinder::resolveProgram(const std::string& program) const {
    if (program.empty()) {
        return std::nullopt;
    }
    if (program.find('/') != std::string::npos) {
        if (program.front() != '/') {
            return std::nullopt;
        }
        fs::path candidate = systemPath(program);
        return isExecutableFile(candidate) ? std::optional(candidate) : std::nullopt;
    }
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/snap/bin"}) {
        fs::path candidate = environment_.rooted(folder) / program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> ApplicationFinder::findIcon(const std::string& icon,
                                                    const fs::path& entryPath) const {
    std::error_code ec;
    if (icon.front() == '/') {
        fs::path candidate = systemPath(icon);
        return fs::is_regular_file(candidate, ec) ? std::optional(candidate) : std::nullopt;
    }
    if (icon.find('/') != std::string::npos) {
        return std::nullopt;
    }
    // Old entries name the icon file with its extension.
    std::string base = icon;
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        if (base.size() > std::strlen(extension) && base.ends_with(extension)) {
            base.resize(base.size() - std::strlen(extension));
            break;
        }
    }
    // The icon theme folders of the data folders, the entry's own export
    // folder (flatpak) first.
    std::vector<fs::path> dataFolders;
    const fs::path entryData = entryPath.parent_path().parent_path();
    if (entryPath.parent_path().filename() == "applications") {
        dataFolders.push_back(entryData);
    }
    for (const fs::path& folder : {environment_.dataHome(), environment_.rooted("/usr/local/share"),
                                   environment_.rooted("/usr/share")}) {
        if (std::find(dataFolders.begin(), dataFolders.end(), folder) == dataFolders.end()) {
            dataFolders.push_back(folder);
        }
    }
    for (const auto& folder : dataFolders) {
        for (const char* size : {"48x48", "64x64", "128x128", "256x256", "scalable"}) {
            for (const char* extension : {".png", ".svg"}) {
                fs::path candidate = folder / "icons/hicolor" / size / "apps" / (base + extension);
                if (fs::is_regular_file(candidate, ec)) {
                    return candidate;
                }
            }
        }
    }
    for (const char* extension : {".png", ".svg", ".xpm"}) {
        fs::path candidate = environment_.rooted("/usr/share/pixmaps") / (base + extension);
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> ApplicationFinder::withoutRoot(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    const auto relative = normal.lexically_relative(environment_.root());
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return fs::path("/") / relative;
}

std::optional<std::string>
ApplicationFinder::installedVersion(const fs::path& entryPath, const std::string& desktopFileId,
                                    const std::string& snapInstanceName,
                                    const std::optional<fs::path>& executable) const {
    // A snap: its entry in snapd's folder ("<snap>_<app>.desktop") or a
    // command of "/snap/bin" ("<snap>" or "<snap>.<app>").
    std::string snap = snapInstanceName;
    if (snap.empty() &&
        entryPath.parent_path() == environment_.rooted("/var/lib/snapd/desktop/applications")) {
        snap = desktopFileId.substr(0, desktopFileId.find('_'));
    }
    if (snap.empty() && executable && executable->parent_path() == environment_.rooted("/snap/bin")) {
        const std::string command = executable->filename().string();
        snap = command.substr(0, command.find('.'));
    }
    if (!snap.empty()) {
        return InstalledVersion::ofSnap(environment_, snap);
    }

    // A Debian package that installed the entry or the executable: the
    // known packages of the browser, then the names the entry suggests.
    std::vector<fs::path> files;
    for (const auto& file : {std::optional<fs::path>(entryPath), executable}) {
        if (!file) {
            continue;
        }
        if (auto system = withoutRoot(*file)) {
            files.push_back(std::move(*system));
        }
    }
    if (files.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    if (const KnownApplication* known = knownApplicationWithId(desktopFileId)) {
        candidates = known->packages;
    }
    std::string stem = desktopFileId;
    if (stem.ends_with(".desktop")) {
        stem.resize(stem.size() - std::string_view(".desktop").size());
    }
    for (std::string name : {stem, executable ? executable->filename().string() : std::string()}) {
        if (!name.empty() && std::find(candidates.begin(), candidates.end(), name) == candidates.end()) {
            candidates.push_back(std::move(name));
        }
    }
    const DebianPackages packages(environment_);
    const auto owner = packages.ownerOf(files, candidates);
    if (!owner) {
        return std::nullopt;
    }
    const auto debianVersion = packages.installedVersion(*owner);
    const auto upstream = debianVersion ? DebianPackages::upstreamVersion(*debianVersion) : std::nullopt;
    return upstream ? InstalledVersion::plausible(*upstream) : std::nullopt;
}

} // namespace cookies
