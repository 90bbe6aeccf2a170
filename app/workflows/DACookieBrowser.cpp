#include "DACookieBrowser.h"

#include "DACleaningStatisticsManager.h"
#include "DACookieList.h"
#include "DASmartCleaningManager.h"
#include "DASourceTabItemScanner.h"
#include "DomainTools.h"
#include "UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace quillmoor {

namespace {
constexpr const char* kTreatInternetPluginsAsTrackingCookies = "kTreatInternetPluginsAsTrackingCookies";
}

DACookieBrowser::DACookieBrowser(cookies::DACookieFilter& filter, UserInterface& ui,
                                 cookies::UserDefaults& defaults, std::shared_ptr<DAApplicationStore> store)
    : filter_(filter), ui_(ui), defaults_(defaults), store_(std::move(store)) {}

DACookieBrowser::~DACookieBrowser() {
    if (filter_.delegate() == this) {
        filter_.setDelegate(nullptr);
    }
}

void DACookieBrowser::load() {
    filter_.setTreatInternetPluginsAsTrackingCookies(
        defaults_.boolForKey(kTreatInternetPluginsAsTrackingCookies));

    // Group by host; a domain that gives no host is its own key. The map
    // keeps the keys in plain text order.
    const auto cookies = filter_.allCookies();
    ui_.progressStart("Processing Cookies", static_cast<double>(cookies.size()));
    std::map<std::string, std::vector<cookies::DAHTTPCookie>> byHost;
    for (const auto& cookie : cookies) {
        byHost[cookies::DomainTools::host(cookie.domain()).value_or(cookie.domain())].push_back(cookie);
    }

    DACookieList list(store_);
    DASourceTabItemScanner scanner(filter_, DASmartCleaningManager(store_).availableRules(),
                                   [&list](const std::string& domain) { return list.statusForURL(domain); });
    std::vector<Group> built;
    for (auto& [domain, groupCookies] : byHost) {
        auto item = DASourceTabItem::initWithDomain(domain, std::move(groupCookies));
        if (!item) {
            continue;
        }
        auto group = std::make_shared<DASourceTabItem>(std::move(*item));
        scanner.scan(*group);
        ui_.setStatus(fmt::format("Scanning \"{}\" ...", group->domain()));
        ui_.progressAdvance(static_cast<double>(group->cookies().size()));
        built.push_back(std::move(group));
    }
    ui_.progressFinish();

    // Later scans look up the list status with a connection of their own, as
    // they run on the filter's thread.
    auto store = store_;
    auto quickScanner = std::make_unique<DASourceTabItemScanner>(
        filter_, DASmartCleaningManager(store_).availableRules(),
        [store](const std::string& domain) { return DACookieList(store).statusForURL(domain); });

    std::lock_guard lock(mutex_);
    scanner_ = std::move(quickScanner);
    groups_ = built;
    listed_ = std::move(built);
}

void DACookieBrowser::showAllBrowsers() {
    std::lock_guard lock(mutex_);
    listed_ = groups_;
}

void DACookieBrowser::showBrowser(long browserID) {
    std::lock_guard lock(mutex_);
    listed_.clear();
    for (const auto& group : groups_) {
        const auto ids = group->browserIDs();
        if (std::find(ids.begin(), ids.end(), browserID) != ids.end()) {
            listed_.push_back(group);
        }
    }
}

std::vector<DACookieBrowser::Group> DACookieBrowser::groups() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

std::vector<DACookieBrowser::Group> DACookieBrowser::listedGroups() const {
    std::lock_guard lock(mutex_);
    return listed_;
}

DACookieBrowser::Group DACookieBrowser::groupWithDomain(const std::string& domain) const {
    const auto host = cookies::DomainTools::host(domain).value_or(domain);
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        if (group->domain() == domain || group->domain() == host) {
            return group;
        }
    }
    return nullptr;
}

int DACookieBrowser::listStatus(const DASourceTabItem& group) const {
    return DACookieList(store_).statusForURL(group.domain());
}

bool DACookieBrowser::shouldKeep(const DASourceTabItem& group) const {
    return shouldKeep(group, listStatus(group));
}

