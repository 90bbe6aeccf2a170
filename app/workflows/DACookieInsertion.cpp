#include "DACookieInsertion.h"

#include "DACookieBrowser.h"

namespace quillmoor {

DACookieInsertion DACookieInsertion::throughBrowser(DACookieBrowser& browser) {
    return {[&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return browser.prepareToChange(cookies);
            },
            [&browser](const std::vector<cookies::DAHTTPCookie>& cookies) {
                return browser.insertCookies(cookies);
            }};
}

} // namespace quillmoor
