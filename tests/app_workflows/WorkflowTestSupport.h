#pragma once

#include "DAApplicationStore.h"
#include "DABrowserInstance.h"
#include "DACookieFilter.h"
#include "DAHTTPCookie.h"
#include "HTTPClient.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "UserInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace wftest {

// An in-memory browser store.
struct FakeStore {
    std::mutex mutex;
    std::vector<cookies::DAHTTPCookie> cookies; // as a store holds them: no browser ID
    bool running = false;
    // Profile folder names; none for a browser without profiles.
    std::vector<std::string> profiles;
    // Names of cookies whose removal or insertion fails.
    std::set<std::string> failing;

    // "domain/name" of each cookie, in store order.
    std::vector<std::string> contents() {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        for (const auto& cookie : cookies) {
            result.push_back(cookie.domain() + "/" + cookie.name());
        }
        return result;
    }
};

class FakeModule : public cookies::DABrowserInstance {
  public:
    FakeModule(long id, std::string name, std::shared_ptr<FakeStore> store,
               const cookies::Environment& environment)
        : DABrowserInstance(environment), id_(id), name_(std::move(name)), store_(std::move(store)) {}

    std::vector<cookies::DAHTTPCookie> cookies() override {
        std::lock_guard lock(store_->mutex);
        std::vector<cookies::DAHTTPCookie> result;
        for (const auto& cookie : store_->cookies) {
            result.push_back(cookies::DAHTTPCookie::setPropertyForKey(std::to_string(id_),
                                                                      cookies::NSHTTPCookieComment, cookie));
        }
        return result;
    }
    cookies::DAChangeOutcome deleteCookie(const cookies::DAHTTPCookie& cookie) override {
        std::lock_guard lock(store_->mutex);
        if (store_->failing.count(cookie.name()) != 0) {
            return cookies::DAChangeOutcome::failed("database is locked");
        }
        return std::erase(store_->cookies, cookie) > 0 ? cookies::DAChangeOutcome::changed()
                                                       : cookies::DAChangeOutcome::unchanged();
    }
    cookies::DAChangeOutcome setCookie(const cookies::DAHTTPCookie& cookie) override {
        std::lock_guard lock(store_->mutex);
        if (store_->failing.count(cookie.name()) != 0) {
            return cookies::DAChangeOutcome::failed("database is locked");
        }
        store_->cookies.push_back(cookies::DAHTTPCookie::stripPropertiesUsingSource(cookie));
        return cookies::DAChangeOutcome::changed();
    }
    bool isBrowserRunning() override { return store_->running; }
    long browserID() const override { return id_; }
    std::optional<std::string> name() const override { return name_; }
    bool supportsUserProfiles() const override { return !store_->profiles.empty(); }
    std::vector<std::string> userProfiles() override { return store_->profiles; }

  private:
    long id_;
    std::string name_;
    std::shared_ptr<FakeStore> store_;
};

// Records what a workflow shows and answers its questions from a script: each
// question takes the next scripted answer; with the script used up, the button
// `answer` (or, with `nobodyAnswers`, the question's cancel choice).
class ScriptedInterface : public quillmoor::UserInterface {
  public:
    Answer ask(const Question& question) override {
        std::lock_guard lock(mutex_);
        questions.push_back(question);
        messages.push_back(question.message);
        events.push_back("ask " + question.message);
        if (!script.empty()) {
            const auto next = script.front();
            script.pop_front();
            return next;
        }
        return {nobodyAnswers ? question.cancelIndex : answer, false};
    }
    void showMessage(const std::string& message, const std::string& informativeText, Style) override {
        std::lock_guard lock(mutex_);
        messages.push_back(message);
        informativeTexts.push_back(informativeText);
        events.push_back("message " + message);
    }
    void notify(const std::string& title, const std::string& message) override {
        std::lock_guard lock(mutex_);
        notifications.push_back(title + " " + message);
        events.push_back("notify " + title + " " + message);
    }
    void progressStart(const std::string& status, double) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(status);
        events.push_back("progress " + status);
    }
    void progressAdvance(double) override {}
    void progressSet(double) override {}
    void progressFinish() override {}
    void setStatus(const std::string& status) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(status);
    }
    void playSound(const std::string& name) override {
        std::lock_guard lock(mutex_);
        events.push_back("sound " + name);
    }

    // The questions' messages, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> result;
        for (const auto& question : questions) {
            result.push_back(question.message);
        }
        return result;
    }

    std::deque<Answer> script;
    std::size_t answer = 0;
    bool nobodyAnswers = false;

    std::vector<Question> questions;
    // Questions and messages.
    std::vector<std::string> messages;
    // The messages' informative texts, in the same order.
    std::vector<std::string> informativeTexts;
    std::vector<std::string> notifications;
    std::vector<std::string> statuses;
    // Questions, messages, notifications, progress starts and sounds, in order.
    std::vector<std::string> events;

  private:
    std::mutex mutex_;
};

