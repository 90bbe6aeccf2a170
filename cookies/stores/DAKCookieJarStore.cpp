#include "DAKCookieJarStore.h"

#include "DACookieStoreWrite.h"
#include "Date.h"
#include "FileSystem.h"
#include "KCookieServer.h"
#include "Log.h"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <tuple>

namespace cookies {
namespace {

// The jar's domain of a cookie in the record's form: ".example.com" for a
// domain cookie, the host for a host-only one.
std::string recordDomain(const DAKCookieJarFile::Cookie& cookie) {
    if (cookie.domain.empty()) {
        return cookie.effectiveDomain();
    }
    return cookie.domain.front() == '.' ? cookie.domain : "." + cookie.domain;
}

bool sameCookie(const DAKCookieJarFile::Cookie& jar, const DAHTTPCookie& cookie, bool anyPath) {
    return jar.name == cookie.name() && recordDomain(jar) == cookie.domain() &&
           (anyPath || jar.path == cookie.path());
}

bool hasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

DAKCookieJarStore::Server DAKCookieJarStore::Server::onSessionBus() {
    return {[] { return KCookieServer::isRunning(); },
            [](const std::string& domain, const std::string& host, const std::string& path,
               const std::string& name, std::string* reason) {
                return KCookieServer::deleteCookie(domain, host, path, name, reason);
            }};
}

DAKCookieJarStore::DAKCookieJarStore(std::filesystem::path file, Owner owner, Server server)
    : file_(std::move(file)), owner_(std::move(owner)), server_(std::move(server)) {}

std::optional<DAKCookieJarFile> DAKCookieJarStore::read(std::string* reason) const {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file_, error))) {
        return DAKCookieJarFile::empty();
    }
    const auto bytes = FileSystem::readFile(file_);
    if (!bytes) {
        *reason = fmt::format("\"{}\" cannot be read.", file_.string());
        return std::nullopt;
    }
    auto jar = DAKCookieJarFile::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!jar) {
        *reason = fmt::format("\"{}\" is no KDE cookie file of version 2.", file_.string());
    }
    return jar;
}

std::optional<DAHTTPCookie> DAKCookieJarStore::record(const DAKCookieJarFile::Cookie& cookie) const {
    if (cookie.name.empty() || cookie.expires <= 0) {
        return std::nullopt;
    }
    DAHTTPCookie::Values values;
    values.name = cookie.name;
    values.value = cookie.value;
    values.domain = recordDomain(cookie);
    values.path = cookie.path.empty() ? std::string("/") : cookie.path;
    values.expires = Date::fromTimeIntervalSince1970(static_cast<double>(cookie.expires));
    values.secure = (cookie.flags & DAKCookieJarFile::kSecure) != 0;
    values.httpOnly = (cookie.flags & DAKCookieJarFile::kHttpOnly) != 0;
    values.comment = fmt::format("{}", static_cast<unsigned long>(owner_.browserID));
    auto result = DAHTTPCookie::cookieWithValues(std::move(values));
    if (!DAHTTPCookie::isValidCookie(result)) {
        return std::nullopt;
    }
    return result;
}

