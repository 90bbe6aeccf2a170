/*
 * Guards a cookie change. When asked to, it first has the user confirm each affected browser that
 * is running. It then copies each affected browser's store through DAStoreBackup and tells the
 * user about each copy or failure. The backup and its data key are made on the first change that
 * needs them and kept for the guard's life, so each store is copied at most once per run.
 */
#include "DAStoreChangeGuard.h"

#include "DAAlert.h"
#include "DACookieFilter.h"
#include "DADataKey.h"
#include "DATranslation.h"

#include <set>

namespace quillmoor {

namespace {
std::set<long> browsersOf(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // A set, so each browser is handled once, in ascending ID order, however many of its cookies
    // are listed.
    std::set<long> ids;
    for (const auto& cookie : cookies) {
        ids.insert(cookie.browserID());
    }
    return ids;
}
} // namespace

DAStoreChangeGuard::DAStoreChangeGuard(cookies::DACookieFilter& filter, UserInterface& ui,
                                       cookies::UserDefaults& defaults)
    : filter_(filter), ui_(ui), defaults_(defaults) {}

DAStoreChangeGuard::~DAStoreChangeGuard() = default;

void DAStoreChangeGuard::setBackupFolder(std::filesystem::path folder) {
    // The copies are sealed with the program's data key.
    key_ = std::make_unique<DADataKey>(filter_.environment().programDataFolder());
    backup_ = std::make_unique<DAStoreBackup>(std::move(folder), *key_);
}

bool DAStoreChangeGuard::confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies) {
    for (const long id : browsersOf(cookies)) {
        const auto module = filter_.instanceWithBrowserID(id);
        // Browsers the filter does not know, and those not running, need no confirmation.
        if (!module || !module->isBrowserRunning()) {
            continue;
        }
        DAAlert alert(ui_, defaults_);
        alert.messageText = trf("{} is running.", module->name().value_or(tr("A web browser")));
        alert.informativeText =
            tr("Changes to its cookies may not take effect until it is closed, and it may write them back.");
        alert.buttons = {tr("Clean Anyway"), tr("Cancel")};
        alert.alertStyle = UserInterface::Style::Warning;
        // Any answer but the first button cancels the whole change at that browser.
        if (alert.runModal() != DAAlert::kFirstButtonReturn) {
            return false;
        }
    }
    return true;
}

bool DAStoreChangeGuard::prepareToChange(const std::vector<cookies::DAHTTPCookie>& cookies, bool ask) {
    // Nothing to change, so no alert and no backup.
    if (cookies.empty()) {
        return true;
    }
    if (ask && !confirmRunningBrowsers(cookies)) {
        return false;
    }
    if (!backup_) {
        setBackupFolder(filter_.environment().programDataFolder() / DAStoreBackup::kFolderName);
    }
    for (const long id : browsersOf(cookies)) {
        const auto module = filter_.instanceWithBrowserID(id);
        const auto store = module ? module->pathToDatabase() : std::nullopt;
        std::error_code ec;
        // A store that is unknown or not on disk is skipped rather than treated as a failure; an
        // error from exists counts as absent.
        if (!store || !std::filesystem::exists(*store, ec)) {
            continue;
        }
        // Falls back to the ID's digits; the name also names the copy's folder.
        const auto name = module->name().value_or(std::to_string(id));
        std::string error;
        const auto copy = backup_->backUp(name, *store, &error);
        // Stops at the first failed copy; stores copied earlier in the loop stay copied.
        if (!copy) {
            ui_.showMessage(trf("The {} cookie store could not be copied, so nothing was changed.", name),
                            error, UserInterface::Style::Critical);
            return false;
        }
        // Also shown when the store was already copied earlier in the run, since backUp then
        // answers the same folder.
        ui_.showMessage(
            trf("A copy of the {} cookie store from before the change is in \"{}\".", name, copy->string()),
            "", UserInterface::Style::Informational);
    }
    return true;
}

} // namespace quillmoor
