/*
 * Fetches a site's favicon on a bounded operation queue and reports to a delegate.
 * fetchFaviconFromURL first offers the delegate's cache; otherwise it counts a pending download
 * and queues an operation that loads the site page, picks an icon address from its head, loads
 * that icon and hands back a scaled PNG. The queue is started only while the fetcher is neither
 * paused nor, for the shared fetcher, held by a SharedHold; pause, the end of the last hold and
 * resumeWhenFree start it again. pending_, cancels_ and the resumed_ condition under mutex_ let
 * waitUntilFetched tell when queued work has run, been cancelled or can only wait for a
 * resumption.
 */
#include "DAFaviconFetcher.h"

#include "DAFaviconImage.h"
#include "DAMutableURLRequest.h"
#include "DAOperation.h"
#include "Environment.h"
#include "HTMLParser.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "TextComparison.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fmt/format.h>
#include <string_view>
#include <unicode/ucnv.h>

namespace cookies {

namespace {

constexpr const char* kClassName = "DAFaviconFetcher";

// The page as UTF-8: from its declared character set, else UTF-8 when it
// reads as such, else Latin-1. Nothing when the declared set is unknown.
std::optional<std::string> decodePage(const HTTPResponse& response) {
    // With no declared set, bytes that are valid UTF-8 are returned unchanged, so a plain ASCII
    // page with no charset passes straight through.
    const std::string bytes(response.body.begin(), response.body.end());
    const auto charset = response.textEncodingName();
    if (!charset && TextComparison::isValidUTF8(bytes)) {
        return bytes;
    }
    // An empty body is returned as is, whatever charset was declared, so the converter never gets
    // zero bytes.
    if (bytes.empty()) {
        return bytes;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The buffer allows four UTF-8 bytes per source byte, plus one for the terminator that
    // ucnv_convert writes.
    std::string converted(bytes.size() * 4 + 1, '\0');
    const int32_t length = ucnv_convert("UTF-8", charset ? charset->c_str() : "ISO-8859-1", converted.data(),
                                        static_cast<int32_t>(converted.size()), bytes.data(),
                                        static_cast<int32_t>(bytes.size()), &status);
    // An unknown charset name or a failed conversion yields nothing, and the caller reports that
    // the encoding could not be determined.
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    converted.resize(static_cast<std::size_t>(length));
    return converted;
}

// The host of an absolute http or https address, in lower case; empty for
// anything else.
std::string hostOf(const std::string& address) {
    const auto scheme = address.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::string_view name(address.data(), scheme);
    if (name != "http" && name != "https") {
        return {};
    }
    const auto start = scheme + 3;
    auto end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    authority = authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (!authority.empty() && authority.front() == '[') {
        authority = authority.substr(0, authority.find(']') + 1);
    } else {
        authority = authority.substr(0, authority.find(':'));
    }
    std::transform(authority.begin(), authority.end(), authority.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return authority;
}

} // namespace

namespace {

// The holds on the shared fetcher, and the fetcher once made.
std::atomic<int> sharedHolds{0};
// Set only by sharedFetcher and cleared by the shared fetcher's destructor, so a hold that ends
// while it is unset only decrements the count.
std::atomic<DAFaviconFetcher*> sharedInstance{nullptr};

} // namespace

// A hold may be taken before the shared fetcher exists; the count takes effect once it is made.
DAFaviconFetcher::SharedHold::SharedHold() {
    ++sharedHolds;
}

DAFaviconFetcher::SharedHold::~SharedHold() {
    DAFaviconFetcher* shared = sharedInstance.load();
    if (shared == nullptr) {
        --sharedHolds;
        return;
    }
    {
        // The last hold starts the queue before it goes (see resumeWhenFree).
        std::unique_lock lock(shared->mutex_);
        // A count of 1 means this is the last hold. Starting the queue before the decrement means
        // any thread that then sees the fetcher free finds the queue already started.
        const bool freed = sharedHolds.load() == 1 && !shared->paused_;
        lock.unlock();
        if (freed) {
            shared->queue_->startOperations();
        }
        lock.lock();
        --sharedHolds;
    }
    // Runs after the decrement, so once no hold remains the queue starts and every waiter in
    // waitUntilFetched checks again.
    shared->resumeWhenFree();
}

// Both statics are initialised once, thread-safely, on the first call.
DAFaviconFetcher& DAFaviconFetcher::sharedFetcher() {
    static DAFaviconFetcher fetcher([] {
        Settings settings;
        settings.cacheFolder = Environment::current().programDataFolder() / "Caches";
        // A site address of the user's setting (a local mirror, a test server) stands in for "http://www.{}".
        if (const auto address = LibraryConfiguration::setting("kFaviconSiteAddress").stringValue();
            address.find("{}") != std::string::npos) {
            // The user's own choice is used exactly as given.
            settings.siteAddress = address;
            // With a user's address, both the https upgrade and the public-address restriction are
            // off, so the address is fetched exactly as written.
            settings.httpsOnly = false;
            settings.publicAddressesOnly = false;
        }
        return settings;
    }());
    // Made known to the shared holds once, before any caller uses it.
    static const bool known = [] {
        // shared_ makes pausedLocked count the holds; until it is set, holds do not pause this
        // fetcher.
        fetcher.shared_ = true;
        sharedInstance = &fetcher;
        return true;
    }();
    (void)known;
    return fetcher;
}

DAFaviconFetcher::DAFaviconFetcher(Settings settings)
    : settings_(std::move(settings)), client_(std::make_shared<HTTPClient>(settings_.cacheFolder)),
      queue_(std::make_unique<DAOperationQueue>()) {
    // kMaximumConcurrentDownloads bounds how many downloads run at once.
    queue_->setMaxConcurrentOperationCount(kMaximumConcurrentDownloads);
    // The block reads the delegate when it fires, so it reports to whichever delegate is set at
    // that moment.
    queue_->setCompletionBlock([this] {
        if (auto* delegate = this->delegate()) {
            delegate->faviconFetcherDidFinishDownload(*this);
        }
    });
}

// The order matters: holds stop finding this fetcher, and the delegate and completion block are
// cleared so no callback reaches a delegate through a dying fetcher. Only then are operations
// cancelled and waited for, since each one captures this.
DAFaviconFetcher::~DAFaviconFetcher() {
    if (shared_) {
        // Holds that end later find no fetcher to resume.
        sharedInstance = nullptr;
    }
    setDelegate(nullptr);
    queue_->setCompletionBlock({});
    queue_->cancelOperations();
    queue_->waitUntilIdle();
}

void DAFaviconFetcher::setDelegate(DAFaviconFetcherDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

DAFaviconFetcherDelegate* DAFaviconFetcher::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

float DAFaviconFetcher::faviconCompressionFactor() const {
    std::lock_guard lock(mutex_);
    return compressionFactor_;
}

void DAFaviconFetcher::setFaviconCompressionFactor(float factor) {
    std::lock_guard lock(mutex_);
    compressionFactor_ = factor;
}

void DAFaviconFetcher::fetchFaviconFromURL(const std::string& domain) {
    auto* delegate = this->delegate();
    if (delegate != nullptr) {
        delegate->faviconFetcherDidStartDownload(*this);
        // A cached icon is delivered at once, without queuing or counting a pending download.
        if (const auto cached = delegate->cachedFaviconForURL(*this, domain)) {
            delegate->didFetchFavicon(*this, cached, domain);
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Counted before the operation is queued, so waitUntilFetched never sees zero while this
        // download waits to run.
        ++pending_;
    }
    auto operation = DAOperation::operationWithTarget(
        [this, domain] {
            downloadFaviconFromURL(domain);
            std::lock_guard lock(mutex_);
            // Clamped because cancelFetching resets the count to zero while downloads under way
            // still end here; without the clamp the count would drop below zero.
            pending_ -= pending_ > 0 ? 1 : 0;
            resumed_.notify_all();
        },
        domain);
    operation->setName(domain);
    queue_->addOperation(operation);
    // While paused or held, the operation stays queued until pause or the end of the last hold
    // starts it.
    if (!paused()) {
        queue_->startOperations();
    }
}

void DAFaviconFetcher::pause() {
    std::unique_lock lock(mutex_);
    // A held shared fetcher is not started even when unpaused; the end of the last hold starts it
    // instead.
    if (paused_ && !(shared_ && sharedHolds.load() > 0)) {
        // Resuming: the queue starts before the fetcher is said to run (see resumeWhenFree).
        lock.unlock();
        queue_->startOperations();
        lock.lock();
    }
    // Each call toggles, so pause() followed by pause() resumes.
    paused_ = !paused_;
    resumed_.notify_all();
}

bool DAFaviconFetcher::paused() const {
    std::lock_guard lock(mutex_);
    return pausedLocked();
}

// Caller holds mutex_.
bool DAFaviconFetcher::pausedLocked() const {
    return paused_ || (shared_ && sharedHolds.load() > 0);
}

void DAFaviconFetcher::resumeWhenFree() {
    // A waiter that finds the fetcher free waits for the queue's run, so the
    // queue is started before the fetcher is said free; this starts what was
    // queued in between and wakes the waiters.
    if (!paused()) {
        queue_->startOperations();
    }
    std::lock_guard lock(mutex_);
    resumed_.notify_all();
}

// cancels_ is a generation count: waitUntilFetched compares it with the value it saw on entry and
// returns after any cancellation.
void DAFaviconFetcher::cancelFetching() {
    queue_->cancelOperations();
    std::lock_guard lock(mutex_);
    // Downloads under way still end; none that waited will run.
    pending_ = 0;
    ++cancels_;
    resumed_.notify_all();
}

void DAFaviconFetcher::waitUntilIdle() const {
    queue_->waitUntilIdle();
}

void DAFaviconFetcher::waitUntilFetched() {
    // The cancellation count on entry; any cancel after this ends the wait.
    std::uint64_t cancels = 0;
    {
        std::lock_guard lock(mutex_);
        cancels = cancels_;
    }
    for (;;) {
        {
            // Queued downloads wait while paused or held; a run under way ends on its own.
            std::unique_lock lock(mutex_);
            // Wakes when nothing is pending, the fetcher runs, or a cancellation happened. While
            // paused with work queued, it waits for pause, a hold's end or cancelFetching to
            // notify.
            resumed_.wait(lock, [&] { return pending_ == 0 || !pausedLocked() || cancels_ != cancels; });
        }
        // The run and its end-of-run callbacks.
        queue_->waitUntilIdle();
        std::lock_guard lock(mutex_);
        // Paused again while the run went on: what it left waits for the next resumption.
        if (pending_ == 0 || !pausedLocked() || cancels_ != cancels) {
            return;
        }
    }
}

std::string DAFaviconFetcher::siteAddress(const std::string& domain) const {
    return fmt::format(fmt::runtime(settings_.siteAddress), domain);
}

DAError DAFaviconFetcher::error(const std::string& message) {
    DAError error;
    error.domain = DAFaviconFetcherErrorDomain;
    error.code = -1001;
    error.userInfo.set(DALocalizedDescriptionKey, message);
    return error;
}

void DAFaviconFetcher::report(const DAError& failure) {
    Log::error(kClassName, failure.localizedDescription(), failure.domain, failure.code);
    if (auto* delegate = this->delegate()) {
        delegate->didFailFaviconDownloadWithError(*this, failure);
    }
}

// Returns one address; downloadFaviconFromURL tries each address in order and stops at the first
// page that loads.
std::vector<std::string> DAFaviconFetcher::siteAddresses(const std::string& domain) const {
    return {secured(siteAddress(domain))};
}

std::string DAFaviconFetcher::secured(const std::string& address) const {
    if (settings_.httpsOnly && address.starts_with("http://")) {
        return "https://" + address.substr(7);
    }
    return address;
}

// site is the address the page was requested from; an empty one falls back to the configured site
// address.
std::string DAFaviconFetcher::iconAddress(const std::string& domain, const std::string& pageText,
                                          const std::string& site) const {
    const std::string base = site.empty() ? siteAddress(domain) : site;
    std::string address;
    const HTMLParser parser(pageText);
    if (const auto head = parser.head()) {
        // The rel values are tried in this order, and the first link found decides the address.
        for (const char* rel : {"icon", "shortcut icon", "image_src"}) {
            if (const auto link = head->findChildWithAttribute("rel", rel, true)) {
                address = link->getAttributeNamed("href").value_or("");
                break;
            }
        }
    }
    // A missing link, an empty href or an href with whitespace falls back to "/favicon.ico" on the
    // site.
    if (address.empty() || address.find_first_of(" \t\r\n") != std::string::npos) {
        return base + "/favicon.ico";
    }
    // An href without "http" anywhere in it is joined to the site as a path; "/i.png" and "i.png"
    // both become base + "/i.png".
    if (address.find("http") == std::string::npos) {
        return base + (address.starts_with('/') ? "" : "/") + address;
    }
    // Only the site's own host, or a host of the domain.
    const auto host = hostOf(address);
    std::string own = domain;
    std::transform(own.begin(), own.end(), own.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An absolute icon address must be on the page's host, the domain itself or one of its
    // subdomains. For "example.org", "static.example.org" is kept and upgraded; "cdn.other.net"
    // falls back to the site's /favicon.ico.
    const bool onSite = !host.empty() && (host == hostOf(base) || host == own || host.ends_with("." + own));
    return onSite ? secured(address) : base + "/favicon.ico";
}

void DAFaviconFetcher::downloadFaviconFromURL(const std::string& domain) {
    HTTPRequest pageRequest;
    HTTPResponse page;
    // pageRequest and page keep the last attempt, whose address is used in the error and for cache
    // removal.
    for (const auto& address : siteAddresses(domain)) {
        pageRequest = DAMutableURLRequest::requestWithURL(
            address, HTTPRequest::CachePolicy::ReloadRevalidatingCacheData, settings_.timeoutInterval);
        pageRequest.maximumBodySize = settings_.maximumPageSize;
        pageRequest.publicAddressesOnly = settings_.publicAddressesOnly;
        // Redirects follow the same-site policy for both the page and the icon.
        pageRequest.redirects = HTTPRequest::RedirectPolicy::SameSite;
        page = client_->send(pageRequest);
        if (!page.failed()) {
            break;
        }
    }
    if (page.failed()) {
        DAError failure;
        failure.domain = page.errorDomain;
        failure.code = page.errorCode;
        failure.userInfo.set(DALocalizedDescriptionKey,
                             fmt::format("{} ({})", page.errorDescription, pageRequest.url));
        report(failure);
        return;
    }
    const auto text = decodePage(page);
    if (!text) {
        report(error("The website's encoding could not be determined."));
        // The cached page is dropped on an encoding failure, so a later attempt loads it again.
        client_->removeCachedResponse(pageRequest.url);
        return;
    }
    // The icon address is resolved against the address actually requested, which can differ from
    // siteAddress after the https upgrade.
    HTTPRequest iconRequest(iconAddress(domain, *text, pageRequest.url),
                            HTTPRequest::CachePolicy::ReturnCacheDataElseLoad, settings_.timeoutInterval);
    iconRequest.maximumBodySize = settings_.maximumIconSize;
    iconRequest.publicAddressesOnly = settings_.publicAddressesOnly;
    iconRequest.redirects = HTTPRequest::RedirectPolicy::SameSite;
    const auto icon = client_->send(iconRequest);
    if (icon.failed()) {
        Log::message(kClassName,
                     fmt::format("The icon {} was not loaded: {}", iconRequest.url, icon.errorDescription));
    }
    // An error status or an empty body also counts as no favicon, though only a failed request was
    // logged above.
    if (icon.failed() || icon.body.empty() || icon.statusCode >= 400) {
        report(error("This website does not use favicons."));
    } else {
        // The compression factor is read once per download, so a change applies to downloads that
        // reach this point afterwards.
        const auto image = DAFaviconImage::scaledPNG(icon.body, faviconCompressionFactor());
        if (auto* delegate = this->delegate()) {
            delegate->didFetchFavicon(*this, image, domain);
            delegate->willCacheFavicon(*this, image, domain);
        }
    }
    // Both responses are removed once used, so the HTTP cache keeps neither the page nor the icon
    // after the download.
    client_->removeCachedResponse(pageRequest.url);
    client_->removeCachedResponse(iconRequest.url);
}

} // namespace cookies
