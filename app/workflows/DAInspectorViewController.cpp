/*
 * Drives the inspector of one domain group. Per-name tracking marks, the visit count and the
 * container names are computed either at once or on a private queue, and the domain's server may
 * be probed there too. Facts, cookie rows and the status line are then formatted from that state.
 * Changes go through the cookie browser, replace the held item with a reduced copy and post the
 * edited notification. Queued work reaches the inspector only through a shared pointer to it,
 * which the destructor sets to null, so results that arrive after destruction are dropped.
 */
#include "DAInspectorViewController.h"

#include "DAAlert.h"
#include "DACookiePlace.h"

#include "DACookieFilter.h"
#include "DACookieList.h"
#include "DALocalizedDateFormatter.h"
#include "DAMutableURLRequest.h"
#include "DATranslation.h"
#include "DomainTools.h"
#include "HTTPClient.h"
#include "Log.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace quillmoor {

namespace {

// Seconds the HEAD request of the server check may take.
constexpr double kServerCheckTimeout = 15.0;
// Flash cookies are files of their own: the only ones a file manager can show.
constexpr long kFlashBrowserID = 9;

std::string yesNo(bool value) {
    return value ? tr("Yes") : tr("No");
}

} // namespace

// domain_ is read from item_, which is declared before it and so is already set; takeGroup never
// changes domain_. self_ is shared so that queued work can see whether the inspector still exists.
DAInspectorViewController::DAInspectorViewController(DACookieBrowser& browser, DACookieBrowser::Group item,
                                                     cookies::UserDefaults& defaults, Options options)
    : browser_(browser), item_(std::move(item)), domain_(item_ ? item_->domain() : std::string()),
      defaults_(defaults), options_(std::move(options)), server_{tr("N/A"), kNoStatus},
      self_(std::make_shared<DAInspectorViewController*>(this)) {
    // Every unset option gets a default here, so later code calls them without checking.
    if (!options_.client) {
        options_.client = std::make_shared<cookies::HTTPClient>(std::filesystem::path());
    }
    if (!options_.serverAddress) {
        options_.serverAddress = [](const std::string& domain) { return "https://" + domain; };
    }
    if (!options_.openURL) {
        options_.openURL = [](const std::string& url) { return cookies::Workspace::openURL(url); };
    }
    if (!options_.revealFile) {
        options_.revealFile = [](const std::filesystem::path& file) {
            return cookies::Workspace::openURL("file://" + file.parent_path().string());
        };
    }
    // The default captures the browser's store at construction and writes the domain into that
    // store's lists.
    if (!options_.setListStatus) {
        auto store = browser_.store();
        options_.setListStatus = [store](const std::string& domain, int status) {
            return DACookieList(store).insertURLsIntoList({domain}, status);
        };
    }
}

DAInspectorViewController::~DAInspectorViewController() {
    // Work still queued finds nobody to report to; it holds nothing of the
    // inspector's, so the inspector does not wait for it.
    *self_ = nullptr;
}

// A name is marked as tracking if any cookie of that name in the group is an ad or Flash cookie.
// Container names are fetched once per browser ID, and only for browsers with cookies in a
// container. A browser without a filter module gets an empty map, and a missing visit lookup gives
// 0 visits.
DAInspectorViewController::Setup
DAInspectorViewController::computeSetup(const DASourceTabItem& item, const cookies::DACookieFilter& filter,
                                        const DASourceTabItemValues::LookUps& lookUps) {
    Setup setup;
    for (const auto& cookie : item.cookies()) {
        // operator[] creates the entry as false, and the OR keeps an earlier true: with two
        // cookies named "id", the first an ad cookie, the name stays marked.
        auto& mark = setup.trackingNames[cookie.name()];
        mark = mark || filter.isAdCookie(cookie) || filter.isFlashCookie(cookie);
        if (DACookiePlace::container(cookie) && !setup.containerNames.contains(cookie.browserID())) {
            const auto module = filter.instanceWithBrowserID(cookie.browserID());
            setup.containerNames[cookie.browserID()] =
                module ? module->containerNames() : std::map<std::int64_t, std::string>();
        }
    }
    setup.visitCount = lookUps.visitCount ? lookUps.visitCount(item.domain()) : 0;
    return setup;
}

void DAInspectorViewController::applySetup(Setup setup) {
    trackingNames_ = std::move(setup.trackingNames);
    visitCount_ = setup.visitCount;
    containerNames_ = std::move(setup.containerNames);
}

