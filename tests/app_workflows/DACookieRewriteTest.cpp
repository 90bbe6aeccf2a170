// Changing cookies in place as one undo step: the undo record names every
// cookie before its store changes and afterwards only what changed; a
// declined or unrecordable change touches no store; undo puts back each
// cookie's previous state and takes added cookies out again, keeping what
// failed for another try. Also the requests edit and add check, and which
// cookies a lifetime cap changes.
#include "DACookieRewrite.h"
#include "DACookieEditRequest.h"
#include "DACookieLifetimeCap.h"
#include "HTTPCookieProperties.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace cookies;
using namespace quillmoor;

namespace {

// The ID the store module answers to. cookie() writes it as text into each cookie's comment, and
// the tests expect browserID() of edited or capped cookies to come back as this number.
constexpr long kBrowserID = 4;
// A fixed clock a quarter second past a whole second. The cap and new-cookie tests expect limits
// built from 1'800'000'000 alone, so the fraction must not show up in them: 30 days gives
// 1'802'592'000 and 400 days gives 1'834'560'000.
const Date kNow = Date::fromTimeIntervalSince1970(1'800'000'000.25);

// Every cookie gets domain .example.com and, by default, an expiry of 1.9e9 seconds. Passing
// std::nullopt leaves expires unset, which the lifetime-cap test uses as its session cookie.
DAHTTPCookie cookie(const std::string& name, const std::string& value,
                    std::optional<double> expires = 1.9e9) {
    DAHTTPCookie::Values values;
    values.domain = ".example.com";
    values.name = name;
    values.value = value;
    if (expires) {
        values.expires = Date::fromTimeIntervalSince1970(*expires);
    }
    values.comment = std::to_string(kBrowserID);
    return DAHTTPCookie::cookieWithValues(std::move(values));
}

// A store in memory keyed by cookie name; names in `failing` fail. It notes
// what the undo record said when the store was first changed.
class RewriteModule : public DABrowserInstance {
  public:
    // dataFolder_ must be the folder the rewrite under test keeps its DALastChange record in, so
    // that each() reads the same record the rewrite writes.
    explicit RewriteModule(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

    // Keyed by name alone, so one name holds one cookie; store() and the three store calls all
    // look cookies up by name().
    std::map<std::string, DAHTTPCookie> stored;
    std::set<std::string> failing;
    // Filled once, by the first call of any store operation, before that call changes anything. It
    // stays empty when no store call happens, which the declined-change test checks.
    std::optional<DALastChange::Record> recordAtFirstChange;

    long browserID() const override { return kBrowserID; }
    // Only replaces a cookie whose name is already stored. An unknown name gives unchanged, not
    // failed; the first test expects the rewrite to report that as "no longer in the browser's
    // store".
    std::vector<DAChangeOutcome> rewriteCookies(const std::vector<DAHTTPCookie>& cookies) override {
        return each(cookies, [this](const DAHTTPCookie& cookie) {
            const auto found = stored.find(cookie.name());
            if (found == stored.end()) {
                return DAChangeOutcome::unchanged();
            }
            found->second = cookie;
            return DAChangeOutcome::changed();
        });
    }
    // emplace never overwrites, so adding a name that already exists gives unchanged and keeps the
    // stored cookie.
    std::vector<DAChangeOutcome> setCookies(const std::vector<DAHTTPCookie>& cookies) override {
        return each(cookies, [this](const DAHTTPCookie& cookie) {
            return stored.emplace(cookie.name(), cookie).second ? DAChangeOutcome::changed()
                                                                : DAChangeOutcome::unchanged();
        });
    }
    // Removes by name only; the outcome is changed only when something was actually erased.
    std::vector<DAChangeOutcome> deleteExactCookies(const std::vector<DAHTTPCookie>& cookies) override {
        return each(cookies, [this](const DAHTTPCookie& cookie) {
            return stored.erase(cookie.name()) > 0 ? DAChangeOutcome::changed()
                                                   : DAChangeOutcome::unchanged();
        });
    }

  private:
    // Loads the record before building any outcome, so it sees the record as it stood before this
    // store changed. A name in failing yields the failed outcome without calling change, so that
    // cookie stays as it was.
    template <typename Change>
    std::vector<DAChangeOutcome> each(const std::vector<DAHTTPCookie>& cookies, Change change) {
        if (!recordAtFirstChange) {
            recordAtFirstChange = DALastChange(dataFolder_).load();
        }
        std::vector<DAChangeOutcome> outcomes;
        for (const auto& cookie : cookies) {
            outcomes.push_back(failing.count(cookie.name()) != 0
                                   ? DAChangeOutcome::failed("database is locked")
                                   : change(cookie));
        }
        return outcomes;
    }

    std::filesystem::path dataFolder_;
};

// Joins name and value, e.g. cookie("a", "1") gives "a=1", so assertions check both at once.
std::vector<std::string> namesOf(const std::vector<DAHTTPCookie>& cookies) {
    std::vector<std::string> names;
    for (const auto& cookie : cookies) {
        names.push_back(cookie.name() + "=" + cookie.value());
    }
    return names;
}

class DACookieRewriteTest : public ::testing::Test {
  protected:
    // Each call builds a fresh DACookieRewrite. The first callback notes how many cookies were
    // offered and answers with allow. The second maps kBrowserID to module and any other ID to
    // nullptr. Both the rewrite and module use data.path(), so they share one record.
    DACookieRewrite rewrite() {
        return DACookieRewrite(
            [this](const std::vector<DAHTTPCookie>& cookies) {
                prepared.push_back(cookies.size());
                return allow;
            },
            [this](long id) { return id == kBrowserID ? module : nullptr; }, data.path());
    }
    // Seeds the map directly instead of going through each(), so seeding captures no record.
    void store(const DAHTTPCookie& stored) { module->stored.emplace(stored.name(), stored); }

    qmtest::TempDir data;
    // data is declared above module, so its path exists before module is built with it; reordering
    // these members would hand the module an unset folder.
    std::shared_ptr<RewriteModule> module = std::make_shared<RewriteModule>(data.path());
    bool allow = true;
    // One entry per call of the prepare callback, holding the number of cookies offered.
    std::vector<std::size_t> prepared;
};

TEST_F(DACookieRewriteTest, TheRecordNamesEveryCookieFirstAndKeepsWhatChanged) {
    store(cookie("a", "1"));
    store(cookie("b", "2"));
    module->failing = {"b"};
    // Each pair is a cookie before and after. A std::nullopt before means the cookie is added. "a"
    // is rewritten, "b" fails in the store, "new" is added and "gone" was never stored.
    const auto result = rewrite().perform({{cookie("a", "1"), cookie("a", "one")},
                                           {cookie("b", "2"), cookie("b", "two")},
                                           {std::nullopt, cookie("new", "n")},
                                           {cookie("gone", "g"), cookie("gone", "G")}});
    // All four changes are offered in one call, including the ones that will fail.
    EXPECT_EQ(prepared, std::vector<std::size_t>{4});
    ASSERT_TRUE(module->recordAtFirstChange);
    EXPECT_EQ(module->recordAtFirstChange->kind, DALastChange::Kind::Rewriting);
    // Before any store changes, the record names every before cookie, even "b", which will fail,
    // and "gone", which is missing.
    EXPECT_EQ(namesOf(module->recordAtFirstChange->previous),
              (std::vector<std::string>{"a=1", "b=2", "gone=g"}));
    EXPECT_EQ(namesOf(module->recordAtFirstChange->added), std::vector<std::string>{"new=n"});

    // The two changes are "a" rewritten and "new" added; the failures come in request order, "b"
    // first.
    EXPECT_EQ(result.changed, 2u);
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].reason, "database is locked");
    EXPECT_EQ(result.failures[1].reason, "The cookie is no longer in the browser's store.");
    const auto record = DALastChange(data.path()).load();
    ASSERT_TRUE(record);
    // Afterwards the record keeps only what changed, so undo would not touch "b" or "gone".
    EXPECT_EQ(namesOf(record->previous), std::vector<std::string>{"a=1"});
    EXPECT_EQ(namesOf(record->added), std::vector<std::string>{"new=n"});
    EXPECT_EQ(module->stored.at("a").value(), "one");
}

TEST_F(DACookieRewriteTest, ADeclinedChangeTouchesNoStoreAndKeepsTheLastRecord) {
    // Seeds an earlier record of another kind to show the declined change leaves it in place.
    ASSERT_TRUE(DALastChange(data.path()).record(DALastChange::Kind::Cleaning, {cookie("x", "1")}));
    store(cookie("a", "1"));
    allow = false;
    const auto result = rewrite().perform({{cookie("a", "1"), cookie("a", "one")}});
    EXPECT_TRUE(result.refusal);
    // A refusal stops before any store call, so the module never loaded a record.
    EXPECT_FALSE(module->recordAtFirstChange);
    EXPECT_EQ(module->stored.at("a").value(), "1");
    EXPECT_EQ(DALastChange(data.path()).load()->kind, DALastChange::Kind::Cleaning);
}

TEST_F(DACookieRewriteTest, AChangeThatChangesNothingLeavesTheRecordBeforeIt) {
    // An earlier Trashing record that a change with nothing changed must not replace.
    ASSERT_TRUE(DALastChange(data.path()).record(DALastChange::Kind::Trashing, {cookie("x", "1")}));
    store(cookie("a", "1"));
    module->failing = {"a"};
    const auto result = rewrite().perform({{cookie("a", "1"), cookie("a", "one")}});
    EXPECT_EQ(result.changed, 0u);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(DALastChange(data.path()).load()->kind, DALastChange::Kind::Trashing);
}

TEST_F(DACookieRewriteTest, UndoPutsBackAndTakesOutAndKeepsWhatFailedForAnotherTry) {
    store(cookie("a", "1"));
    store(cookie("b", "2"));
    // Leaves a record with previous a=1 and b=2 and added new=n.
    ASSERT_TRUE(rewrite()
                    .perform({{cookie("a", "1"), cookie("a", "one")},
                              {cookie("b", "2"), cookie("b", "two")},
                              {std::nullopt, cookie("new", "n")}})
                    .succeeded());
    module->failing = {"b"};
    // With "b" failing, undo restores "a" and deletes "new", so changed is 2.
    const auto first = rewrite().undo(*DALastChange(data.path()).load());
    EXPECT_EQ(first.changed, 2u);
    ASSERT_EQ(first.failures.size(), 1u);
    EXPECT_EQ(module->stored.at("a").value(), "1");
    EXPECT_EQ(module->stored.count("new"), 0u);
    const auto left = DALastChange(data.path()).load();
    ASSERT_TRUE(left);
    // The record left over holds only what undo could not do, here "b"; "new" was taken out, so
    // added is empty.
    EXPECT_EQ(namesOf(left->previous), std::vector<std::string>{"b=2"});
    EXPECT_TRUE(left->added.empty());

    module->failing.clear();
    EXPECT_TRUE(rewrite().undo(*left).succeeded());
    EXPECT_EQ(module->stored.at("b").value(), "2");
    // Once everything is undone, no record remains to load.
    EXPECT_FALSE(DALastChange(data.path()).load());
}

// ---- Lifetime cap

TEST(DACookieLifetimeCap, ShortensOnlyPersistentCookiesThatLiveLongerAndAreNotSpared) {
    // The cap is now plus 30 days in whole seconds: 1'800'000'000 + 2'592'000 = 1'802'592'000.
    const double limit = 1'800'000'000 + 30 * 86400;
    EXPECT_EQ(DACookieLifetimeCap::limit(30, kNow), Date::fromTimeIntervalSince1970(limit));
    // "session" has no expiry and "shorter" and "exactly" do not outlive the cap, so none of the
    // three change. "longer" is over by only half a second and is still capped. "spared" is
    // excluded by the predicate passed below.
    const std::vector<DAHTTPCookie> cookies = {
        cookie("session", "s", std::nullopt), cookie("shorter", "s", limit - 1),
        cookie("exactly", "s", limit),        cookie("longer", "s", limit + 0.5),
        cookie("spared", "s", limit + 86400), cookie("much-longer", "s", limit + 300 * 86400)};
    // The last argument is the predicate a cookie is spared by; spared cookies are left out even
    // when they outlive the cap.
    const auto changes = DACookieLifetimeCap::changes(
        cookies, 30, kNow, [](const DAHTTPCookie& candidate) { return candidate.name() == "spared"; });
    std::vector<std::string> names;
    for (const auto& change : changes) {
        names.push_back(change.after.name());
        // Each change keeps the before cookie and moves only the expiry down to the limit, leaving
        // value and browser ID as they were.
        EXPECT_EQ(change.after.expiresDate(), Date::fromTimeIntervalSince1970(limit));
        ASSERT_TRUE(change.before);
        EXPECT_EQ(change.after.value(), change.before->value());
        EXPECT_EQ(change.after.browserID(), kBrowserID);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"longer", "much-longer"}));
}

