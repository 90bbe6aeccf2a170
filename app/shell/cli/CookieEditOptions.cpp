/*
 * Turns the options that edit and add share into a DACookieEditRequest. A field is left unset when
 * its option was absent, so the rewrite keeps that attribute. Also holds the helpers both commands
 * use: matching a cookie to a domain, name and path, choosing the browser modules, and reporting a
 * rewrite. attach must run before request or any, since they read the option pointers attach
 * stores.
 */
#include "CookieEditOptions.h"

#include "Choices.h"
#include "DACookiePlace.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quillmoor::cli {

void CookieEditOptions::attach(CLI::App& command, bool withValue) {
    if (withValue) {
        valueOption_ = command.add_option("--value", value_, "The cookie's new value");
    }
    expiresOption_ = command.add_option("--expires", expires_,
                                        "When the cookie expires, \"YYYY-MM-DD HH:MM\" (local time, at most "
                                        "400 days ahead)");
    auto* session = command.add_flag("--session", session_, "The cookie lasts until the browser is closed");
    // These excludes make CLI11 reject a command line that gives both options of a pair.
    session->excludes(expiresOption_);
    auto* secure = command.add_flag("--secure", secure_, "Send the cookie over HTTPS only");
    command.add_flag("--no-secure", notSecure_, "Send the cookie over HTTP too")->excludes(secure);
    auto* httpOnly = command.add_flag("--http-only", httpOnly_, "Keep the cookie from the pages' scripts");
    command.add_flag("--no-http-only", notHTTPOnly_, "Let the pages' scripts read the cookie")
        ->excludes(httpOnly);
    sameSiteOption_ =
        acceptOnly(command.add_option("--same-site", sameSite_,
                                      "Which cross-site requests carry the cookie: none (secure "
                                      "cookies only), lax or strict"),
                   {"none", "lax", "strict"});
}

DACookieEditRequest CookieEditOptions::request() const {
    DACookieEditRequest request;
    // valueOption_ stays null when attach ran without withValue. count() tells an absent option
    // from an empty one, so `--value ""` still sets an empty value.
    if (valueOption_ != nullptr && valueOption_->count() > 0) {
        request.value = value_;
    }
    if (expiresOption_->count() > 0) {
        request.expires = expires_;
    }
    request.session = session_;
    // Only a given flag sets the field: --no-secure sets it false, and neither flag leaves it
    // unset.
    if (secure_ || notSecure_) {
        request.secure = secure_;
    }
    if (httpOnly_ || notHTTPOnly_) {
        request.httpOnly = httpOnly_;
    }
    if (sameSiteOption_->count() > 0) {
        request.sameSite = sameSite_;
    }
    return request;
}

bool CookieEditOptions::any() const {
    // Each field of the built request is tested, so any agrees with what request would ask.
    const auto asked = request();
    return asked.value || asked.expires || asked.session || asked.secure || asked.httpOnly || asked.sameSite;
}

std::string CookieEditOptions::storedHost(const cookies::DAHTTPCookie& cookie) {
    return DACookiePlace::host(cookie);
}

bool CookieEditOptions::names(const cookies::DAHTTPCookie& cookie, const std::string& domain,
                              const std::string& name, const std::string& path) {
    // The name must match exactly; the path only when one is given.
    if (cookie.name() != name || (!path.empty() && cookie.path() != path)) {
        return false;
    }
    const std::string host = storedHost(cookie);
    // ".example.com" matches only a cookie stored under ".example.com". "example.com" also matches
    // host "example.com" and any cookie whose group key is "example.com".
    if (domain.starts_with('.')) {
        return host == domain;
    }
    return host == domain || host == "." + domain || DACookieBrowser::groupKeyOf(cookie) == domain;
}

int CookieEditOptions::modules(CliProgram& program, const std::string& browser,
                               std::vector<cookies::DABrowserInstancePtr>& modules) {
    // No browser named means every installed browser.
    if (browser.empty()) {
        modules = program.filter().currentBrowserInstances();
        return kDone;
    }
    auto module = program.browserNamed(browser);
    if (!module) {
        return fail(kBadUsage, fmt::format("no installed browser is named \"{}\"", browser));
    }
    modules = {std::move(module)};
    return kDone;
}

int CookieEditOptions::report(CliProgram& program, const DACookieRewrite::Result& result,
                              const std::string& done) {
    if (program.options().json) {
        // The JSON object holds the changed count under the key `done`, a "failed" array and, on a
        // refusal, "refused".
        nlohmann::json failed = nlohmann::json::array();
        for (const auto& failure : result.failures) {
            failed.push_back({{"name", failure.cookie.name()},
                              {"domain", failure.cookie.domain()},
                              {"path", failure.cookie.path()},
                              {"reason", failure.reason}});
        }
        nlohmann::json document{{done, result.changed}, {"failed", failed}};
        if (result.refusal) {
            document["refused"] = *result.refusal;
        }
        std::printf("%s\n", GroupPresenter::text(document).c_str());
    } else if (!result.refusal) {
        std::string sentence = done;
        // Turns "changed" with 3 cookies into "Changed 3 cookies.". Nothing is printed here on a
        // refusal; fail says it instead.
        sentence.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence.front())));
        std::printf("%s %zu cookies.\n", sentence.c_str(), result.changed);
    }
    // A refusal means nothing was written, so it is reported alone and the failures are not
    // listed.
    if (result.refusal) {
        return fail(kFailed, *result.refusal + " Nothing was changed.");
    }
    return program.reportFailures(result.failures, done, "they are as they were");
}

} // namespace quillmoor::cli
