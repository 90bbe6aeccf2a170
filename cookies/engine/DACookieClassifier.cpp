#include "DACookieClassifier.h"

#include "DACookieDefinitions.h"
#include "DomainTools.h"
#include "TextComparison.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace cookies {
namespace {

constexpr auto kFoldOptions = TextComparison::CaseInsensitive | TextComparison::DiacriticInsensitive;

// Whether a match ending at the byte offset of folded text ends on a
// character boundary: no combining mark continues the character before it.
// TextComparison::contains applies the same rule.
bool isBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return true;
    }
    auto index = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    return c < 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0;
}

// The fixed rules, compiled on first use.
struct FixedRules {
    DACookieClassifier::SubstringMatcher trackingNames{DACookieClassifier::trackingKeywords()};
    DACookieClassifier::SubstringMatcher loginNames{DACookieClassifier::loginKeywords()};
    DACookieClassifier::SubstringMatcher trackingValues;

    FixedRules() {
        static const std::string values[] = {"referral", "http", "%20"};
        trackingValues = DACookieClassifier::SubstringMatcher(values);
    }
};

const FixedRules& fixedRules() {
    static const FixedRules rules;
    return rules;
}

} // namespace

// ---- SubstringMatcher ----

DACookieClassifier::SubstringMatcher::SubstringMatcher() : transitions_(1, 0) {}

DACookieClassifier::SubstringMatcher::SubstringMatcher(std::span<const std::string> needles) {
    std::vector<std::string> folded;
    folded.reserve(needles.size());
    for (const auto& needle : needles) {
        std::string text = TextComparison::fold(needle, kFoldOptions);
        if (!text.empty()) {
            folded.push_back(std::move(text));
        }
    }
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    needleCount_ = folded.size();

    // Byte classes: one per byte that occurs in a needle, class 0 for all the
    // others. Folded needles hold no upper-case ASCII, so those letters can
    // share the classes of their lower-case forms.
    for (const auto& needle : folded) {
        for (const char byte : needle) {
            auto& cls = classOf_[static_cast<unsigned char>(byte)];
            if (cls == 0) {
                cls = static_cast<std::uint8_t>(classCount_++);
            }
        }
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        classOf_[static_cast<std::size_t>(c)] = classOf_[static_cast<std::size_t>(c - 'A' + 'a')];
    }
    const std::size_t width = classCount_;

    // The trie of the needles.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> trie(width, kNone);
    std::vector<bool> accepting(1, false);
    for (const auto& needle : folded) {
        std::size_t state = 0;
        for (const char byte : needle) {
            const std::size_t slot = state * width + classOf_[static_cast<unsigned char>(byte)];
            if (trie[slot] == kNone) {
                trie[slot] = static_cast<std::uint32_t>(accepting.size());
                accepting.push_back(false);
                trie.resize(trie.size() + width, kNone);
            }
            state = trie[slot];
        }
        accepting[state] = true;
    }
    const std::size_t states = accepting.size();
    if (states * width >= kAccepting) {
        throw std::length_error("too many needles for one substring matcher");
    }

    // Breadth-first: each state's failure state (its longest proper suffix in
    // the trie) is shallower, so its transitions and its accepting flag are
    // final by the time the state is reached.
    std::vector<std::uint32_t> delta(states * width, 0);
    std::vector<std::uint32_t> failure(states, 0);
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::size_t c = 0; c < width; ++c) {
        if (const auto child = trie[c]; child != kNone) {
            delta[c] = child;
            queue.push_back(child);
        }
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t state = queue[head];
        const std::uint32_t fallback = failure[state];
        if (accepting[fallback]) {
            accepting[state] = true;
        }
        for (std::size_t c = 0; c < width; ++c) {
            const std::uint32_t child = trie[state * width + c];
            const std::uint32_t viaFailure = delta[fallback * width + c];
            if (child == kNone) {
                delta[state * width + c] = viaFailure;
            } else {
                delta[state * width + c] = child;
                failure[child] = viaFailure;
                queue.push_back(child);
            }
        }
    }

    // States become row offsets so that a step is one load and one add.
    transitions_.resize(delta.size());
    for (std::size_t i = 0; i < delta.size(); ++i) {
        const std::uint32_t target = delta[i];
        transitions_[i] = static_cast<std::uint32_t>(target * width) | (accepting[target] ? kAccepting : 0u);
    }
}

bool DACookieClassifier::SubstringMatcher::matches(std::string_view text) const {
    if (needleCount_ == 0) {
        return false;
    }
    // ASCII text folds to its lower-case form, which the byte classes already
    // give; anything else goes through the full fold.
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            return matchesFolded(TextComparison::fold(text, kFoldOptions));
        }
        const std::uint32_t next = transitions_[state + classOf_[byte]];
        if (next & kAccepting) {
            // A non-ASCII character after the match could be a combining mark
            // that the fold decides about.
            if (i + 1 == text.size() || static_cast<unsigned char>(text[i + 1]) < 0x80) {
                return true;
            }
            return matchesFolded(TextComparison::fold(text, kFoldOptions));
        }
        state = next;
    }
    return false;
}

bool DACookieClassifier::SubstringMatcher::matchesFolded(std::string_view folded) const {
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const std::uint32_t next = transitions_[state + classOf_[static_cast<unsigned char>(folded[i])]];
        if ((next & kAccepting) && isBoundary(folded, i + 1)) {
            return true;
        }
        state = next & ~kAccepting;
    }
    return false;
}

// ---- Classification ----

std::span<const std::string> DACookieClassifier::trackingKeywords() {
    static const std::string keywords[] = {
        "track", "VISITOR_INFO", "perpage",   "LSOSID",       "guest_id",  "evercookie", "etag",     "unique",
        "click", "IP_",          "REFERRAL",  "referrer",     "referred_", "_hash",      "audience", "__",
        "beat_", "ga_",          "lastvisit", "lastactivity", "country",   "beacon",     "mapping",  "id"};
    return keywords;
}

std::span<const std::string> DACookieClassifier::loginKeywords() {
    static const std::string keywords[] = {"login", "username", "user", "session", "token"};
    return keywords;
}

bool DACookieClassifier::isAdCookie(const DAHTTPCookie& cookie, const DefinitionsSnapshot* definitions,
                                    bool treatInternetPluginsAsTrackingCookies) {
    if (treatInternetPluginsAsTrackingCookies) {
        const long browserID = cookie.browserID();
        if (browserID == kFlashBrowserID || browserID == kSilverlightBrowserID) {
            return true;
        }
    }
    const std::string& name = cookie.name();
    if (name.starts_with('_')) {
        return true;
    }
    const FixedRules& rules = fixedRules();
    if (rules.trackingValues.matches(cookie.value()) || rules.trackingNames.matches(name)) {
        return true;
    }
    if (definitions == nullptr) {
        return false;
    }
    if (definitions->badCookies.contains(name)) {
        return true;
    }
    if (definitions->badHosts.empty()) {
        return false;
    }
    const std::string& domain = cookie.domain();
    const auto host = DomainTools::host(domain);
    return definitions->badHosts.matches(host ? *host : domain);
}

bool DACookieClassifier::isFlashCookie(const DAHTTPCookie& cookie) {
    return cookie.browserID() == kFlashBrowserID;
}

bool DACookieClassifier::isLoginCookie(const DAHTTPCookie& cookie) {
    return cookie.isSecure() && fixedRules().loginNames.matches(cookie.name());
}

} // namespace cookies