// Runs on the calling thread; with no item the earlier marks and counts stay as they were.
void DAInspectorViewController::setupInspector() {
    if (item_) {
        applySetup(computeSetup(*item_, browser_.filter(), browser_.lookUps()));
    }
}

void DAInspectorViewController::prepareInspector(std::function<void()> ready) {
    const bool check = defaults_.boolForKey(kInspectorCheckAvailability);
    // The server status is set before any work is queued, so facts built meanwhile show "Checking
    // Status ..." or N/A.
    server_ = check ? Status{tr("Checking Status ..."), kPartlyAvailable} : Status{tr("N/A"), kNoStatus};
    std::weak_ptr<DAInspectorViewController*> weak = self_;
    // finish is called on the inspector's queue and moves to the main queue before it touches any
    // member.
    auto finish = [weak, ready = std::move(ready)](std::shared_ptr<Setup> setup,
                                                   std::shared_ptr<std::optional<Status>> server) {
        cookies::MainQueue::shared().async([weak, ready, setup, server] {
            const auto self = weak.lock();
            // Either the shared pointer is gone or the destructor set it to null; in both cases
            // the inspector no longer exists and the results are dropped.
            if (!self || *self == nullptr) {
                return;
            }
            auto* inspector = *self;
            inspector->applySetup(std::move(*setup));
            // The status is replaced only when a check ran; otherwise the value set above stays.
            if (*server) {
                inspector->server_ = **server;
            }
            inspector->prepared_ = true;
            if (ready) {
                ready();
            }
        });
    };
    // Without an item, an empty setup still goes through the main queue, so marks, visits and
    // containers are cleared and ready is still called.
    if (!item_) {
        finish(std::make_shared<Setup>(), std::make_shared<std::optional<Status>>());
        return;
    }
    // One at a time on the inspector's queue: the marks, then the server.
    auto setup = std::make_shared<Setup>();
    auto server = std::make_shared<std::optional<Status>>();
    // The item pointer and the look-ups are copied into the tasks; the filter is passed by
    // reference into the browser.
    auto item = item_;
    auto lookUps = browser_.lookUps();
    auto& filter = browser_.filter();
    // setup and server are shared between the tasks: earlier tasks write them and the last one
    // reads them.
    queue_.async([setup, item, &filter, lookUps] { *setup = computeSetup(*item, filter, lookUps); });
    if (check) {
        queue_.async([client = options_.client, address = options_.serverAddress(domain_),
                      publicOnly = options_.publicAddressesOnly,
                      server] { *server = checkServer(*client, address, publicOnly); });
    }
    // Queued last, so it runs after the setup task and the optional check have filled their slots.
    queue_.async([finish, setup, server] { finish(setup, server); });
}

DAInspectorViewController::Status DAInspectorViewController::checkServerAvailability() const {
    return checkServer(*options_.client, options_.serverAddress(domain_), options_.publicAddressesOnly);
}

// Sends a HEAD request without cookie handling, following only same-site redirects, with the body
// capped at 64 * 1024 = 65536 bytes. The code shown is the HTTP status, or the client's error code
// when the status is 0; a failed response with status 0 and error code 7 gives "Unavailable (7)".
DAInspectorViewController::Status DAInspectorViewController::checkServer(const cookies::HTTPClient& client,
                                                                         const std::string& address,
                                                                         bool publicAddressesOnly) {
    auto request = cookies::DAMutableURLRequest::requestWithURL(
        address, cookies::HTTPRequest::CachePolicy::ReturnCacheDataElseLoad, kServerCheckTimeout);
    request.handleCookies = false;
    // Whether the server answers needs no body, and no hop off the site: a
    // redirect elsewhere is the site's answer.
    request.method = "HEAD";
    request.redirects = cookies::HTTPRequest::RedirectPolicy::SameSite;
    request.publicAddressesOnly = publicAddressesOnly;
    request.maximumBodySize = 64 * 1024;
    const auto response = client.send(request);
    const long code = response.statusCode != 0 ? response.statusCode : response.errorCode;
    if (response.failed()) {
        cookies::Log::error("DAInspectorViewController", response.errorDescription, response.errorDomain,
                            response.errorCode);
        return {trf("Unavailable ({})", code), kUnavailable};
    }
    return {trf("Active ({})", code), kAvailable};
}

// A name with no entry, for example before any setup has run, counts as not tracking.
bool DAInspectorViewController::isTracking(const cookies::DAHTTPCookie& cookie) const {
    const auto found = trackingNames_.find(cookie.name());
    return found != trackingNames_.end() && found->second;
}

