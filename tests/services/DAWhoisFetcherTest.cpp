/*
 * Tests DAWhoisFetcher against a local HTTP server that plays the whois service at
 * /whois/<domain>/properties. fetch() builds a fetcher with initWithURL and blocks on
 * waitUntilFinished. The test then reads what the RecordingDelegate captured: how often a query
 * began, the record, or the error. The server logs each request's path, Authorization header and
 * application-name header so tests can check what was sent. It answers with the JSON stored in
 * `answers` for that domain, "{}" for any other domain, or a 401 Basic challenge when `challenge`
 * is set. A last test covers how a record is formatted as an address.
 */
#include "DAWhoisFetcher.h"

#include "LocalHTTPServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace cookies;

namespace {

// Records what the fetcher tells it.
class RecordingDelegate : public DAWhoisFetcherDelegate {
  public:
    void whoisFetcherDidBeginQuery(DAWhoisFetcher&) override { ++begun; }
    void didFetchRecord(DAWhoisFetcher&, const Record& fetched) override { record = fetched; }
    void didFailWithError(DAWhoisFetcher&, const DAError& failure) override { error = failure; }

    std::atomic<int> begun = 0;
    std::optional<Record> record;
    std::optional<DAError> error;
};

// A service that plays the whois service: it answers the properties of the
// domains it knows, or asks for credentials when `challenge` is set.
class DAWhoisFetcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pattern captures the domain as matches[1]; requests to any other path are not
        // handled here.
        service.server().Get(R"(/whois/([^/]+)/properties)", [this](const httplib::Request& request,
                                                                    httplib::Response& response) {
            paths.push_back(request.path);
            authorizations.push_back(request.get_header_value("Authorization"));
            // A challenged request returns before the application name is logged, so
            // `applicationNames` only grows for answered requests.
            if (challenge) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"whois\"");
                return;
            }
            applicationNames.push_back(request.get_header_value("kApplicationName"));
            const auto domain = request.matches[1].str();
            // An unknown domain gets "{}", an answer with no contact at all.
            response.set_content(answers.count(domain) ? answers[domain] : "{}", "application/json");
        });
        service.start();
        // A plain-http address, which the challenge test relies on.
        settings.serviceAddress = "http://" + service.host();
        // Fixed credentials, so that any Authorization header the fetcher sends would show up in
        // `authorizations`.
        settings.user = "9d4e17a2c05b8f36e1a7d2094bc6f58e";
        settings.password = "tarnwick";
    }

    // The fetch's outcome, once it has ended.
    std::shared_ptr<RecordingDelegate> fetch(const std::string& domain) {
        auto delegate = std::make_shared<RecordingDelegate>();
        auto fetcher = DAWhoisFetcher::initWithURL(domain, settings, client, delegate);
        // Blocks until the query has ended, so the delegate is final when returned. The fetcher is
        // kept in `last` so lastQueryResult() can be read afterwards.
        fetcher->waitUntilFinished();
        last = fetcher;
        return delegate;
    }

    qmtest::LocalHTTPServer service;
    std::shared_ptr<HTTPClient> client = std::make_shared<HTTPClient>(std::filesystem::path());
    DAWhoisFetcher::Settings settings;
    bool challenge = false;
    std::map<std::string, std::string> answers;
    std::vector<std::string> paths;
    std::vector<std::string> authorizations;
    std::vector<std::string> applicationNames;
    std::shared_ptr<DAWhoisFetcher> last;
};

TEST_F(DAWhoisFetcherTest, TheLastContactsStringsMakeTheRecord) {
    // The record comes from the last contact only: nothing from the first one, such as its city,
    // carries over. The phone is a JSON number and is missing from the expected record, while the
    // queried domain is added under "domain".
    answers["example.com"] = R"({"response": {"properties": {"registrant_contacts": [
        {"name": "First Owner", "city": "Nowhere"},
        {"name": "Jane Doe", "organization": "Example Inc.", "city": "Berlin", "country": "DE",
         "phone": 4930123456, "email": "jane@example.com", "zip": "10115"}]}}})";
    const auto delegate = fetch("example.com");
    ASSERT_TRUE(delegate->record) << (delegate->error ? delegate->error->localizedDescription() : "");
    EXPECT_EQ(delegate->begun, 1);
    const DAWhoisFetcher::Record expected = {
        {"domain", "example.com"}, {"name", "Jane Doe"}, {"organization", "Example Inc."},
        {"city", "Berlin"},        {"country", "DE"},    {"email", "jane@example.com"},
        {"zip", "10115"}};
    EXPECT_EQ(*delegate->record, expected);
    EXPECT_EQ(last->lastQueryResult(), expected);
    // Asked once, carrying the program's name.
    EXPECT_EQ(paths, (std::vector<std::string>{"/whois/example.com/properties"}));
    EXPECT_EQ(applicationNames, (std::vector<std::string>{"QUILLMOOR"}));
}

