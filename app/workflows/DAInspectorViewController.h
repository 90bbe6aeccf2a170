#pragma once

#include "DACookieBrowser.h"
#include "DispatchQueue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class HTTPClient;
class UserDefaults;
} // namespace cookies

namespace quillmoor {

// The inspector of one domain group of the cookie browser: its facts, its
// cookies with their tracking marks, a check whether its web server answers,
// and the changes the user makes from there (removing cookies, the lists,
// visiting the site, showing a cookie's file).
class DAInspectorViewController {
  public:
    static constexpr const char* kEditedNotification = "DAInspectorViewControllerEditedNotification";
    static constexpr const char* kInspectorCheckAvailability = "kInspectorCheckAvailability";

    // The server status marks.
    static constexpr const char* kAvailable = "Available";
    static constexpr const char* kUnavailable = "Unavailable";
    static constexpr const char* kPartlyAvailable = "PartlyAvailable";
    static constexpr const char* kNoStatus = "NoStatus";

    struct Options {
        // Sends the server check (default: a client without a cache folder).
        std::shared_ptr<cookies::HTTPClient> client;
        // The address checked for a domain (default: "https://<domain>").
        std::function<std::string(const std::string& domain)> serverAddress;
        // The check refuses loopback, private and link-local addresses: a
        // domain from a cookie store must not make the program probe the
        // user's own network (off for a test server).
        bool publicAddressesOnly = true;
        // Opens an address in the default browser (default: the desktop's handler).
        std::function<bool(const std::string& url)> openURL;
        // Shows a file in the desktop's file manager (default: opens its folder).
        std::function<bool(const std::filesystem::path& file)> revealFile;
        // Sets the group's list status (default: straight into the lists).
        std::function<bool(const std::string& domain, int listStatus)> setListStatus;
        // The item is shown from the trash.
        bool inTrash = false;
    };

    // A fact row: label, icon name and value.
    struct Fact {
        std::string label;
        std::string icon;
        std::string value;
    };
    struct CookieRow {
        std::string icon;
        std::string name;
        std::string value;
        // The partition and container the browser keeps it under ("" for none).
        std::string place;
        std::string toolTip;
        bool tracking = false;
    };
    struct Status {
        std::string text;
        std::string icon;
    };

    // The browser and the defaults must outlive the inspector.
    DAInspectorViewController(DACookieBrowser& browser, DACookieBrowser::Group item,
                              cookies::UserDefaults& defaults, Options options);
    ~DAInspectorViewController();
    DAInspectorViewController(const DAInspectorViewController&) = delete;
    DAInspectorViewController& operator=(const DAInspectorViewController&) = delete;

    // Sets up the inspector and, when the preference says so, checks the
    // server, one after the other off the main queue; `ready` is called on
    // the main queue when both are done.
    void prepareInspector(std::function<void()> ready);
    bool prepared() const { return prepared_; }
    // The tracking marks and the visit count, at once on the calling thread.
    void setupInspector();
    // Requests the domain's address and answers the status text and mark
    // (any thread).
    Status checkServerAvailability() const;

    const DACookieBrowser::Group& item() const { return item_; }
    bool hasCookies() const { return item_ && !item_->cookies().empty(); }
    // The cookie of a row of `cookieRows`; none for no such row.
    std::optional<cookies::DAHTTPCookie> cookieAt(std::size_t row) const;
    // The group as it is after a change made elsewhere (an edit): its rows
    // and tracking marks follow. A gone group leaves no cookies.
    void takeGroup(DACookieBrowser::Group item);
    std::vector<Fact> facts() const;
    std::vector<CookieRow> cookieRows() const;
    Status status() const;
    const Status& serverStatus() const { return server_; }

    // Whether an action ("removeCookie:", "showInFinder:", ...) may run with
    // the selected cookie row.
    bool validateMenuItem(const std::string& action, std::optional<std::size_t> selectedRow) const;
    // Each change posts the edited notification; false when nothing changed.
    bool removeCookie(std::size_t row);
    bool removeAllCookies();
    bool setListStatus(int listStatus);
    bool visitDomain() const;
    bool showInFinder(std::size_t row) const;

  private:
    struct Setup {
        std::map<std::string, bool> trackingNames;
        long visitCount = 0;
        // The container names of the browsers whose containers hold cookies of the group.
        std::map<long, std::map<std::int64_t, std::string>> containerNames;
    };
    static Status checkServer(const cookies::HTTPClient& client, const std::string& address,
                              bool publicAddressesOnly);
    static Setup computeSetup(const DASourceTabItem& item, const cookies::DACookieFilter& filter,
                              const DASourceTabItemValues::LookUps& lookUps);
    void applySetup(Setup setup);
    bool removeCookies(const std::vector<cookies::DAHTTPCookie>& cookies);
    bool isTracking(const cookies::DAHTTPCookie& cookie) const;
    std::string descriptionForCookie(const cookies::DAHTTPCookie& cookie) const;

    DACookieBrowser& browser_;
    DACookieBrowser::Group item_;
    std::string domain_;
    std::map<long, std::map<std::int64_t, std::string>> containerNames_;
    cookies::UserDefaults& defaults_;
    Options options_;
    // Tracking marks by cookie name, and the domain's visits.
    std::map<std::string, bool> trackingNames_;
    long visitCount_ = 0;
    Status server_;
    bool prepared_ = false;
    cookies::DispatchQueue queue_{"DAInspectorQueue"};
    std::shared_ptr<DAInspectorViewController*> self_;
};

} // namespace quillmoor