TEST(DACookieLifetimeCap, SparesKeeplistedDomainsAndWithTrackingOnlyEveryHarmlessCookie) {
    auto kept = DAHTTPCookie::setPropertyForKey("www.kept.org", NSHTTPCookieDomain, cookie("a", "1"));
    const auto spared = DACookieLifetimeCap::sparing({{"kept.org", 1}, {"example.com", -1}}, nullptr);
    EXPECT_TRUE(spared(kept));
    EXPECT_FALSE(spared(cookie("a", "1")));
}

// ---- Edit requests

struct RequestCase {
    // Shown as the case name in test output.
    const char* description;
    DACookieEditRequest request;
    // std::nullopt means the request must be accepted; otherwise it holds text the problem message
    // must contain.
    std::optional<std::string> problemContains;
};

// Lets gtest print a failing case by its description instead of the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.description;
}

class DACookieEditRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DACookieEditRequestTest, IsCheckedAsABrowserChecksACookie) {
    // Checked against the real clock, since localDateIn() also builds its dates from the current
    // time.
    const auto problem = GetParam().request.problem(Date::now());
    if (!GetParam().problemContains) {
        // The streamed message is built only when the expectation fails, that is when a problem
        // exists to print.
        EXPECT_FALSE(problem) << *problem;
    } else {
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(*GetParam().problemContains), std::string::npos) << *problem;
    }
}

