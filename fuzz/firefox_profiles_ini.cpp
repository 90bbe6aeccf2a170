// Feeds arbitrary bytes to Firefox's store as its "profiles.ini", beside a
// few profile folders: reading must never crash, every profile it offers
// names an existing folder once, and the cookie database is the first
// profile's.
#include "DAFirefox.h"
#include "FuzzScratchFolder.h"
#include "UserDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <set>

using namespace cookies;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = FuzzScratchFolder::instance();
    static const bool folders = [&] {
        for (const char* folder :
             {".mozilla/firefox/a1.first", ".mozilla/firefox/b2.marked", ".mozilla/firefox/c3.install",
              ".mozilla/firefox/Profiles/d4.nested", "elsewhere/e5.outside"}) {
            std::filesystem::create_directories(scratch.home() / folder);
        }
        return true;
    }();
    (void)folders;
    static UserDefaults defaults(scratch.path() / "firefox-defaults.plist");
    static DAFirefox firefox(scratch.environment(Environment::Layout::Linux), &defaults);
    FuzzScratchFolder::write(scratch.home() / ".mozilla/firefox/profiles.ini", data, size);

    const auto profiles = firefox.userProfiles();
    std::set<std::string> seen;
    const auto root = firefox.profileRoot();
    for (const auto& profile : profiles) {
        std::error_code ec;
        if (profile.empty() || !seen.insert(profile).second ||
            !std::filesystem::is_directory(root / profile, ec)) {
            std::abort();
        }
        (void)firefox.localizableNameForProfileFolderNamed(profile);
    }
    const auto database = firefox.pathToDatabase();
    if (profiles.empty() ? database.has_value() : database != root / profiles.front() / "cookies.sqlite") {
        std::abort();
    }
    return 0;
}