// A cookie as a store holds it. Names starting with "_" track; "AUTH_token"
// with the secure flag is a login cookie; "lang" and "theme" are plain.
// They expire half a year after the day the tests run (the same second for
// every cookie of a run), so that a browser would still keep them.
inline cookies::DAHTTPCookie stored(const std::string& domain, const std::string& name, bool secure = false,
                                    const std::string& value = "en") {
    static const std::uint64_t expiry = [] {
        constexpr std::uint64_t kDay = 24 * 3600;
        const auto today = static_cast<std::uint64_t>(cookies::Date::now().timeIntervalSince1970()) / kDay;
        return (today + 180) * kDay;
    }();
    return cookies::DAHTTPCookie::stripPropertiesUsingSource(
        *cookies::DAHTTPCookie::createCookieWithURL(domain, name, expiry, value, 1, secure));
}

// "domain/name@browser" of each cookie.
inline std::vector<std::string> names(const std::vector<cookies::DAHTTPCookie>& list) {
    std::vector<std::string> result;
    for (const auto& cookie : list) {
        result.push_back(cookie.domain() + "/" + cookie.name() + "@" + std::to_string(cookie.browserID()));
    }
    return result;
}

template <typename Groups> std::vector<std::string> domains(const Groups& groups) {
    std::vector<std::string> result;
    for (const auto& group : groups) {
        result.push_back(group->domain());
    }
    return result;
}

// Options of a cookie filter that reads the given modules (all taken as
// installed) with no definitions, so only the fixed tracking rules apply, and
// never reaches the maker's services; its data lives in `home`/support.
inline cookies::DACookieFilter::Options
offlineFilterOptions(const cookies::Environment& environment, cookies::UserDefaults& defaults,
                     const std::filesystem::path& home,
                     std::function<std::vector<cookies::DABrowserInstancePtr>()> modules) {
    cookies::DACookieFilter::Options options;
    options.environment = environment;
    options.defaults = &defaults;
    options.modules = std::move(modules);
    options.isInstalled = [](cookies::DABrowserInstance&) { return true; };
    options.applicationSupportDirectory = home / "support";
    options.shippedDefinitions = home / "none.dat";
    options.httpClient = std::make_shared<cookies::HTTPClient>(std::filesystem::path());
    options.serverSettings = cookies::DAGlobalDeletionCount::Settings{};
    options.serverSettings->enabled = false;
    options.monitorResumeDelay = std::chrono::milliseconds(1);
    return options;
}

// A home folder in a temporary folder, its preferences and program store, two
// fake browsers (Firefox 2 and Chrome 3) and a cookie filter reading them with
// only the fixed tracking rules.
class WorkflowTest : public ::testing::Test {
  protected:
    WorkflowTest() {
        filter = std::make_unique<cookies::DACookieFilter>(
            offlineFilterOptions(environment, defaults, home.path(), [this] {
                return std::vector<cookies::DABrowserInstancePtr>{
                    std::make_shared<FakeModule>(2, "Mozilla Firefox", firefox, environment),
                    std::make_shared<FakeModule>(3, "Google Chrome", chrome, environment)};
            }));
    }

    qmtest::TempDir home;
    cookies::Environment environment{home.path(), cookies::Environment::Layout::Linux};
    cookies::UserDefaults defaults{home.path() / "prefs.plist"};
    std::shared_ptr<quillmoor::DAApplicationStore> store =
        quillmoor::DAApplicationStore::open(home.path() / "data");
    std::shared_ptr<FakeStore> chrome = std::make_shared<FakeStore>();
    std::shared_ptr<FakeStore> firefox = std::make_shared<FakeStore>();
    std::unique_ptr<cookies::DACookieFilter> filter;
    ScriptedInterface ui;
};

} // namespace wftest
