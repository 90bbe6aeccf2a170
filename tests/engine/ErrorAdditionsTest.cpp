/*
 * Tests ErrorAdditions, which builds loader errors from a module, a message and a code, and then
 * shows them as alerts, raises on errors from other domains, or posts them on the distributed
 * center. The fixture records presented alerts in place of showing them. countPosts counts one
 * notification name on a center while an action runs. One rule: an error without an exception
 * posts an abort of running work, and one with an exception does not.
 */
#include "ErrorAdditions.h"
#include "MainQueue.h"
#include "ModalAlert.h"
#include "NotificationCenter.h"
#include "ScopedObservation.h"

#include <gtest/gtest.h>

using namespace cookies;

namespace {

// NamedModule has a name() and Anonymous has none, which exercises both ways the cause is filled
// in.
struct NamedModule {
    std::string name() const { return "Google Chrome"; }
};
struct Anonymous {};

class ErrorAdditionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        ModalAlert::setPresenter([this](const ModalAlert& alert) {
            shown.push_back(alert);
            return std::size_t{0};
        });
    }
    void TearDown() override { ModalAlert::setPresenter(nullptr); }

    // The ScopedObservation ends the observation when it leaves scope, so each call counts only
    // the posts made by its action.
    int countPosts(NotificationCenter& center, const std::string& name, const std::function<void()>& action) {
        int posts = 0;
        ScopedObservation observation(center, center.addObserver(name, nullptr,
                                                                 NotificationCenter::Delivery::PostingThread,
                                                                 [&](const Notification&) { ++posts; }));
        action();
        return posts;
    }

    std::vector<ModalAlert> shown;
};

TEST_F(ErrorAdditionsTest, LoaderErrorsCarryTheirDetailsAndAbortRunningWork) {
    DAError error;
    const int aborts = countPosts(NotificationCenter::defaultCenter(), DAAbortAllOperations, [&] {
        error = ErrorAdditions::errorWithFailure(NamedModule{}, "Cannot read", 7);
    });
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(error.domain, "DACookieLoaderErrorDomain");
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.userInfo[DACookieLoaderClassCause].stringValue(), "Google Chrome");
    EXPECT_EQ(error.userInfo[DALocalizedDescriptionKey].stringValue(), "Cannot read");
    EXPECT_EQ(error.userInfo[DALocalizedFailureCodeKey].integerValue(), 7);
    // Under the DACookieLoaderErrorDomain key, userInfo holds the object-loading subdomain, which
    // the alert text shows later.
    EXPECT_EQ(error.userInfo[DACookieLoaderErrorDomain].stringValue(), "DACookieObjectLoadingErrorDomain");
    EXPECT_FALSE(error.exception.has_value());

    // Objects without a name of their own answer their class name.
    EXPECT_EQ(ErrorAdditions::errorWithFailure(Anonymous{}, "x", 1)
                  .userInfo[DACookieLoaderClassCause]
                  .stringValue(),
              "Anonymous");

    // Passing an exception stores it in the error and posts no abort.
    const int silent = countPosts(NotificationCenter::defaultCenter(), DAAbortAllOperations, [&] {
        error =
            ErrorAdditions::errorWithFailure(NamedModule{}, "Broken", 3, DAException("SQLError", "disk I/O"));
    });
    EXPECT_EQ(silent, 0);
    ASSERT_TRUE(error.exception.has_value());
    EXPECT_EQ(error.exception->reason(), "disk I/O");
}

TEST_F(ErrorAdditionsTest, PresentingShowsACriticalAlertWithOptionalDetails) {
    const auto error =
        ErrorAdditions::errorWithFailure(NamedModule{}, "Broken", 3, DAException("SQLError", "disk"));
    // The second argument asks for details. These come from the exception as its name, a blank
    // line, then its reason.
    ErrorAdditions::presentError(error, false);
    ErrorAdditions::presentError(error, true);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].style, ModalAlert::Style::Critical);
    EXPECT_EQ(shown[0].messageText, "Cookie Reading Error");
    // The informative text is the description followed by "(subdomain Code n)".
    EXPECT_EQ(shown[0].informativeText, "Broken\n\n(DACookieObjectLoadingErrorDomain Code 3)");
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(shown[0].details.has_value());
    EXPECT_EQ(shown[1].details, "SQLError\n\ndisk");
}

TEST_F(ErrorAdditionsTest, PresentingAnErrorThatIsNoLoaderErrorRaises) {
    DAError plain;
    plain.domain = "SomeDomain";
    plain.code = 1;
    try {
        // The error is from another domain, so presenting it throws INVALID_NSERROR_INSTANCE
        // before any alert is shown.
        ErrorAdditions::presentError(plain, false);
        FAIL() << "no exception";
    } catch (const DAException& e) {
        EXPECT_EQ(e.name(), "INVALID_NSERROR_INSTANCE");
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(ErrorAdditionsTest, PostingSendsTheDetailsSystemWide) {
    PropertyList received;
    auto& center = NotificationCenter::distributedCenter();
    ScopedObservation observation(center,
                                  center.addObserver(DACookieLoaderErrorDomain, nullptr,
                                                     NotificationCenter::Delivery::PostingThread,
                                                     [&](const Notification& n) { received = n.userInfo; }));
    const auto error = ErrorAdditions::errorWithFailure("DACamino", "The database is busy", 5);
    // The post goes out under the DACookieLoaderErrorDomain name with the error's userInfo as its
    // payload.
    ErrorAdditions::postError(error);
    EXPECT_EQ(received, error.userInfo);
}

} // namespace
