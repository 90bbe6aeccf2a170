#pragma once

#include "DAHTTPCookie.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

struct DefinitionsSnapshot;

// The three cookie questions: tracking, Flash and login. The fixed rules are
// compiled once per process; the rules that depend on the definitions read a
// snapshot compiled once per loaded definitions set, so a cookie costs a few
// passes over its name, value and host and one hash look-up.
class DACookieClassifier {
  public:
    static constexpr long kFlashBrowserID = 9;
    static constexpr long kSilverlightBrowserID = 10;

    // Finds whether a text contains any of a set of needles, ignoring case and
    // diacritics exactly as TextComparison::contains with both options does,
    // in one pass over the text whatever the number of needles (an
    // Aho–Corasick automaton over the folded needles' bytes). ASCII text is
    // scanned as it is, upper-case letters sharing their lower-case
    // transitions; other text is folded first.
    class SubstringMatcher {
      public:
        // Matches nothing.
        SubstringMatcher();
        // Empty needles (after folding) are left out: an empty host or
        // keyword must not make every cookie match.
        explicit SubstringMatcher(std::span<const std::string> needles);

        bool matches(std::string_view text) const;
        // Whether no needle is left to find.
        bool empty() const { return needleCount_ == 0; }
        std::size_t needleCount() const { return needleCount_; }

      private:
        // The high bit of a transition marks a target state at which some needle ends.
        static constexpr std::uint32_t kAccepting = 0x8000'0000u;

        bool matchesFolded(std::string_view folded) const;

        std::array<std::uint8_t, 256> classOf_{};
        std::uint32_t classCount_ = 1;
        // Row-major transition table; a state is the offset of its row.
        std::vector<std::uint32_t> transitions_;
        std::size_t needleCount_ = 0;
    };

    // Tracking test. In this order, the cookie is tracking when
    //  1. the flag is set and the cookie comes from Flash or Silverlight;
    //  2. its name begins with "_";
    //  3. its value contains "referral", "http" or "%20";
    //  4. its name contains one of the fixed tracking keywords;
    //  5. its name equals one of the definitions' "Bad Cookies" (exactly);
    //  6. its host contains one of the definitions' "Bad Hosts".
    // Rules 3, 4 and 6 ignore case and diacritics. Without definitions (null)
    // rules 5 and 6 find nothing. The host is DomainTools::host of the
    // cookie's domain, or the domain itself when that has none.
    static bool isAdCookie(const DAHTTPCookie& cookie, const DefinitionsSnapshot* definitions,
                           bool treatInternetPluginsAsTrackingCookies);
    // Whether the cookie comes from the Flash module.
    static bool isFlashCookie(const DAHTTPCookie& cookie);
    // Whether the cookie is secure and its name contains a login keyword
    // ("login", "username", "user", "session", "token"), ignoring case and diacritics.
    static bool isLoginCookie(const DAHTTPCookie& cookie);

    // The fixed keywords, as written.
    static std::span<const std::string> trackingKeywords();
    static std::span<const std::string> loginKeywords();
};

} // namespace cookies