// Counts the tracking cookies and the distinct browser IDs among the group's cookies, then formats
// ten fact rows.
std::vector<DAInspectorViewController::Fact> DAInspectorViewController::facts() const {
    const std::size_t cookieCount = item_ ? item_->cookies().size() : 0;
    long tracking = 0;
    std::set<long> owners;
    if (item_) {
        for (const auto& cookie : item_->cookies()) {
            tracking += isTracking(cookie) ? 1 : 0;
            owners.insert(cookie.browserID());
        }
    }
    std::string visited = tr("No");
    // 5 visits give "Yes (5 times)", 1 gives "Yes (Once)", and 0 or less gives "No".
    if (visitCount_ >= 2) {
        visited = trf("Yes ({} times)", visitCount_);
    } else if (visitCount_ == 1) {
        visited = tr("Yes (Once)");
    }
    std::string lists = tr("None");
    // A smart cleaning rule wins over the keeplist or blacklist status and shows the rule's name.
    if (item_ && item_->smartCleaningRule()) {
        lists = item_->smartCleaningRule()->name();
    } else if (item_) {
        const int status = browser_.listStatus(*item_);
        lists = status == DACookieList::kBlacklist  ? tr("Blacklist")
                : status == DACookieList::kKeeplist ? tr("Keeplist")
                                                    : tr("None");
    }
    // No cookies left: no share to give (the inspector closes then).
    const double share = cookieCount == 0 ? 0.0 : 100.0 * static_cast<double>(tracking) / cookieCount;
    // With 3 tracking cookies out of 8, the row reads "3 (37.5%)".
    return {
        {tr("Web Address"), "favicon", domain_},
        {tr("Server Location"), cookies::DomainTools::TLD(domain_), cookies::DomainTools::country(domain_)},
        {tr("Server Status"), server_.icon, server_.text},
        {tr("Secure"), "", yesNo(item_ && item_->secure)},
        {tr("Bookmarked"), "", yesNo(item_ && item_->bookmarked)},
        {tr("Visited"), "", visited},
        {tr("Cookies"), "", std::to_string(cookieCount)},
        {tr("Tracking Cookies"), "", fmt::format("{} ({:.1f}%)", tracking, share)},
        {tr("Cookie Owners"), "", std::to_string(owners.size())},
        {tr("Associated Lists"), "", lists},
    };
}

std::string DAInspectorViewController::descriptionForCookie(const cookies::DAHTTPCookie& cookie) const {
    // A cookie without an expiry date is shown as a session cookie.
    const auto expires = cookie.expiresDate();
    const std::string expiry = expires ? cookies::DALocalizedDateFormatter::localizedStringFromDate(
                                             *expires, cookies::DALocalizedDateFormatter::Style::Medium,
                                             cookies::DALocalizedDateFormatter::Style::None)
                                       : tr("Session");
    // The owner is the last installed module of the cookie's browser.
    std::string owner;
    // Every module is scanned; a later match overwrites an earlier one, and a module without a
    // name leaves the owner empty.
    for (const auto& module : browser_.filterModules()) {
        if (module->browserID() == cookie.browserID()) {
            owner = module->name().value_or("");
        }
    }
    // Shows the host derived from the cookie's domain, or the domain as it is when no host can be
    // derived.
    return trf("URL: {}, Expires: {}, Created by: {}",
               cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain()), expiry, owner);
}