std::optional<DAKCookieJarFile::Cookie> DAKCookieJarStore::jarCookie(const DAHTTPCookie& cookie,
                                                                     std::string* reason) {
    if (cookie.isSessionOnly() || !cookie.expiresDate()) {
        *reason = "Konqueror's cookie file keeps no session cookies.";
        return std::nullopt;
    }
    const std::string& domain = cookie.domain();
    const bool blankName = cookie.name().empty() || cookie.name().find_first_of(" \t\"") != std::string::npos;
    if (blankName || domain.empty() || domain == "." || domain.find_first_of(" \t\":") != std::string::npos ||
        cookie.path().find('"') != std::string::npos || hasLineBreakOrNul(cookie.name()) ||
        hasLineBreakOrNul(cookie.value()) || hasLineBreakOrNul(cookie.path())) {
        *reason = "Konqueror's cookie file cannot hold this cookie's name, domain, path or value.";
        return std::nullopt;
    }
    DAKCookieJarFile::Cookie jar;
    if (domain.front() == '.') {
        jar.domain = domain;
        jar.host = domain.substr(1);
    } else {
        jar.host = domain;
    }
    jar.path = cookie.path().empty() ? "/" : cookie.path();
    jar.expires = static_cast<std::int64_t>(std::floor(cookie.expiresDate()->timeIntervalSince1970()));
    jar.name = cookie.name();
    jar.value = cookie.value();
    jar.flags = (cookie.isSecure() ? DAKCookieJarFile::kSecure : 0) |
                (cookie.isHTTPOnly() ? DAKCookieJarFile::kHttpOnly : 0) | DAKCookieJarFile::kExplicitPath;
    return jar;
}

std::vector<DAHTTPCookie> DAKCookieJarStore::cookies() const {
    std::string reason;
    const auto jar = read(&reason);
    if (!jar) {
        DACookieStoreWrite::logOpenFailure(owner_.className, owner_.browserName, reason);
        return {};
    }
    if (jar->unreadableLines() > 0) {
        Log::message(owner_.className,
                     fmt::format("Skipped {} line(s) of {}'s cookie file that hold no cookie.",
                                 jar->unreadableLines(), owner_.browserName));
    }
    std::vector<DAHTTPCookie> result;
    for (const auto& cookie : jar->cookies()) {
        if (auto made = record(cookie)) {
            result.push_back(std::move(*made));
        }
    }
    return result;
}

std::vector<DAChangeOutcome> DAKCookieJarStore::change(const std::vector<DAHTTPCookie>& cookies,
                                                       const Change& change) const {
    const auto failAll = [&cookies](const std::string& reason) {
        return std::vector<DAChangeOutcome>(cookies.size(), DAChangeOutcome::failed(reason));
    };
    if (cookies.empty()) {
        return {};
    }
    if (server_.runs && server_.runs()) {
        return failAll(
            fmt::format("KDE's cookie server runs and holds {}'s cookies; it would write its own copy "
                        "over the file, so cookies are only removed while it runs. Close {} and end the "
                        "cookie server (log out), then try again.",
                        owner_.browserName, owner_.browserName));
    }
    std::string reason;
    auto jar = read(&reason);
    if (!jar) {
        DACookieStoreWrite::logOpenFailure(owner_.className, owner_.browserName, reason);
        return failAll(reason);
    }
    std::vector<DAChangeOutcome> outcomes;
    outcomes.reserve(cookies.size());
    bool changed = false;
    for (const auto& cookie : cookies) {
        outcomes.push_back(change(*jar, cookie));
        changed = changed || outcomes.back().isChanged();
    }
    if (!changed) {
        return outcomes;
    }
    const std::string text = jar->text();
    std::error_code parent;
    std::filesystem::create_directories(file_.parent_path(), parent);
    if (const auto error = FileSystem::writeAtomically(file_, text.data(), text.size(), true)) {
        const auto failure = fmt::format("\"{}\" could not be written: {}", file_.string(), error.message());
        Log::message(owner_.className, failure);
        for (auto& outcome : outcomes) {
            if (outcome.isChanged()) {
                outcome = DAChangeOutcome::failed(failure);
            }
        }
    }
    return outcomes;
}

