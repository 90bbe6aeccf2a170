#include "DACookieInsertion.h"

#include "DACookieBrowser.h"

#include <algorithm>

namespace quillmoor {

DACookieInsertion DACookieInsertion::throughBrowser(DACookieBrowser& browser) {
    return {[&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return browser.prepareToChange(cookies);
            },
            [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                // A cookie the store holds already counts as imported: an
                // import run again changes nothing and is no failure.
                (void)browser.insertCookies(cookies);
                const std::size_t failed = browser.lastFailures().size();
                return cookies.size() - std::min(failed, cookies.size());
            }};
}

} // namespace quillmoor
