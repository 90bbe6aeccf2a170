/*
 * Keeps the pane's rows, one per listed domain, in memory beside the store. load() rebuilds them
 * from DACookieList and the stored site icons. add() and remove() change the store first and touch
 * the rows only after the store accepted the change, so a failed write leaves the rows as they
 * were. load() and add() end by sorting the rows by URL, and remove() erases in place, so the rows
 * stay sorted.
 */
#include "DAListPane.h"

#include "DAAlert.h"
#include "DACookieList.h"
#include "DAFaviconManager.h"
#include "DATranslation.h"
#include "DomainTools.h"
#include "Log.h"

#include <algorithm>
#include <sstream>

namespace quillmoor {

DAListPane::DAListPane(UserInterface& ui, cookies::UserDefaults& defaults,
                       std::shared_ptr<DAApplicationStore> store, int status)
    : ui_(ui), defaults_(defaults), store_(std::move(store)), status_(status) {}

std::string DAListPane::label() const {
    // The same text is passed through tr() in remove()'s question, so these two strings also serve
    // as translation keys.
    return status_ == DACookieList::kKeeplist ? "Keeplist" : "Blacklist";
}

std::string DAListPane::suppressionKey() const {
    // These are the preference names DAAlert uses to remember the removal answer, so renaming
    // either one would lose an answer already stored.
    return status_ == DACookieList::kKeeplist ? "kRemoveKeeplistDomainAlert" : "kAlertRemoveBlacklistDomain";
}

void DAListPane::load() {
    rows_.clear();
    // The site icons already stored, read at once.
    const auto icons = DAFaviconManager(store_).allFavicons();
    for (auto& domain : DACookieList(store_).urlsForListStatus(status_)) {
        const auto icon = icons.find(domain);
        rows_.push_back(icon == icons.end() ? DAListObject::objectWithURL(std::move(domain))
                                            : DAListObject::objectWithURL(std::move(domain), icon->second));
    }
    sortRows();
}

void DAListPane::sortRows() {
    std::sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.URL < b.URL; });
}

std::vector<std::string> DAListPane::add(const std::string& text) {
    std::vector<std::string> hosts;
    std::stringstream pieces(text);
    std::string piece;
    // Splits on commas only and gives each piece to DomainTools::host as it is. Pieces that give
    // the same host count once, so "a.com,a.com" adds a single host.
    while (std::getline(pieces, piece, ',')) {
        if (auto host = cookies::DomainTools::host(piece);
            host && std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) {
            hosts.push_back(std::move(*host));
        }
    }
    if (hosts.empty()) {
        return {};
    }
    // The whole batch goes to the store in one call. On failure the rows are left as they were,
    // and the answer is empty, as it is when no host was found.
    if (!DACookieList(store_).insertURLsIntoList(hosts, status_)) {
        cookies::Log::message("DAListPane", "The list could not be changed.");
        return {};
    }
    for (const auto& host : hosts) {
        // A host that is already a row is replaced rather than duplicated: its old row goes before
        // the new one, with a freshly looked-up icon, is appended.
        std::erase_if(rows_, [&](const auto& row) { return row.URL == host; });
        rows_.push_back(DAListObject::objectWithURL(host, DAFaviconManager(store_).faviconForURL(host)));
    }
    sortRows();
    return hosts;
}

bool DAListPane::remove(std::size_t row) {
    // An out-of-range row is refused before any alert is shown.
    if (row >= rows_.size()) {
        return false;
    }
    DAAlert alert(ui_, defaults_);
    alert.messageText = trf("Remove this domain from your {}?", tr(label()));
    alert.informativeText = tr("This cannot be undone.");
    alert.buttons = {tr("Remove"), tr("Cancel")};
    alert.suppressionButtonPreferenceKey = suppressionKey();
    if (alert.runModal() != DAAlert::kFirstButtonReturn) {
        return false;
    }
    // The row is erased only after the store removed the domain, so a failed removal leaves it
    // visible.
    if (!DACookieList(store_).removeURLFromList(rows_[row].URL)) {
        return false;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

} // namespace quillmoor
