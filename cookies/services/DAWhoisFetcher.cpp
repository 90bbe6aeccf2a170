/*
 * Looks up a domain's registrant through a web service, on a serial queue of the fetcher's own.
 * initWithURL makes the fetcher and calls start, which queues run holding a shared pointer. run
 * sends the request, answers a 401 challenge once with Basic credentials, parses the JSON with
 * recordFromAnswer and reports to the delegate, or hands any failure to fail. The mutex guards the
 * delegate, the last result and the finished flag that waitUntilFinished waits on.
 */
#include "DAWhoisFetcher.h"

#include "DAMutableURLRequest.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "URLEncode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace cookies {

namespace {

constexpr const char* kClassName = "DAWhoisFetcher";
constexpr const char* kNoRegistrant = "This domain does not provide any domain registrant information.";
constexpr const char* kCredentialsRefused = "Cannot communicate with API. Please check credentials.";
constexpr const char* kCredentialsNeedHTTPS =
    "The whois service asks for credentials, which are only ever sent over https.";

// EVP_EncodeBlock writes 4 characters for every started 3 bytes plus a terminating zero, hence the
// extra byte: for 5 bytes the buffer holds 4 * ((5 + 2) / 3) + 1 = 9, and the returned length 8
// trims the zero.
std::string base64(const std::string& text) {
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}

// An empty configured value counts as unset, so the fallback applies.
std::string settingOr(const char* key, const char* fallback) {
    const auto value = LibraryConfiguration::setting(key).stringValue();
    return value.empty() ? fallback : value;
}

} // namespace

// Each setting falls back on its own, so a configured password can pair with the fallback user and
// address.
DAWhoisFetcher::Settings DAWhoisFetcher::Settings::fromConfiguration() {
    Settings settings;
    settings.serviceAddress = settingOr("kWhoisServiceAddress", "https://whois.orrindale.de");
    settings.user = settingOr("kWhoisUser", "9d4e17a2c05b8f36e1a7d2094bc6f58e");
    settings.password = settingOr("kWhoisPassword", "tarnwick");
    return settings;
}

DAWhoisFetcher::DAWhoisFetcher(std::string domain, Settings settings, std::shared_ptr<HTTPClient> client,
                               std::weak_ptr<DAWhoisFetcherDelegate> delegate)
    : currentURL_(std::move(domain)), settings_(std::move(settings)), client_(std::move(client)),
      delegate_(std::move(delegate)) {}

std::shared_ptr<DAWhoisFetcher> DAWhoisFetcher::initWithURL(const std::optional<std::string>& domain,
                                                            Settings settings,
                                                            std::shared_ptr<HTTPClient> client,
                                                            std::weak_ptr<DAWhoisFetcherDelegate> delegate) {
    if (!domain) {
        return nullptr;
    }
    auto fetcher = std::make_shared<DAWhoisFetcher>(*domain, std::move(settings), std::move(client),
                                                    std::move(delegate));
    // The query is already under way when the caller gets the pointer, so a delegate passed here
    // is in place from the start, while one set later with setDelegate may miss early callbacks.
    fetcher->start();
    return fetcher;
}

void DAWhoisFetcher::start() {
    // The worker keeps the fetcher alive until its query has ended.
    queue_.async([self = shared_from_this()] { self->run(); });
}

std::optional<DAWhoisFetcher::Record> DAWhoisFetcher::lastQueryResult() const {
    std::lock_guard lock(mutex_);
    return lastQueryResult_;
}

void DAWhoisFetcher::setDelegate(std::weak_ptr<DAWhoisFetcherDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void DAWhoisFetcher::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_; });
}

DAError DAWhoisFetcher::error(long code, const std::string& reason) {
    DAError error;
    error.domain = DAWhoisFetcherErrorDomain;
    error.code = code;
    error.userInfo.set(DALocalizedDescriptionKey, reason);
    error.userInfo.set("DALocalizedFailureReasonKey", reason);
    return error;
}

HTTPResponse DAWhoisFetcher::send(bool withCredentials) const {
    // The domain is one path segment, escaped, so it cannot reach elsewhere on the service.
    auto request = DAMutableURLRequest::requestWithURL(
        fmt::format("{}/whois/{}/properties", settings_.serviceAddress, URLEncode::urlencode(currentURL_)),
        HTTPRequest::CachePolicy::UseProtocolCachePolicy, kTimeoutInterval);
    request.setValue("Content-Type", "application/json");
    request.maximumBodySize = kMaximumAnswerSize;
    if (withCredentials) {
        request.setValue("Authorization", "Basic " + base64(settings_.user + ":" + settings_.password));
    }
    return client_->send(request);
}