// Each helper sets just one field and leaves the rest of the request at its defaults.
DACookieEditRequest withValue(std::string value) {
    DACookieEditRequest request;
    request.value = std::move(value);
    return request;
}

DACookieEditRequest withExpiry(std::string expires) {
    DACookieEditRequest request;
    request.expires = std::move(expires);
    return request;
}

DACookieEditRequest withSameSite(std::string policy) {
    DACookieEditRequest request;
    request.sameSite = std::move(policy);
    return request;
}

// Formats the local time so many days ahead as "YYYY-MM-DD HH:MM", to the minute, the form the
// request reads. 30 days falls inside the limit and 402 lies past the 400 days it allows.
std::string localDateIn(int days) {
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

// A value may hold '=', ',' and quotes but not ';' or control characters. An expiry needs a valid
// month and a time, must lie ahead and within 400 days. SameSite accepts none, lax or strict in
// any case. The last lambda names each case by its description.
INSTANTIATE_TEST_SUITE_P(
    Cases, DACookieEditRequestTest,
    ::testing::Values(RequestCase{"PlainValue", withValue("abc=def,\"x\""), std::nullopt},
                      RequestCase{"Semicolon", withValue("a;b"), "control characters or \";\""},
                      RequestCase{"ControlCharacter", withValue("a\nb"), "control characters"},
                      RequestCase{"ExpiryNextMonth", withExpiry(localDateIn(30)), std::nullopt},
                      RequestCase{"ExpiryUnreadable", withExpiry("2030-13-01 10:00"), "YYYY-MM-DD HH:MM"},
                      RequestCase{"ExpiryWithoutTime", withExpiry("2030-01-01"), "YYYY-MM-DD HH:MM"},
                      RequestCase{"ExpiryPassed", withExpiry("2001-01-01 10:00"), "has passed"},
                      RequestCase{"ExpiryBeyond400Days", withExpiry(localDateIn(402)), "400 days"},
                      RequestCase{"SameSiteAnyCase", withSameSite("Lax"), std::nullopt},
                      RequestCase{"SameSiteUnknown", withSameSite("sometimes"), "none, lax or strict"}),
    [](const auto& test) { return std::string(test.param.description); });

// The stored cookie carries HTTPOnly and a kFirefoxOriginAttributes property that the request does
// not name, so both must survive applyTo().
TEST(DACookieEditRequest, ChangesOnlyWhatItNamesAndKeepsTheStoresOwnProperties) {
    auto stored = DAHTTPCookie::setPropertyForKey(
        "^userContextId=2", "kFirefoxOriginAttributes",
        DAHTTPCookie::setPropertyForKey("TRUE", NSHTTPCookieHTTPOnly, cookie("sid", "old")));
    DACookieEditRequest request;
    request.value = "new";
    request.secure = true;
    request.sameSite = "STRICT";
    const auto edited = request.applyTo(stored);
    EXPECT_EQ(edited.value(), "new");
    EXPECT_TRUE(edited.isSecure());
    EXPECT_TRUE(edited.isHTTPOnly());
    // "STRICT" is stored lowercase, and the unnamed expiry stays the stored one.
    EXPECT_EQ(edited.sameSitePolicy(), "strict");
    EXPECT_EQ(edited.expiresDate(), stored.expiresDate());
    EXPECT_EQ(edited.propertyForKey("kFirefoxOriginAttributes").stringValue(), "^userContextId=2");
    EXPECT_EQ(edited.browserID(), kBrowserID);

    // session drops the expiry, and httpOnly = false clears the flag explicitly, unlike leaving it
    // unset.
    DACookieEditRequest session;
    session.session = true;
    session.httpOnly = false;
    const auto ended = session.applyTo(stored);
    EXPECT_TRUE(ended.isSessionOnly());
    EXPECT_FALSE(ended.isHTTPOnly());
}

TEST(DACookieEditRequest, RefusesCookiesBrowsersRefuse) {
    DACookieEditRequest none = withSameSite("none");
    // SameSite none is refused until the request also makes the cookie secure.
    EXPECT_TRUE(none.problemWith(none.applyTo(cookie("a", "1"))));
    none.secure = true;
    EXPECT_FALSE(none.problemWith(none.applyTo(cookie("a", "1"))));
    // A store's "none" on a cookie the request does not make so is no reason to refuse.
    const auto storedNone =
        DAHTTPCookie::setPropertyForKey("none", NSHTTPCookieSameSitePolicy, cookie("a", "1"));
    EXPECT_FALSE(withValue("2").problemWith(withValue("2").applyTo(storedNone)));
    // A __Secure- name without the secure flag is refused even when the request changes nothing.
    EXPECT_TRUE(withValue("2").problemWith(cookie("__Secure-a", "1")));
    DACookieEditRequest secure;
    secure.secure = true;
    EXPECT_TRUE(secure.problemWith(secure.applyTo(cookie("__Host-a", "1"))))
        << "a __Host- cookie belongs to one host";
    // Domain, name and path are checked on their own: a leading-dot domain or host with a
    // '/'-rooted path passes. A space in the domain, '=' in the name, an empty name or a path not
    // starting with '/' fail.
    EXPECT_FALSE(DACookieEditRequest::problemWithKey(".example.com", "sid", "/"));
    EXPECT_FALSE(DACookieEditRequest::problemWithKey("www.example.com", "sid", "/app"));
    EXPECT_TRUE(DACookieEditRequest::problemWithKey("exa mple.com", "sid", "/"));
    EXPECT_TRUE(DACookieEditRequest::problemWithKey("example.com", "a=b", "/"));
    EXPECT_TRUE(DACookieEditRequest::problemWithKey("example.com", "", "/"));
    EXPECT_TRUE(DACookieEditRequest::problemWithKey("example.com", "sid", "app"));
}

TEST(DACookieEditRequest, ANewCookieIsPersistentForTheLongestLifetimeOfItsBrowser) {
    // The domain is lowercased and the given browser ID is used. Expiry is kNow plus 400 days,
    // 1'834'560'000, and the cookie is not secure.
    const auto made = DACookieEditRequest::newCookie("Example.COM", "sid", "/", 16, kNow);
    EXPECT_EQ(made.domain(), "example.com");
    EXPECT_EQ(made.browserID(), 16);
    EXPECT_EQ(made.expiresDate(), Date::fromTimeIntervalSince1970(1'800'000'000 + 400 * 86400));
    EXPECT_FALSE(made.isSecure());
}

} // namespace