bool DACookieBrowser::shouldKeep(const DASourceTabItem& group, int listStatus) {
    if (const auto& rule = group.smartCleaningRule()) {
        return rule->keepStatus();
    }
    if (listStatus == DACookieList::kKeeplist) {
        return true;
    }
    if (group.tracks) {
        return false;
    }
    return listStatus != DACookieList::kBlacklist;
}

std::vector<cookies::DAHTTPCookie> DACookieBrowser::cookiesToClean() const {
    DACookieList list(store_);
    return cookiesToClean(list);
}

std::vector<cookies::DAHTTPCookie> DACookieBrowser::cookiesToClean(DACookieList& list) const {
    std::vector<cookies::DAHTTPCookie> result;
    for (const auto& group : listedGroups()) {
        const int status = list.statusForURL(group->domain());
        if (shouldKeep(*group, status)) {
            continue;
        }
        const bool everything = group->smartCleaningRule() || status == DACookieList::kBlacklist;
        for (const auto& cookie : group->cookies()) {
            if (everything || filter_.isAdCookie(cookie) || filter_.isFlashCookie(cookie)) {
                result.push_back(cookie);
            }
        }
    }
    return result;
}

std::size_t DACookieBrowser::clean() {
    for (const auto& group : listedGroups()) {
        group->unread = false;
    }
    const auto collected = cookiesToClean();
    if (collected.empty()) {
        ui_.showMessage("Please choose at least one domain to clean.", "", UserInterface::Style::Critical);
        return 0;
    }

    ui_.progressStart("Preparing ...", 1.0);
    {
        std::lock_guard lock(mutex_);
        cleaning_ = true;
        removed_ = 0;
    }
    filter_.setDelegate(this);
    filter_.removeCookies(collected);
    std::size_t removed = 0;
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return !cleaning_; });
        removed = removed_;
    }
    filter_.setDelegate(nullptr);
    ui_.progressFinish();
    // The message counts what was handed to the filter, as the user chose it.
    ui_.notify("Your Mac is clean!",
               fmt::format("Quillmoor has removed {} cookies from your Mac.", collected.size()));
    return removed;
}

bool DACookieBrowser::confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies) {
    std::set<long> ids;
    for (const auto& cookie : cookies) {
        ids.insert(cookie.browserID());
    }
    for (const long id : ids) {
        const auto module = filter_.instanceWithBrowserID(id);
        if (!module || !module->isBrowserRunning()) {
            continue;
        }
        UserInterface::Question question;
        question.message = fmt::format("{} is running.", module->name().value_or("A web browser"));
        question.informativeText =
            "Changes to its cookies may not take effect until it is closed, and it may write them back.";
        question.buttons = {"Clean Anyway", "Cancel"};
        question.cancelIndex = 1;
        question.style = UserInterface::Style::Warning;
        if (ui_.ask(question) != 0) {
            return false;
        }
    }
    return true;
}

void DACookieBrowser::didRemoveCookie(cookies::DACookieFilter& filter, const cookies::DAHTTPCookie& cookie) {
    ui_.progressSet(static_cast<double>(filter.operationProgress()));
    ui_.setStatus(fmt::format("Removing \"{}\" ...", cookie.name()));
    {
        std::lock_guard lock(mutex_);
        ++removed_;
        // The groups lose the cookie; a group left empty leaves both lists.
        for (const auto& group : listed_) {
            if (std::find(group->cookies().begin(), group->cookies().end(), cookie) !=
                group->cookies().end()) {
                group->removeCookie(cookie);
                if (scanner_) {
                    scanner_->scan(*group);
                }
            }
        }
        const auto empty = [](const Group& group) { return group->cookies().empty(); };
        std::erase_if(listed_, empty);
        std::erase_if(groups_, empty);
    }
    DACleaningStatisticsManager::storeObjectInStatistics(cookie, filter.isAdCookie(cookie), store_);
}

void DACookieBrowser::didFinishProcessing(cookies::DACookieFilter&) {
    // A cancelled batch can report its end twice; only the first one counts.
    std::lock_guard lock(mutex_);
    if (!cleaning_) {
        return;
    }
    cleaning_ = false;
    finished_.notify_all();
}

} // namespace quillmoor
