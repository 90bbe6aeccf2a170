/*
 * Decides whether a browser module's application is installed and recent enough, and lists
 * outdated or insecure modules. statusForWebBrowserNamed is the core: it locates a bundle through
 * ApplicationFinder by an override path, the whole name or one word of it. It then reads the
 * bundle's version, falling back to the module's profile version, and compares it with the
 * browserSupport_ minimum using compareBundleVersion. statusOfModule feeds one module into that
 * check, checkModules runs it over a list and filters the records, and the two list methods supply
 * only the filter.
 */
#include "DABrowserInstallation.h"

#include "LibraryConfiguration.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace cookies {
namespace {

namespace fs = std::filesystem;

// The cast is needed because std::isdigit on a negative char (a non-ASCII byte where char is
// signed) is undefined.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Compares two runs of digits by value, however long they are.
int compareDigitRuns(std::string_view a, std::string_view b) {
    // Leading zeros are dropped so that "007" and "7" compare equal; an all-zero run becomes
    // empty, so "0" equals "000".
    const auto significant = [](std::string_view run) {
        const auto first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : run.substr(first);
    };
    a = significant(a);
    b = significant(b);
    // Without leading zeros, a longer run is the larger number: "10" against "9" has sizes 2 and 1
    // and gives 1, where a character compare would put "1" before "9". Runs of equal length
    // compare correctly character by character.
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::optional<std::string> nonEmptyString(const PropertyList& value) {
    const std::string* text = value.asString();
    if (text == nullptr || text->empty()) {
        return std::nullopt;
    }
    return *text;
}

std::vector<DABrowserInstallationObjectPtr>
sortedByName(std::vector<DABrowserInstallationObjectPtr> records) {
    // Stable, so records with the same name keep the order of their modules.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->applicationName() < b->applicationName();
    });
    return records;
}

// Runs the check for every module that has a name, with the plug-in override
// paths, and hands each record found to `keep`.
template <typename Keep>
std::vector<DABrowserInstallationObjectPtr> checkModules(const std::vector<DABrowserInstancePtr>& modules,
                                                         Keep keep) {
    std::vector<DABrowserInstallationObjectPtr> kept;
    for (const auto& module : modules) {
        if (!module) {
            continue;
        }
        const auto name = module->name();
        if (!name) {
            continue;
        }
        // Each module gets a fresh check in its own environment, with the minimums from the
        // library configuration.
        auto record = DABrowserInstallation(module->environment()).statusOfModule(*module);
        if (record && keep(*name, *record)) {
            kept.push_back(std::move(record));
        }
    }
    return sortedByName(std::move(kept));
}

} // namespace

DABrowserInstallation::DABrowserInstallation(Environment environment)
    : DABrowserInstallation(std::move(environment),
                            LibraryConfiguration::value(LibraryConfiguration::kBrowserSupport)) {}

DABrowserInstallation::DABrowserInstallation(Environment environment, PropertyList browserSupport)
    : finder_(std::move(environment)), browserSupport_(std::move(browserSupport)) {}

