#pragma once

#include "DAError.h"
#include "DispatchQueue.h"
#include "HTTPClient.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cookies {

// Keys of a registrant record; each text is the service's own key.
inline constexpr const char* DAWhoisFetcherDomain = "domain";
inline constexpr const char* DAWhoisFetcherRegistrant = "name";
inline constexpr const char* DAWhoisFetcherRegistrantOrganization = "organization";
inline constexpr const char* DAWhoisFetcherRegistrantPhone = "phone";
inline constexpr const char* DAWhoisFetcherRegistrantEmail = "email";
inline constexpr const char* DAWhoisFetcherRegistrantAddress = "address";
inline constexpr const char* DAWhoisFetcherRegistrantCity = "city";
inline constexpr const char* DAWhoisFetcherRegistrantZipcode = "zip";
inline constexpr const char* DAWhoisFetcherRegistrantState = "state";
inline constexpr const char* DAWhoisFetcherRegistrantCountry = "country";
inline constexpr const char* DAWhoisFetcherErrorDomain = "DAWhoisFetcherErrorDomain";

class DAWhoisFetcher;

// Told about one query, on the fetcher's worker thread; every callback is optional.
class DAWhoisFetcherDelegate {
  public:
    using Record = std::map<std::string, std::string>;
    virtual ~DAWhoisFetcherDelegate() = default;
    // The service has answered.
    virtual void whoisFetcherDidBeginQuery(DAWhoisFetcher&) {}
    virtual void didFetchRecord(DAWhoisFetcher&, const Record&) {}
    virtual void didFailWithError(DAWhoisFetcher&, const DAError&) {}
};

// Asks the whois web service who registered a domain and hands the
// registrant's contact record to its delegate. One fetcher makes one query,
// started when it is made, on a serial queue of its own. It is a look-up the
// user asks for, so it runs whether or not the maker's background services
// are enabled.
class DAWhoisFetcher : public std::enable_shared_from_this<DAWhoisFetcher> {
  public:
    using Record = DAWhoisFetcherDelegate::Record;

    // Where the service is and how the fetcher signs in to it.
    struct Settings {
        // "https://host[:port]" of the service. The credentials answer a
        // challenge only over https; over http a challenge ends the query.
        std::string serviceAddress;
        std::string user;
        std::string password;
        // Settings "kWhoisServiceAddress", "kWhoisUser" and "kWhoisPassword"
        // of the library configuration (the user's value first), else the
        // service's long-standing values.
        static Settings fromConfiguration();
    };

    static constexpr double kTimeoutInterval = 15.0;
    // An answer larger than this is refused.
    static constexpr std::size_t kMaximumAnswerSize = 1024 * 1024;

    // A fetcher whose query has started; nothing for no domain.
    static std::shared_ptr<DAWhoisFetcher> initWithURL(const std::optional<std::string>& domain,
                                                       Settings settings, std::shared_ptr<HTTPClient> client,
                                                       std::weak_ptr<DAWhoisFetcherDelegate> delegate = {});

    const std::string& currentURL() const { return currentURL_; }
    std::optional<Record> lastQueryResult() const;
    void setDelegate(std::weak_ptr<DAWhoisFetcherDelegate> delegate);
    // Waits until the query has delivered its record or error.
    void waitUntilFinished();

    // The registrant's postal address: name, organization and address on
    // lines of their own, city, state and zip followed by a blank, then the
    // country between line breaks; "N/A" when the record holds none of them.
    static std::string formattedAddressForFetchedRecord(const Record& record);
    // The record of the service's answer for the domain; nothing when it
    // names no registrant contact or is no JSON.
    static std::optional<Record> recordFromAnswer(const std::string& domain, const std::string& answer);

    DAWhoisFetcher(std::string domain, Settings settings, std::shared_ptr<HTTPClient> client,
                   std::weak_ptr<DAWhoisFetcherDelegate> delegate);

  private:
    void start();
    void run();
    HTTPResponse send(bool withCredentials) const;
    void fail(const DAError& error);
    static DAError error(long code, const std::string& reason);

    std::string currentURL_;
    Settings settings_;
    std::shared_ptr<HTTPClient> client_;
    mutable std::mutex mutex_;
    std::weak_ptr<DAWhoisFetcherDelegate> delegate_;
    std::optional<Record> lastQueryResult_;
    std::condition_variable finishedCondition_;
    bool finished_ = false;
    DispatchQueue queue_{"initWithURL:"};
};

} // namespace cookies