std::vector<DAInspectorViewController::CookieRow> DAInspectorViewController::cookieRows() const {
    std::vector<CookieRow> rows;
    if (!item_) {
        return rows;
    }
    rows.reserve(item_->cookies().size());
    for (const auto& cookie : item_->cookies()) {
        CookieRow row;
        row.tracking = isTracking(cookie);
        // The secure icon wins over the tracking icon; a secure tracking cookie still has
        // row.tracking set.
        row.icon = cookie.isSecure() ? "Secure" : row.tracking ? "Tracking" : "TrustedCheckmark";
        row.name = cookie.name();
        row.value = cookie.value().empty() ? tr("(Empty)") : cookie.value();
        row.toolTip = descriptionForCookie(cookie);
        // Stands in for browsers with no container names computed.
        static const std::map<std::int64_t, std::string> kNone;
        const auto names = containerNames_.find(cookie.browserID());
        for (const auto& phrase :
             DACookiePlace::phrases(cookie, names == containerNames_.end() ? kNone : names->second)) {
            // Place phrases are joined with ", ", with no separator before the first.
            row.place += (row.place.empty() ? "" : ", ") + phrase;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The trash message wins over the tracking check; otherwise one tracking cookie makes the whole
// domain show as tracking.
DAInspectorViewController::Status DAInspectorViewController::status() const {
    if (options_.inTrash) {
        return {tr("This domain is in the Trash."), "TrashFull"};
    }
    bool tracks = false;
    if (item_) {
        for (const auto& cookie : item_->cookies()) {
            tracks = tracks || isTracking(cookie);
        }
    }
    return tracks ? Status{tr("This domain uses tracking cookies."), "Tracking"}
                  : Status{tr("This domain's cookies are safe."), "TrustedCheckmark"};
}

bool DAInspectorViewController::validateMenuItem(const std::string& action,
                                                 std::optional<std::size_t> selectedRow) const {
    // A row counts as selected only when it exists in the current item's cookies.
    const bool selected = selectedRow && item_ && *selectedRow < item_->cookies().size();
    if (action == "removeCookie:") {
        return selected;
    }
    if (action == "showInFinder:") {
        // Only a selected cookie from the Flash browser ID can be shown as a file.
        return selected && item_->cookies()[*selectedRow].browserID() == kFlashBrowserID;
    }
    // Always enabled, even without an item; visitDomain then fails on an empty domain.
    if (action == "removeAllCookies:" || action == "visitDomain:") {
        return true;
    }
    if (action == "setListStatus:") {
        // List changes are disabled while a smart cleaning rule governs the group.
        return item_ && !item_->smartCleaningRule();
    }
    return false;
}

bool DAInspectorViewController::removeCookies(const std::vector<cookies::DAHTTPCookie>& cookies) {
    // With nothing to remove, or when the browser will not prepare the change, nothing changes and
    // false is returned.
    if (cookies.empty() || !browser_.prepareToChange(cookies)) {
        return false;
    }
    const auto removal = browser_.removeCookiesOfGroups(cookies);
    // The item loses the cookies that left their stores.
    auto changed = std::make_shared<DASourceTabItem>(*item_);
    changed->removeCookies(removal.changed);
    item_ = std::move(changed);
    // Posted after every attempted removal, even one where every cookie failed.
    cookies::NotificationCenter::defaultCenter().post(kEditedNotification);
    if (!removal.failures.empty()) {
        // One alert gives the count of failures but the reason of the first one only.
        DAAlert::alertWithMessageText(
            browser_.userInterface(),
            trf("{} cookies could not be removed; they are still in your browsers.", removal.failures.size()),
            removal.failures.front().reason, true);
    }
    // True only when at least one cookie left its store.
    return removal.count() > 0;
}

std::optional<cookies::DAHTTPCookie> DAInspectorViewController::cookieAt(std::size_t row) const {
    if (!item_ || row >= item_->cookies().size()) {
        return std::nullopt;
    }
    return item_->cookies()[row];
}

void DAInspectorViewController::takeGroup(DACookieBrowser::Group item) {
    // A null group becomes an empty item, so item_ stays non-null and its rows go empty; domain_
    // keeps its old value.
    item_ = item ? std::move(item) : std::make_shared<DASourceTabItem>();
    setupInspector();
}

bool DAInspectorViewController::removeCookie(std::size_t row) {
    if (!validateMenuItem("removeCookie:", row)) {
        return false;
    }
    return removeCookies({item_->cookies()[row]});
}

bool DAInspectorViewController::removeAllCookies() {
    if (!item_) {
        return false;
    }
    // A copy: the item changes as its cookies go.
    const auto cookies = item_->cookies();
    return removeCookies(cookies);
}

// Refused while no item exists or while a smart rule governs the group; a failed write is logged
// and posts no notification.
bool DAInspectorViewController::setListStatus(int listStatus) {
    if (!validateMenuItem("setListStatus:", std::nullopt)) {
        return false;
    }
    if (!options_.setListStatus(domain_, listStatus)) {
        cookies::Log::message("DAInspectorViewController", "The list could not be changed.");
        return false;
    }
    cookies::NotificationCenter::defaultCenter().post(kEditedNotification);
    return true;
}

bool DAInspectorViewController::visitDomain() const {
    // Opens the stored domain over plain http; an empty domain returns false without calling
    // openURL.
    return !domain_.empty() && options_.openURL("http://" + domain_);
}

bool DAInspectorViewController::showInFinder(std::size_t row) const {
    // Only valid for a selected Flash cookie; the cookie's path goes to revealFile, whose default
    // opens the file's folder.
    if (!validateMenuItem("showInFinder:", row)) {
        return false;
    }
    return options_.revealFile(item_->cookies()[row].path());
}

} // namespace quillmoor
