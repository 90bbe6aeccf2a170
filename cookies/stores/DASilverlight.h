#pragma once

#include "DABrowserInstance.h"

namespace cookies {

// Silverlight isolated storage: every site's storage folder holds an "id.dat"
// file naming the site's address; each such file is one cookie (domain: the
// address's root domain; name: the folder two levels up; value: the folder
// holding the file; path: the file). Deleting a cookie deletes every storage
// folder of its domain; they cannot be inserted.
//
// Creating the module tidies the storage tree: folders that are empty when
// the walk meets them are removed (one pass; a parent emptied by it stays
// until the next time).
class DASilverlight : public DABrowserInstance {
  public:
    explicit DASilverlight(Environment environment = Environment::current(),
                           UserDefaults* defaults = nullptr);

    long browserID() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> shortName() const override;
    std::optional<std::filesystem::path> pathToDatabase() override;
    std::optional<std::filesystem::path> icon() override;
    bool isNativePlugin() const override;

    std::vector<DAHTTPCookie> cookies() override;
    DAChangeOutcome deleteCookie(const DAHTTPCookie& cookie) override;
    // Fails: isolated storage cannot be re-created from a record.
    DAChangeOutcome setCookie(const DAHTTPCookie& cookie) override;

    // The largest "id.dat" read; a longer one is no address.
    static constexpr std::uintmax_t kMaximumIdentifierSize = 64 * 1024;

  private:
    void cleanupFileStructure();
    // The root domain named by an "id.dat" file; nothing when it names none (logged when unreadable).
    std::optional<std::string> siteOfIdentifierFile(const std::filesystem::path& file) const;
};

} // namespace cookies