std::vector<DAChangeOutcome> DAKCookieJarStore::removeThroughServer(const std::vector<DAHTTPCookie>& cookies,
                                                                    bool anyPath) const {
    std::string reason;
    const auto jar = read(&reason);
    if (!jar) {
        DACookieStoreWrite::logOpenFailure(owner_.className, owner_.browserName, reason);
        return std::vector<DAChangeOutcome>(cookies.size(), DAChangeOutcome::failed(reason));
    }
    const auto lines = jar->cookies();
    std::vector<DAChangeOutcome> outcomes;
    outcomes.reserve(cookies.size());
    for (const auto& cookie : cookies) {
        auto outcome = DAChangeOutcome::unchanged();
        for (const auto& line : lines) {
            if (!sameCookie(line, cookie, anyPath)) {
                continue;
            }
            std::string refusal;
            if (!server_.deleteCookie(line.domain, line.host.substr(0, line.host.find(':')), line.path,
                                      line.name, &refusal)) {
                outcome = DAChangeOutcome::failed("KDE's cookie server did not remove it: " + refusal);
                break;
            }
            outcome = DAChangeOutcome::changed();
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::vector<DAChangeOutcome>
DAKCookieJarStore::deleteCookies(const std::vector<DAHTTPCookie>& cookies) const {
    if (!cookies.empty() && server_.runs && server_.runs() && server_.deleteCookie) {
        return removeThroughServer(cookies, true);
    }
    return change(cookies, [](DAKCookieJarFile& jar, const DAHTTPCookie& cookie) {
        return jar.remove([&](const auto& line) { return sameCookie(line, cookie, true); }) > 0
                   ? DAChangeOutcome::changed()
                   : DAChangeOutcome::unchanged();
    });
}

std::vector<DAChangeOutcome>
DAKCookieJarStore::deleteExactCookies(const std::vector<DAHTTPCookie>& cookies) const {
    if (!cookies.empty() && server_.runs && server_.runs() && server_.deleteCookie) {
        return removeThroughServer(cookies, false);
    }
    return change(cookies, [](DAKCookieJarFile& jar, const DAHTTPCookie& cookie) {
        return jar.remove([&](const auto& line) { return sameCookie(line, cookie, false); }) > 0
                   ? DAChangeOutcome::changed()
                   : DAChangeOutcome::unchanged();
    });
}

std::vector<DAChangeOutcome> DAKCookieJarStore::setCookies(const std::vector<DAHTTPCookie>& cookies) const {
    // The keys the jar holds, gathered once: a copy brings many cookies.
    std::optional<std::set<std::tuple<std::string, std::string, std::string>>> present;
    return change(cookies, [&present](DAKCookieJarFile& jar, const DAHTTPCookie& cookie) {
        std::string reason;
        const auto made = jarCookie(cookie, &reason);
        if (!made) {
            return DAChangeOutcome::failed(reason);
        }
        if (!present) {
            present.emplace();
            for (const auto& line : jar.cookies()) {
                present->emplace(recordDomain(line), line.path, line.name);
            }
        }
        if (!present->emplace(cookie.domain(), made->path, made->name).second) {
            return DAChangeOutcome::unchanged();
        }
        jar.add(*made);
        return DAChangeOutcome::changed();
    });
}

std::vector<DAChangeOutcome>
DAKCookieJarStore::rewriteCookies(const std::vector<DAHTTPCookie>& cookies) const {
    return change(cookies, [](DAKCookieJarFile& jar, const DAHTTPCookie& cookie) {
        std::string reason;
        const auto made = jarCookie(cookie, &reason);
        if (!made) {
            return DAChangeOutcome::failed(reason);
        }
        const auto changed = jar.update([&](DAKCookieJarFile::Cookie& line) {
            if (!sameCookie(line, cookie, false)) {
                return false;
            }
            // The host (with its ports), domain, path and protocol stay the jar's.
            line.value = made->value;
            line.expires = made->expires;
            line.flags = (line.flags & ~(DAKCookieJarFile::kSecure | DAKCookieJarFile::kHttpOnly)) |
                         (made->flags & (DAKCookieJarFile::kSecure | DAKCookieJarFile::kHttpOnly));
            return true;
        });
        return changed > 0 ? DAChangeOutcome::changed() : DAChangeOutcome::unchanged();
    });
}

} // namespace cookies