int DABrowserInstallation::compareBundleVersion(const std::optional<std::string>& a,
                                                const std::optional<std::string>& b) {
    // A missing a counts as equal to anything, so a missing expected version never marks a browser
    // outdated; a present a against a missing b gives 1.
    if (!a) {
        return 0;
    }
    if (!b) {
        return 1;
    }
    const std::string_view left = *a;
    const std::string_view right = *b;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        // Digit runs are compared whole: for "1.10" against "1.9", the runs 1 and 1 are equal, the
        // dots are equal, then 10 against 9 gives 1.
        if (isDigit(left[i]) && isDigit(right[j])) {
            std::size_t endLeft = i;
            std::size_t endRight = j;
            while (endLeft < left.size() && isDigit(left[endLeft])) {
                ++endLeft;
            }
            while (endRight < right.size() && isDigit(right[endRight])) {
                ++endRight;
            }
            if (const int order =
                    compareDigitRuns(left.substr(i, endLeft - i), right.substr(j, endRight - j));
                order != 0) {
                return order;
            }
            i = endLeft;
            j = endRight;
            continue;
        }
        // Any other pair, including a digit against a non-digit, is compared by byte value: for
        // "2.0" against "2b", '.' (46) against 'b' (98) gives -1.
        const auto l = static_cast<unsigned char>(left[i]);
        const auto r = static_cast<unsigned char>(right[j]);
        if (l != r) {
            return l < r ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // When the texts are equal up to where one ends, the shorter one orders first, so "1.0" orders
    // before "1.0.1".
    const bool leftDone = i >= left.size();
    const bool rightDone = j >= right.size();
    if (leftDone && rightDone) {
        return 0;
    }
    return leftDone ? -1 : 1;
}

std::optional<fs::path> DABrowserInstallation::overridePathForBrowserID(long browserID) {
    // Modules with these IDs have no application of their own, so a fixed system plug-in bundle
    // stands in for them; every other ID gets no override.
    switch (browserID) {
    case 9:
        return fs::path("/Library/Internet Plug-Ins/Flash Player.plugin");
    case 10:
        return fs::path("/Library/Internet Plug-Ins/Silverlight.plugin");
    default:
        return std::nullopt;
    }
}

DABrowserInstallationObjectPtr DABrowserInstallation::statusOfModule(DABrowserInstance& module) const {
    const auto name = module.name();
    if (!name) {
        return nullptr;
    }
    // The lambda holds module by reference; it is only called inside this call, and only when the
    // bundle records no version.
    return statusForWebBrowserNamed(*name, overridePathForBrowserID(module.browserID()),
                                    [&module] { return module.profileVersion(); });
}

DABrowserInstallationObjectPtr DABrowserInstallation::statusForWebBrowserNamed(
    const std::string& name, const std::optional<fs::path>& overridePath,
    const std::function<std::optional<std::string>()>& profileVersion) const {
    std::string nameInUse = name;
    fs::path bundlePath;
    if (overridePath) {
        // The path is taken under the environment's root prefix. The error_code overload makes an
        // unreadable path count as missing instead of throwing.
        bundlePath = environment().rooted(*overridePath);
        std::error_code ec;
        if (!fs::exists(bundlePath, ec)) {
            return nullptr;
        }
    } else if (auto found = finder_.fullPathForApplication(name)) {
        bundlePath = *found;
    } else if (ApplicationFinder::isInstallOfAProduct(name)) {
        // "Chromium (Flatpak)" must not be taken for the Chromium package.
        return nullptr;
    } else {
        // Word fallback: for "Foo Browser", "Foo" is tried and then "Browser". The first word
        // found becomes the record's name and the key for its minimum version. A word equal to the
        // whole name is skipped because that lookup already failed.
        std::istringstream words(name);
        std::string word;
        bool foundWord = false;
        while (!foundWord && words >> word) {
            if (word == name) {
                continue;
            }
            if (auto path = finder_.fullPathForApplication(word)) {
                nameInUse = word;
                bundlePath = *path;
                foundWord = true;
            }
        }
        if (!foundWord) {
            return nullptr;
        }
    }

    // Something at an override path that is no bundle tells nothing more
    // than that it is there.
    std::optional<ApplicationBundle> read = finder_.bundleAtPath(bundlePath);
    // When the path is no readable bundle, only its path is set, so the version, icon and
    // identifier stay empty.
    ApplicationBundle bundle;
    if (read) {
        bundle = std::move(*read);
    } else {
        bundle.path = bundlePath;
    }
    // Looked up by nameInUse, so a match by one word uses that word's configuration entry.
    const auto expected = nonEmptyString(browserSupport_[nameInUse]);
    auto actual = bundle.shortVersionString();
    if (!actual && profileVersion) {
        actual = profileVersion();
    }
    // The browser is outdated only when expected orders after actual: expected "100" against
    // actual "99.5" gives 1 and marks it outdated. A missing expected version gives 0, and a
    // missing actual version short-circuits to supported.
    const std::int64_t status = (!actual || compareBundleVersion(expected, actual) != 1)
                                    ? DABrowserInstallationObject::kStatusSupported
                                    : DABrowserInstallationObject::kStatusOutdated;
    return std::make_shared<DABrowserInstallationObject>(nameInUse, bundle.iconPath, bundle.path, status,
                                                         expected, actual, bundle.bundleIdentifier(),
                                                         bundle.executablePath);
}

std::vector<DABrowserInstallationObjectPtr>
DABrowserInstallation::outdatedWebBrowsers(const std::vector<DABrowserInstancePtr>& modules) {
    return checkModules(modules, [](const std::string&, const DABrowserInstallationObject& record) {
        return record.installationStatus() == DABrowserInstallationObject::kStatusOutdated;
    });
}

std::vector<DABrowserInstallationObjectPtr>
DABrowserInstallation::insecureWebBrowsers(const std::vector<DABrowserInstancePtr>& modules,
                                           const PropertyList& badVersions) {
    // Without a dictionary, no module is checked at all.
    if (!badVersions.isDictionary()) {
        return {};
    }
    // The record is taken as non-const so that the critical update address can be set on the
    // records that are kept.
    return checkModules(modules, [&](const std::string& name, DABrowserInstallationObject& record) {
        const PropertyList& entry = badVersions[name];
        const auto firstSafe = nonEmptyString(entry["Version"]);
        // A record is kept only when its actual version orders strictly before the first safe one:
        // "1.2" against "1.10" gives -1 and is listed. A missing actual version gives 0 and is
        // never listed, and neither is an entry without a Version.
        if (!firstSafe || compareBundleVersion(record.actualVersion(), firstSafe) != -1) {
            return false;
        }
        if (auto url = nonEmptyString(entry["URL"])) {
            record.setCriticalUpdateURL(*url);
        }
        return true;
    });
}

} // namespace cookies
