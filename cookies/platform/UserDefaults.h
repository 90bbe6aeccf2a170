#pragma once

#include "PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace cookies {

// The user's preferences: one property-list file, plus factory values that
// answer for keys the user never set. Every change is written at once,
// atomically and under a file lock, after re-reading the file, so that two
// processes (an interactive run and a scheduled one) never lose each other's
// keys. A file that cannot be read is kept beside under a new name, and the
// factory values are used.
class UserDefaults {
  public:
    static constexpr const char* kDidChangeNotification = "NSUserDefaultsDidChangeNotification";
    using Observer = std::function<void(const std::string& key)>;
    using Token = std::uint64_t;

    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's defaults, stored in the current environment's preferences
    // file. `resetStandard` points it at another file (the program's --home).
    static UserDefaults& standard();
    static void resetStandard(const std::filesystem::path& file);

    const std::filesystem::path& file() const { return file_; }

    // Factory values; later registrations replace earlier ones key by key.
    void registerDefaults(const PropertyList::Dictionary& values);

    // The user's value, else the factory value, else nothing.
    PropertyList objectForKey(const std::string& key);
    std::string stringForKey(const std::string& key);
    std::int64_t integerForKey(const std::string& key);
    double doubleForKey(const std::string& key);
    bool boolForKey(const std::string& key);

    // Stores a value (a None value removes the key). Answers whether the
    // change reached the file; the value is kept for this process either way.
    bool setObject(const std::string& key, PropertyList value);
    bool removeObjectForKey(const std::string& key);

    // The user's values merged over the factory values.
    PropertyList::Dictionary dictionaryRepresentation();

    // Called with the key after a value changed, in this process or (seen on
    // the next read) in another one.
    Token addObserver(const std::string& key, Observer observer);
    void removeObserver(Token token);

  private:
    struct FileStamp {
        std::int64_t modified = -1;
        std::int64_t size = -1;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };

    FileStamp stampOfFile() const;
    // Re-reads the file when it changed since the last read. Answers the keys
    // whose values changed. Caller holds mutex_.
    std::vector<std::string> refreshLocked();
    PropertyList::Dictionary readFileLocked();
    void notify(const std::vector<std::string>& keys);

    std::filesystem::path file_;
    std::mutex mutex_;
    PropertyList::Dictionary factory_;
    PropertyList::Dictionary values_;
    FileStamp stamp_;
    std::map<Token, std::pair<std::string, std::shared_ptr<Observer>>> observers_;
    Token nextToken_ = 1;
};

} // namespace cookies
