/*
 * Stores preferences in one binary property-list file that other processes may share, with
 * registered factory values as fallback. Every read first calls refreshLocked. It compares the
 * file's modification time, size and inode with the last stamp, rereads only on a difference, and
 * collects the keys that appeared, changed or vanished. A write holds the in-process mutex and an
 * flock on a sibling ".lock" file, takes in other writers' changes, changes one key and rewrites
 * the whole file. Observers and the notification center hear about changed keys only after the
 * mutex is released.
 */
#include "UserDefaults.h"

#include "Environment.h"
#include "FileSystem.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "PropertyListSerialization.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace cookies {
namespace {

constexpr const char* kClassName = "UserDefaults";

// Holds an exclusive lock on "<file>.lock" while it lives.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& file) {
        std::error_code ec;
        // The folder is made so that the lock file can be opened before any preferences exist; if
        // this or open fails, fd_ stays negative, no lock is held and the destructor does nothing.
        std::filesystem::create_directories(file.parent_path(), ec);
        const auto lockPath = file.string() + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            // flock is retried only when a signal interrupts it; any other failure leaves the file
            // unlocked.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

// A function-local static is created on first use, so no initialization order between files
// matters.
std::unique_ptr<UserDefaults>& standardStorage() {
    static std::unique_ptr<UserDefaults> defaults;
    return defaults;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    // "%Y%m%d-%H%M%S" in UTC is 15 characters plus the terminator, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

} // namespace

// Reading at construction makes values_ and stamp_ match the file; the changed keys are dropped
// because no observer can exist yet.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    std::lock_guard lock(mutex_);
    refreshLocked();
}

// Created lazily from the environment's preferences file. resetStandard destroys the previous
// instance, so references returned earlier must not outlive that call.
UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& storage = standardStorage();
    if (!storage) {
        storage = std::make_unique<UserDefaults>(Environment::current().preferencesFile());
    }
    return *storage;
}

void UserDefaults::resetStandard(const std::filesystem::path& file) {
    std::lock_guard lock(standardMutex());
    standardStorage() = std::make_unique<UserDefaults>(file);
}

// A later registration overwrites an earlier one for the same key; factory values are never
// written to the file and never reported to observers.
void UserDefaults::registerDefaults(const PropertyList::Dictionary& values) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : values) {
        factory_[key] = value;
    }
}