TEST_F(DAWhoisFetcherTest, AnswersWithoutAContactAreError999) {
    // An empty contact list, a null one, truncated JSON and an unknown domain (answered "{}") all
    // end in the same error 999.
    answers["none.com"] = R"({"response": {"properties": {"registrant_contacts": []}}})";
    answers["null.com"] = R"({"response": {"properties": {"registrant_contacts": null}}})";
    answers["broken.com"] = R"({"response": )";
    for (const std::string domain : {"none.com", "null.com", "broken.com", "unknown.com"}) {
        const auto delegate = fetch(domain);
        ASSERT_TRUE(delegate->error) << domain;
        EXPECT_EQ(delegate->error->domain, "DAWhoisFetcherErrorDomain");
        EXPECT_EQ(delegate->error->code, 999);
        EXPECT_EQ(delegate->error->localizedDescription(),
                  "This domain does not provide any domain registrant information.");
        EXPECT_FALSE(delegate->record);
    }
}

// Over plain http anyone on the way could read the credentials or send the
// challenge: a challenge there ends the query, and they are never sent.
TEST_F(DAWhoisFetcherTest, AChallengeOverHttpIsNeverAnsweredWithTheCredentials) {
    challenge = true;
    answers["example.com"] = R"({"response": {"properties": {"registrant_contacts": [{"name": "Jane"}]}}})";
    auto delegate = fetch("example.com");
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, 401);
    EXPECT_EQ(delegate->error->localizedDescription(),
              "The whois service asks for credentials, which are only ever sent over https.");
    EXPECT_FALSE(delegate->record);
    // Exactly one request was made and it carried no Authorization header: the fetcher neither
    // sent the credentials nor retried with them.
    EXPECT_EQ(authorizations, std::vector<std::string>{""});
}

TEST_F(DAWhoisFetcherTest, TheServiceIsAskedOverHttpsByDefault) {
    EXPECT_EQ(DAWhoisFetcher::Settings::fromConfiguration().serviceAddress.rfind("https://", 0), 0u);
}

TEST_F(DAWhoisFetcherTest, NetworkFailuresAreReported) {
    // With the server stopped the connection fails, which is reported in NSURLErrorDomain rather
    // than as a whois error.
    service.stop();
    auto delegate = fetch("example.com");
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain, "NSURLErrorDomain");
    // Without a domain, initWithURL gives no fetcher at all; this call passes no delegate.
    EXPECT_FALSE(DAWhoisFetcher::initWithURL(std::nullopt, settings, client));
}

TEST(DAWhoisFetcherAddressTest, FormatsTheKeysInTheirOrder) {
    using Record = DAWhoisFetcher::Record;
    // Name, organization and address each get a line. City, state and zip share a line, each
    // followed by a space, then the country gets its own line. For example, city and country only
    // give "Berlin \nDE\n". A record without any of these keys, such as one holding only domain
    // and phone, gives "N/A".
    const std::vector<std::pair<Record, std::string>> cases = {
        {{{"city", "Berlin"}, {"country", "DE"}}, "Berlin \nDE\n"},
        {{}, "N/A"},
        {{{"domain", "a.com"}, {"phone", "1"}}, "N/A"},
        {{{"name", "Jane"},
          {"organization", "Inc."},
          {"address", "Main St 1"},
          {"city", "Berlin"},
          {"state", "BE"},
          {"zip", "10115"},
          {"country", "DE"}},
         "Jane\nInc.\nMain St 1\nBerlin BE 10115 \nDE\n"},
    };
    for (const auto& [record, text] : cases) {
        EXPECT_EQ(DAWhoisFetcher::formattedAddressForFetchedRecord(record), text);
    }
}

} // namespace
