#pragma once

#include "BinaryCookiesFile.h"
#include "DAChangeOutcome.h"
#include "DAHTTPCookie.h"
#include "Environment.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace cookies {

// The platform's shared cookie storage (Safari's, also used by Roccat), kept
// in a "Cookies.binarycookies" file: list every cookie, delete one, store one
// replacing the cookie of the same name, domain and path.
//
// Changes read the whole file, change it and replace it atomically; a file
// that cannot be read in full is logged and never rewritten. Changes of one
// process are serialised.
class SharedCookieStorage {
  public:
    explicit SharedCookieStorage(std::filesystem::path file);

    // The storage of the environment's user: Safari's container file when it
    // exists, else the classic one.
    static SharedCookieStorage sharedHTTPCookieStorage(const Environment& environment);
    static std::filesystem::path sharedStorageFile(const Environment& environment);

    const std::filesystem::path& file() const { return file_; }

    // Every cookie of the file, in the file's order; nothing when the file is
    // missing or cannot be read (logged).
    std::vector<DAHTTPCookie> cookies() const;
    // Removes the cookies with each record's name, domain and path, writing
    // the file once; one outcome per record.
    std::vector<DAChangeOutcome> deleteCookies(const std::vector<DAHTTPCookie>& cookies) const;
    // Stores the record, replacing a cookie with its name, domain and path,
    // and creates the file when there is none. Session cookies are not kept
    // in the file and are refused (logged).
    DAChangeOutcome setCookie(const DAHTTPCookie& cookie) const;

    // The cookie a record of the file stands for; nothing for a record that
    // is no text.
    static std::optional<DAHTTPCookie> cookieFromRecord(const BinaryCookiesFile::Record& record);

  private:
    enum class Purpose { Listing, Changing };
    // The file's contents; nothing when it is missing (`missing` set) or unreadable (logged).
    std::optional<BinaryCookiesFile> load(Purpose purpose, bool* missing) const;
    bool save(const BinaryCookiesFile& contents) const;
    // Saves and answers the outcome of the change.
    DAChangeOutcome saved(const BinaryCookiesFile& contents) const;

    std::filesystem::path file_;
};

} // namespace cookies