UserDefaults::FileStamp UserDefaults::stampOfFile() const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        return {};
    }
    // The inode is part of the stamp, so a file replaced by rename is seen even when its time and
    // size are equal. A missing file answers the empty stamp, so it is read only once while it
    // stays missing.
    return {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

PropertyList::Dictionary UserDefaults::readFileLocked() {
    auto data = FileSystem::readFile(file_);
    if (!data) {
        return {};
    }
    const PropertyList value =
        data->empty() ? PropertyList() : PropertyListSerialization::propertyListWithData(*data);
    if (const auto* dict = value.asDictionary()) {
        return *dict;
    }
    // Keep the unreadable file for the user and start from the factory values.
    auto kept = file_;
    // The timestamp in the name keeps earlier set-aside copies; once renamed, the next read finds
    // no file and the factory values apply.
    kept += ".corrupt-" + timestamp();
    std::error_code ec;
    std::filesystem::rename(file_, kept, ec);
    if (ec) {
        Log::message(kClassName, "The preferences file \"" + file_.string() +
                                     "\" could not be read and could not be set aside (" + ec.message() +
                                     "); the factory values are used.");
    } else {
        Log::message(kClassName, "The preferences file \"" + file_.string() +
                                     "\" could not be read; it was kept as \"" + kept.string() +
                                     "\" and the factory values are used.");
    }
    return {};
}

std::vector<std::string> UserDefaults::refreshLocked() {
    const FileStamp now = stampOfFile();
    if (now == stamp_) {
        return {};
    }
    PropertyList::Dictionary fresh = readFileLocked();
    // The stamp is taken again instead of reusing `now`: if the file was just set aside, the stamp
    // must describe the missing file so that it is not read again.
    stamp_ = stampOfFile();
    std::vector<std::string> changed;
    // Keys new or different in the file come first, then keys the file no longer has. For values
    // {a:1, b:2} and the file {a:1, b:3, c:4}, the result is b, c; for the file {a:1}, it is b.
    for (const auto& [key, value] : fresh) {
        auto it = values_.find(key);
        if (it == values_.end() || !(it->second == value)) {
            changed.push_back(key);
        }
    }
    for (const auto& [key, value] : values_) {
        if (fresh.count(key) == 0) {
            changed.push_back(key);
        }
    }
    values_ = std::move(fresh);
    return changed;
}

PropertyList UserDefaults::objectForKey(const std::string& key) {
    std::vector<std::string> changed;
    PropertyList result;
    {
        std::lock_guard lock(mutex_);
        changed = refreshLocked();
        // A stored value wins over a factory value; a key in neither answers the default
        // PropertyList.
        if (auto it = values_.find(key); it != values_.end()) {
            result = it->second;
        } else if (auto f = factory_.find(key); f != factory_.end()) {
            result = f->second;
        }
    }
    notify(changed);
    return result;
}

std::string UserDefaults::stringForKey(const std::string& key) {
    return objectForKey(key).stringValue();
}
std::int64_t UserDefaults::integerForKey(const std::string& key) {
    return objectForKey(key).integerValue();
}
double UserDefaults::doubleForKey(const std::string& key) {
    return objectForKey(key).doubleValue();
}
bool UserDefaults::boolForKey(const std::string& key) {
    return objectForKey(key).boolValue();
}

bool UserDefaults::setObject(const std::string& key, PropertyList value) {
    bool written = false;
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        // The file lock is taken after the mutex and held through reading and rewriting, so that a
        // writer using the same lock cannot change the file between the refresh and the write.
        FileLock fileLock(file_);
        // Take in what other processes wrote, then change only this key.
        changed = refreshLocked();
        // An empty value removes the key; removeObjectForKey relies on this.
        if (value.isNone()) {
            values_.erase(key);
        } else {
            values_[key] = std::move(value);
        }
        // The key is reported even when its value did not change, and it can appear twice if the
        // refresh also found it changed.
        changed.push_back(key);
        // The whole stored dictionary is rewritten; factory values are not included.
        written = PropertyListSerialization::writeToFile(PropertyList(values_), file_,
                                                         PropertyListSerialization::Format::Binary);
        if (written) {
            // Taking the stamp of this write keeps the next refresh from rereading the file and
            // reporting the same keys again.
            stamp_ = stampOfFile();
        } else {
            Log::message(kClassName, "The preferences could not be written to \"" + file_.string() + "\".");
        }
    }
    notify(changed);
    return written;
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    return setObject(key, PropertyList());
}

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() {
    std::vector<std::string> changed;
    PropertyList::Dictionary result;
    {
        std::lock_guard lock(mutex_);
        changed = refreshLocked();
        // Factory values first, then the stored values over them.
        result = factory_;
        for (const auto& [key, value] : values_) {
            result[key] = value;
        }
    }
    notify(changed);
    return result;
}

UserDefaults::Token UserDefaults::addObserver(const std::string& key, Observer observer) {
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    // The observer is held by shared_ptr so that notify can call it after the mutex is released,
    // even if removeObserver erases the entry meanwhile.
    observers_[token] = {key, std::make_shared<Observer>(std::move(observer))};
    return token;
}

void UserDefaults::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void UserDefaults::notify(const std::vector<std::string>& keys) {
    // Without changed keys, neither observers nor the notification center hear anything.
    if (keys.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        // An observer is called once for each occurrence of its key in the list, so a key listed
        // twice reaches it twice.
        for (const auto& key : keys) {
            for (const auto& [token, entry] : observers_) {
                if (entry.first == key) {
                    targets.emplace_back(key, entry.second);
                }
            }
        }
    }
    for (const auto& [key, observer] : targets) {
        (*observer)(key);
    }
    // One notification is posted per non-empty batch, with this store as its object.
    NotificationCenter::defaultCenter().post(kDidChangeNotification, this);
}

} // namespace cookies
