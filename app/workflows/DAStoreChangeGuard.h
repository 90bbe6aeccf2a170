#pragma once

#include "DAHTTPCookie.h"
#include "DAStoreBackup.h"
#include "UserInterface.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace cookies {
class DACookieFilter;
class UserDefaults;
} // namespace cookies

namespace quillmoor {

class DADataKey;

// What comes before the program changes browsers' cookie stores: a question
// when a browser whose cookies are to change is running, and a copy of each
// store (once per store and run) in the backup folder, said to the user.
class DAStoreChangeGuard {
  public:
    // The filter, the interface and the defaults must outlive the guard.
    DAStoreChangeGuard(cookies::DACookieFilter& filter, UserInterface& ui, cookies::UserDefaults& defaults);
    ~DAStoreChangeGuard();

    // Default: "Store Backups" in the program's data folder. The copies are
    // sealed with the data key of the program's data folder.
    void setBackupFolder(std::filesystem::path folder);

    // Asks whether to go on for each running browser among the cookies'
    // browsers; false when the user (or the cancel choice) declines.
    bool confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Asks about running browsers unless `ask` is off, then copies the
    // stores. False when declined or a copy failed (said): nothing may change.
    bool prepareToChange(const std::vector<cookies::DAHTTPCookie>& cookies, bool ask);

  private:
    cookies::DACookieFilter& filter_;
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    std::unique_ptr<DADataKey> key_;
    std::unique_ptr<DAStoreBackup> backup_;
};

} // namespace quillmoor
