#pragma once

#include <filesystem>
#include <string>

namespace quillmoor {

// What the Home screen's web view does with a navigation its page asks for:
// load it in the view, refuse it, or open it in the default browser.
//
// Only the shipped page (exactly that file) and https pages of the maker's
// host load in the view. Only a link the user clicked in the main frame, to
// an http or https address, opens in the default browser; everything else a
// page asks for (frames, scripts, redirects, other schemes) is refused, so a
// page can never start desktop programs by itself. The web engine calls a
// script's navigation a link click too: whether the user clicked is told
// apart by the view (a click or key of the user just before).
class DAHomeNavigationPolicy {
  public:
    enum class Type { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };
    enum class Decision { Load, Refuse, OpenExternally };
    struct Request {
        std::string url;
        Type type = Type::Other;
        bool mainFrame = true;
        // The user clicked (or pressed a key) in the view just before.
        bool userInput = false;
    };

    // `makersHost` is the maker's host (with an optional port), empty for
    // none; `shippedPage` the page shipped with the program, empty for none.
    DAHomeNavigationPolicy(std::string makersHost, std::filesystem::path shippedPage)
        : makersHost_(std::move(makersHost)), shippedPage_(std::move(shippedPage)) {}

    Decision decide(const Request& request) const;
    // Whether the address is the shipped page (its query aside).
    bool isShippedPage(const std::string& url) const;

  private:
    bool isMakersPage(const std::string& url) const;

    std::string makersHost_;
    std::filesystem::path shippedPage_;
};

} // namespace quillmoor