void DAWhoisFetcher::run() {
    // The first challenge is answered with the credentials; a second one means they were refused.
    // Over plain http anyone on the way could read them or answer the challenge, so there
    // they are never sent.
    auto response = send(false);
    // A transport failure on the first request skips the challenge handling and is reported by the
    // branch below.
    if (!response.failed() && response.statusCode == 401) {
        if (!settings_.serviceAddress.starts_with("https://")) {
            fail(error(401, kCredentialsNeedHTTPS));
            return;
        }
        response = send(true);
        if (!response.failed() && response.statusCode == 401) {
            // A second 401 is reported with code 403; the plain-http refusal above keeps code 401.
            fail(error(403, kCredentialsRefused));
            return;
        }
    }
    // A transport failure keeps the client's own error domain and code instead of the fetcher's
    // domain, and sets only the description.
    if (response.failed()) {
        DAError failure;
        failure.domain = response.errorDomain;
        failure.code = response.errorCode;
        failure.userInfo.set(DALocalizedDescriptionKey, response.errorDescription);
        fail(failure);
        return;
    }
    // The delegate is copied out under the mutex and called without it, so a callback can use
    // lastQueryResult or setDelegate, which take the same non-recursive mutex.
    std::shared_ptr<DAWhoisFetcherDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate) {
        // Sent for every answered request before the body is parsed, so it precedes both
        // didFetchRecord and a no-registrant failure.
        delegate->whoisFetcherDidBeginQuery(*this);
    }
    const std::string answer(response.body.begin(), response.body.end());
    const auto record = recordFromAnswer(currentURL_, answer);
    if (!record) {
        // Code 999 covers every answer recordFromAnswer rejects, bodies that are not JSON
        // included.
        fail(error(999, kNoRegistrant));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The result is stored before the delegate hears of it, so didFetchRecord can already read
        // it through lastQueryResult.
        lastQueryResult_ = *record;
        delegate = delegate_.lock();
    }
    if (delegate) {
        delegate->didFetchRecord(*this, *record);
    }
    std::lock_guard lock(mutex_);
    // Set only after the callback has returned, so waitUntilFinished also waits for the delegate.
    finished_ = true;
    finishedCondition_.notify_all();
}

void DAWhoisFetcher::fail(const DAError& failure) {
    // Every failure is logged with its domain and code before the delegate is told.
    Log::error(kClassName, failure.localizedDescription(), failure.domain, failure.code);
    std::shared_ptr<DAWhoisFetcherDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate) {
        delegate->didFailWithError(*this, failure);
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedCondition_.notify_all();
}

std::optional<DAWhoisFetcher::Record> DAWhoisFetcher::recordFromAnswer(const std::string& domain,
                                                                       const std::string& answer) {
    // Parsed without exceptions: malformed text yields a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto response = json.find("response");
    if (response == json.end() || !response->is_object()) {
        return std::nullopt;
    }
    const auto properties = response->find("properties");
    if (properties == response->end() || !properties->is_object()) {
        return std::nullopt;
    }
    Log::message(kClassName, "Response: " + properties->dump());
    const auto contacts = properties->find("registrant_contacts");
    // Only the last registrant contact is used, and it must be an object.
    if (contacts == properties->end() || !contacts->is_array() || contacts->empty() ||
        !contacts->back().is_object()) {
        return std::nullopt;
    }
    Record record;
    // Set first, so a string "domain" field of the contact overwrites it.
    record[DAWhoisFetcherDomain] = domain;
    for (const auto& [key, value] : contacts->back().items()) {
        // Numbers, nulls and nested values of the contact are dropped.
        if (value.is_string()) {
            record[key] = value.get<std::string>();
        }
    }
    return record;
}

std::string DAWhoisFetcher::formattedAddressForFetchedRecord(const Record& record) {
    std::string address;
    // The keys are visited in this fixed order, not the record's sorted order; phone and email
    // never appear in the address.
    for (const char* key :
         {DAWhoisFetcherRegistrant, DAWhoisFetcherRegistrantOrganization, DAWhoisFetcherRegistrantAddress,
          DAWhoisFetcherRegistrantCity, DAWhoisFetcherRegistrantState, DAWhoisFetcherRegistrantZipcode,
          DAWhoisFetcherRegistrantCountry}) {
        const auto entry = record.find(key);
        if (entry == record.end()) {
            continue;
        }
        const std::string_view name = key;
        if (name == DAWhoisFetcherRegistrantCountry) {
            // For name "A", city "B", zip "C" and country "D" the result is "A\nB C \nD\n".
            address += fmt::format("\n{}\n", entry->second);
        } else if (name == DAWhoisFetcherRegistrantCity || name == DAWhoisFetcherRegistrantState ||
                   name == DAWhoisFetcherRegistrantZipcode) {
            address += entry->second + " ";
        } else {
            address += entry->second + "\n";
        }
    }
    return address.empty() ? "N/A" : address;
}

} // namespace cookies
