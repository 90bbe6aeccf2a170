#pragma once

#include "DAChangeOutcome.h"
#include "DAHTTPCookie.h"
#include "Environment.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cookies {

class UserDefaults;

// One browser or plug-in whose cookies are managed: where it keeps them, how
// to read, delete and insert one, and how to describe the browser. Modules
// hold no state of their own; everything is computed from the file system,
// the installation check and the user defaults each time it is asked, and
// any method may be called from any thread.
class DABrowserInstance {
  public:
    // Browser IDs never change: cookies, undo records, the trash, statistics
    // and schedules refer to them. Built-in modules use 1 to 19 and, since
    // there are more of them than that, the block 1000 to 1999; plug-ins use
    // 20 or more outside that block.
    static constexpr long kFirstPluginBrowserID = 20;
    static constexpr long kFirstBuiltInBlockBrowserID = 1000;
    static constexpr long kLastBuiltInBlockBrowserID = 1999;
    // Whether a plug-in module may use the ID.
    static constexpr bool isPluginBrowserID(long browserID) {
        return browserID >= kFirstPluginBrowserID &&
               (browserID < kFirstBuiltInBlockBrowserID || browserID > kLastBuiltInBlockBrowserID);
    }

    // `environment` says where the user's files are; `defaults` holds the
    // profile choice (the process's standard defaults when null).
    explicit DABrowserInstance(Environment environment = Environment::current(),
                               UserDefaults* defaults = nullptr);
    virtual ~DABrowserInstance() = default;
    DABrowserInstance(const DABrowserInstance&) = delete;
    DABrowserInstance& operator=(const DABrowserInstance&) = delete;

    // Every cookie of the store, each passing isValidCookie and carrying the
    // module's browser ID. May throw when the store cannot be read.
    virtual std::vector<DAHTTPCookie> cookies();
    // The store file or folder; nothing when the store has none.
    virtual std::optional<std::filesystem::path> pathToDatabase();
    // The paths a store watcher looks at: where the store is, and where it
    // will be once the browser makes it (by default pathToDatabase).
    virtual std::vector<std::filesystem::path> pathsToMonitor();
    virtual std::size_t numberOfCookies();
    // Removes / adds a cookie and answers what happened: changed, unchanged
    // (it was not there, or was there already) or failed with the reason
    // (also logged).
    virtual DAChangeOutcome deleteCookie(const DAHTTPCookie& cookie);
    virtual DAChangeOutcome setCookie(const DAHTTPCookie& cookie);
    // Several at once: one outcome per cookie, in order. By default one by
    // one; stores that can write many changes in one go do.
    virtual std::vector<DAChangeOutcome> deleteCookies(const std::vector<DAHTTPCookie>& cookies);
    virtual std::vector<DAChangeOutcome> setCookies(const std::vector<DAHTTPCookie>& cookies);
    // Changes stored cookies in place: the row (or rows) of each cookie's
    // key — domain, name and path, and the store's own key properties the
    // record carries — takes the cookie's value, expiry, secure and HTTP-only
    // flags and same-site policy, written the way the store writes them
    // (encrypted where it encrypts); every other column stays as it was.
    // Unchanged when the store holds no such cookie. By default: failed.
    virtual std::vector<DAChangeOutcome> rewriteCookies(const std::vector<DAHTTPCookie>& cookies);
    // Removes the row (or rows) of exactly each cookie's key, leaving cookies
    // of the same name under other paths alone. By default: failed.
    virtual std::vector<DAChangeOutcome> deleteExactCookies(const std::vector<DAHTTPCookie>& cookies);
    // Which namesakes the store keeps apart beside host, name and path:
    // partitioned cookies (under a top-level site) and cookies of containers
    // (Firefox's userContextId and other origin attributes). A cookie of a
    // kind the store has no notion of cannot be put into it as it is.
    // By default: neither.
    virtual bool keepsPartitionedCookies() const;
    virtual bool keepsContainerCookies() const;
    // The names of the store's containers by their number (Firefox's
    // userContextId); by default none.
    virtual std::map<std::int64_t, std::string> containerNames();
    // Whether the browser is running now, so that changes to its store may
    // not take effect (or may be overwritten) until it is closed. Asking
    // never disturbs the browser.
    virtual bool isBrowserRunning();

    // User profiles: the chosen profile folder is kept in the user defaults
    // under "kCurrent<name without spaces>Profile".
    std::string userProfilePreferenceKey() const;
    void setActiveUserProfile(const std::string& profile);
    std::optional<std::string> activeUserProfile();
    bool hasCustomUserProfile();
    virtual std::vector<std::string> userProfiles();
    virtual std::string localizableNameForProfileFolderNamed(const std::string& folder);
    virtual bool supportsUserProfiles() const;

    virtual long browserID() const;
    virtual std::optional<std::string> name() const;
    virtual std::optional<std::string> shortName() const;
    // The installed version, as the installation check reports it.
    virtual std::optional<std::string> version();
    // The version the browser last recorded in its own profile files; the
    // installation check falls back to it when the installation records
    // none. Nothing by default.
    virtual std::optional<std::string> profileVersion();
    virtual std::optional<std::string> downloadURL() const;
    // A path to the browser's icon image; nothing when the browser is not installed.
    virtual std::optional<std::filesystem::path> icon();

    // The entries under the folder at pathToDatabase, recursively, skipping
    // hidden entries (and not descending into hidden folders).
    std::vector<std::filesystem::path> directoryEnumerator();

    std::string description();

    // Built-in modules answer true.
    virtual bool isNativePlugin() const;

    // Asked of plug-in modules only: whether their browser is present.
    virtual bool isInstalled();
    // The addresses of the browser's history and bookmarks. Built-in modules
    // read them from the browser's own files without ever writing to or
    // locking them; a file that cannot be read gives nothing (logged), never
    // an exception.
    virtual std::vector<std::string> browsingHistory();
    virtual std::vector<std::string> bookmarks();
    // The history as (address, number of visits). By default every address
    // of browsingHistory() with one visit, so that plug-ins need answer only
    // that; built-in modules read the browser's counts and answer
    // browsingHistory() from them.
    virtual std::vector<std::pair<std::string, long>> browsingHistoryVisits();

    const Environment& environment() const { return environment_; }

  protected:
    // The addresses of a history with visit counts, in its order.
    static std::vector<std::string> addressesOf(const std::vector<std::pair<std::string, long>>& visits);

    UserDefaults& defaults() const;
    // The class name used in log lines ("[DAChrome] …").
    std::string className() const;
    // Logs that the base class was asked to do something only a module can.
    void logUnimplemented(const std::string& operation) const;
    // Logs "Could not read the <what> of <browser> at "<file>": <reason>",
    // unless the file does not exist: a profile without it yet (nothing
    // bookmarked, no history) is nothing to report.
    static void logUnreadableFile(const std::string& className, const std::string& what,
                                  const std::string& browserName, const std::filesystem::path& file,
                                  const std::string& reason);

  private:
    Environment environment_;
    UserDefaults* defaults_;
};

using DABrowserInstancePtr = std::shared_ptr<DABrowserInstance>;

} // namespace cookies
