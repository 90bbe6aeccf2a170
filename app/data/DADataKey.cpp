/*
 * Finds or makes the program's 256-bit data key and seals and opens data with it through
 * SealedBlob. The key is kept in one of two places. Either it is in the desktop keyring and the
 * key file holds only a marker line, or it is stored as hex in the key file itself. obtain reads
 * the file and asks the keyring when the file says so. When the file is absent, obtain makes a key
 * under a folder lock. Process-wide settings, the keyring in use and a notice for keys kept in the
 * file, sit in one mutex-guarded struct that each new DADataKey reads when it is constructed.
 */
#include "DADataKey.h"

#include "FileSystem.h"
#include "Log.h"
#include "SealedBlob.h"
#include "SecretStore.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quillmoor {
namespace {

using cookies::Crypto;

constexpr const char* kHeader = "Quillmoor data key";
constexpr const char* kInKeyring = "keyring";
constexpr const char* kKeyPrefix = "key ";
constexpr const char* kSchemaName = "org.quillmoor.DataKey";
constexpr const char* kApplication = "quillmoor";
constexpr auto kKeyringTimeout = std::chrono::milliseconds(3000);

// Until useKeyring sets it, keyring is null and new DADataKey objects neither look up nor store a
// key in a keyring.
struct Process {
    std::mutex mutex;
    std::shared_ptr<const DADataKey::Keyring> keyring;
    std::function<void(const std::filesystem::path&)> notice;
};

Process& process() {
    static Process p;
    return p;
}

// Holds an exclusive lock on the data folder while a key is made, so two
// runs starting at once make one key.
class FolderLock {
  public:
    // The folder itself, opened with O_DIRECTORY, is the lock target. flock is retried when a
    // signal interrupts it, and closing the descriptor in the destructor releases the lock.
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

template <typename T> struct GObjectUnref {
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

// The schema has a single string attribute, "application", and both lookup and store match items
// by it, so they meet the same entry.
const SecretSchema& schema() {
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = "application";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return s;
}

// Each libsecret call's error is only discarded; failure is judged from the null result or the
// returned flag instead.
void forget(GError*& error) {
    if (error != nullptr) {
        g_error_free(error);
        error = nullptr;
    }
}

// Items are never unlocked: a locked item answers no secret, and the
// keyring counts as unreachable rather than prompting the user.
DADataKey::Keyring::Answer askKeyring(GCancellable* cancellable) {
    using State = DADataKey::Keyring::State;
    // A failed service connection or search gives Unreachable, and no matching item gives Missing.
    // The first item with a non-empty secret gives Found. An item whose secret cannot be had marks
    // the answer Unreachable, but later items are still looked at and a Found one wins.
    GError* error = nullptr;
    std::unique_ptr<SecretService, GObjectUnref<SecretService>> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error));
    forget(error);
    if (!service) {
        return {State::Unreachable, {}};
    }
    // The table only points at string literals, so it needs no free functions for keys or values.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>(kApplication));
    GList* items = secret_service_search_sync(
        service.get(), &schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable, &error);
    g_hash_table_unref(attributes);
    DADataKey::Keyring::Answer answer{error != nullptr ? State::Unreachable : State::Missing, {}};
    forget(error);
    for (GList* entry = items; entry != nullptr && answer.state != State::Found; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) {
            answer.state = State::Unreachable;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (bytes != nullptr && length > 0) {
            answer = {State::Found, std::string(bytes, length)};
        }
        secret_value_unref(value);
    }
    // Frees the list and drops the reference that the search handed back for each item.
    g_list_free_full(items, g_object_unref);
    return answer;
}

// Stored only into a default collection that is there and unlocked: making
// or unlocking one would prompt.
bool storeInKeyring(const std::string& secret, GCancellable* cancellable) {
    // Each failure (no service, no default collection, a locked collection, a failed store)
    // answers false, and makeKey then keeps the key in the file.
    GError* error = nullptr;
    std::unique_ptr<SecretService, GObjectUnref<SecretService>> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error));
    forget(error);
    if (!service) {
        return false;
    }
    std::unique_ptr<SecretCollection, GObjectUnref<SecretCollection>> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                         cancellable, &error));
    forget(error);
    if (!collection || secret_collection_get_locked(collection.get())) {
        return false;
    }
    const gboolean stored =
        secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, "Quillmoor data key", secret.c_str(),
                                   cancellable, &error, "application", kApplication, nullptr);
    forget(error);
    return stored != FALSE;
}

// Takes both letter cases; any other character ends takeHex's parse.
std::optional<std::uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

} // namespace

// Made once per process. lookup and store each check for a session bus, then run the libsecret
// call under runWithin, which passes in a cancellable and limits the call to three seconds.
std::shared_ptr<const DADataKey::Keyring> DADataKey::desktopKeyring() {
    static const auto keyring = [] {
        auto made = std::make_shared<Keyring>();
        made->lookup = [] {
            Keyring::Answer answer;
            // Without a bus, GIO would try to start one; never do that.
            if (!cookies::SecretStore::hasSessionBus()) {
                return answer;
            }
            const bool inTime = cookies::SecretStore::runWithin(
                [&](void* cancellable) { answer = askKeyring(static_cast<GCancellable*>(cancellable)); },
                kKeyringTimeout);
            // A late answer is thrown away, with its secret cleansed first, and the caller gets a
            // default-constructed Answer.
            if (!inTime) {
                Crypto::cleanse(answer.secret);
                answer = {};
            }
            return answer;
        };
        made->store = [](const std::string& secret) {
            if (!cookies::SecretStore::hasSessionBus()) {
                return false;
            }
            bool stored = false;
            const bool inTime = cookies::SecretStore::runWithin(
                [&](void* cancellable) {
                    stored = storeInKeyring(secret, static_cast<GCancellable*>(cancellable));
                },
                kKeyringTimeout);
            // A store that did not finish in time counts as failed.
            return inTime && stored;
        };
        return std::shared_ptr<const Keyring>(std::move(made));
    }();
    return keyring;
}

// Only DADataKey objects made afterwards see the change, since each copies the keyring pointer
// when it is constructed.
void DADataKey::useKeyring(std::shared_ptr<const Keyring> keyring) {
    std::lock_guard lock(process().mutex);
    process().keyring = std::move(keyring);
}

void DADataKey::setKeyFileNotice(std::function<void(const std::filesystem::path&)> notice) {
    std::lock_guard lock(process().mutex);
    process().notice = std::move(notice);
}

namespace {

std::shared_ptr<const DADataKey::Keyring> processKeyring() {
    std::lock_guard lock(process().mutex);
    return process().keyring;
}

} // namespace

DADataKey::DADataKey(std::filesystem::path dataFolder) : DADataKey(std::move(dataFolder), processKeyring()) {}

DADataKey::DADataKey(std::filesystem::path dataFolder, std::shared_ptr<const Keyring> keyring)
    : folder_(std::move(dataFolder)), file_(folder_ / kFileName), keyring_(std::move(keyring)) {}

// The key bytes are wiped before the memory is released.
DADataKey::~DADataKey() {
    Crypto::cleanse(key_);
}

bool DADataKey::prepare() {
    return obtain(true);
}

// Sealing may make a new key; opening never does.
std::optional<Crypto::Bytes> DADataKey::seal(std::string_view purpose, std::span<const std::uint8_t> plain) {
    if (!obtain(true)) {
        return std::nullopt;
    }
    return cookies::SealedBlob::seal(key_, purpose, plain);
}

// Data without the sealed form is handed back as a copy, and no key is needed for it.
std::optional<Crypto::Bytes> DADataKey::open(std::string_view purpose, std::span<const std::uint8_t> data) {
    if (!cookies::SealedBlob::isSealed(data)) {
        return Crypto::Bytes(data.begin(), data.end());
    }
    if (!obtain(false)) {
        return std::nullopt;
    }
    auto opened = cookies::SealedBlob::open(key_, purpose, data);
    // A failed open puts the blob's reason into problem_; a loaded key stays loaded.
    if (!opened.bytes) {
        problem_ = opened.problem;
    }
    return std::move(opened.bytes);
}

// A failure is remembered together with the mode it was tried in. Later calls repeat its problem,
// and only a call that may make a key retries after a failure that could not. For example, a
// failed open (make false) still lets seal try again with make true, but a failure with make true
// stops both.
bool DADataKey::obtain(bool make) {
    if (!key_.empty()) {
        return true;
    }
    // A keyring that did not answer is not asked again by this object.
    if (unavailable_) {
        problem_ = unavailable_->first;
        if (!make || unavailable_->second) {
            return false;
        }
    }
    const bool obtained = obtainOnce(make);
    if (!obtained) {
        unavailable_.emplace(problem_, make);
    }
    return obtained;
}

// absent is true only when the file does not exist. Any other failure (damaged, unreadable,
// keyring unreachable) stops here, so an existing key is never replaced by a new one.
bool DADataKey::obtainOnce(bool make) {
    bool absent = false;
    if (readKeyFile(absent)) {
        return true;
    }
    if (!absent) {
        return false;
    }
    if (!make) {
        problem_ = "Quillmoor's data key is missing, so its sealed data cannot be opened";
        return false;
    }
    // Another run may be making the key now: looked at again under the lock.
    cookies::FileSystem::makePrivateDirectory(folder_);
    const FolderLock lock(folder_);
    if (readKeyFile(absent)) {
        return true;
    }
    // If the file appeared meanwhile but cannot be read, absent is false and no key is made.
    return absent && makeKey();
}

// Needs exactly 64 hex digits, which give 32 bytes, for example "ab" repeated 32 times. A bad
// digit ends the loop early and then fails the size check. Any length other than 64 fails the
// check directly.
bool DADataKey::takeHex(const std::string& text) {
    Crypto::Bytes key;
    key.reserve(Crypto::kAES256KeySize);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const auto high = hexDigit(text[i]);
        const auto low = hexDigit(text[i + 1]);
        if (!high || !low) {
            break;
        }
        key.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    if (key.size() != Crypto::kAES256KeySize || text.size() != 2 * Crypto::kAES256KeySize) {
        Crypto::cleanse(key);
        problem_ = "Quillmoor's data key is damaged";
        return false;
    }
    key_ = std::move(key);
    return true;
}

bool DADataKey::readKeyFile(bool& absent) {
    absent = false;
    // The program's own file: a link at its place is not followed, and
    // something else there (a pipe) does not hold the open.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        absent = errno == ENOENT;
        if (!absent) {
            problem_ = fmt::format("Quillmoor's data key file \"{}\" cannot be read: {}", file_.string(),
                                   std::strerror(errno));
        }
        return false;
    }
    struct stat info {};
    std::string contents;
    // Room for the whole file at once: no copy of the key is left behind by a growing buffer.
    contents.reserve(512);
    // Only a regular file owned by the effective user is read. A file that group or others may
    // access is first tightened to 0600, and it is not read if that fails.
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    if (readable && (info.st_mode & 077) != 0) {
        // Only the owner may read the key.
        readable = ::fchmod(fd, 0600) == 0;
    }
    char buffer[512];
    // Reads to end of file and retries reads that a signal interrupted.
    for (ssize_t got = 0; readable && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            readable = false;
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    Crypto::cleanseBuffer(buffer, sizeof buffer);
    ::close(fd);
    if (!readable) {
        Crypto::cleanse(contents);
        problem_ =
            fmt::format("Quillmoor's data key file \"{}\" is no file of the user's own", file_.string());
        return false;
    }
    // The file may take one of two forms. One is the header followed by the marker line, meaning
    // the key is in the keyring. The other is the header, then "key ", 64 hex digits and a
    // newline. Anything else counts as damaged.
    const auto header = std::string(kHeader) + "\n";
    bool taken = false;
    if (contents.rfind(header, 0) != 0) {
        problem_ = "Quillmoor's data key is damaged";
    } else if (contents == header + kInKeyring + "\n") {
        auto answer = keyring_ ? keyring_->lookup() : Keyring::Answer{};
        switch (answer.state) {
        case Keyring::State::Found:
            taken = takeHex(answer.secret);
            break;
        case Keyring::State::Missing:
            problem_ =
                fmt::format("Quillmoor's data key is no longer in the desktop keyring (removing \"{}\" "
                            "makes a new one; what the old one sealed cannot be read then)",
                            file_.string());
            break;
        case Keyring::State::Unreachable:
            problem_ = kKeyringUnreachable;
            break;
        }
        Crypto::cleanse(answer.secret);
    } else if (contents.rfind(header + kKeyPrefix, 0) == 0 && contents.ends_with("\n")) {
        // Strips the header and prefix; pop_back then drops the final newline, leaving only the
        // hex digits.
        auto hex = contents.substr(header.size() + std::string_view(kKeyPrefix).size());
        hex.pop_back();
        taken = takeHex(hex);
        Crypto::cleanse(hex);
    } else {
        problem_ = "Quillmoor's data key is damaged";
    }
    Crypto::cleanse(contents);
    return taken;
}

bool DADataKey::writeKeyFile(const std::string& contents) {
    // Written whole under a temporary name, then linked into place: the key
    // file appears complete or not at all, and never replaces one.
    auto pattern = (folder_ / ".Data Key.XXXXXX").string();
    // mkostemp replaces XXXXXX with a unique name and creates the file exclusively.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        problem_ = fmt::format("Quillmoor's data key file cannot be made in \"{}\": {}", folder_.string(),
                               std::strerror(errno));
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    // Loops until every byte is written. A failed or zero-length write stops it, and when errno
    // gives no reason the message falls back to EIO.
    for (std::size_t done = 0; written && done < contents.size();) {
        const ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        written = put > 0;
        done += written ? static_cast<std::size_t>(put) : 0;
    }
    // fsync runs before link, so the file already holds its whole contents when it takes the key
    // file's name.
    written = written && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    ::close(fd);
    // link fails if a key file already exists, so a key made by another run is never overwritten;
    // the temporary name is removed either way.
    if (written && ::link(pattern.c_str(), file_.c_str()) != 0) {
        written = false;
        error = errno;
    }
    ::unlink(pattern.c_str());
    if (!written) {
        problem_ = fmt::format("Quillmoor's data key file \"{}\" cannot be made: {}", file_.string(),
                               std::strerror(error != 0 ? error : EIO));
        return false;
    }
    // The new name reaches the disk before anything is sealed with the key.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Prefers the keyring: a key already there is adopted, and when none is there a new key is stored
// in it and the file gets only the marker. The key goes into the file as hex when there is no
// keyring, the keyring is unreachable, or the store fails.
bool DADataKey::makeKey() {
    if (keyring_) {
        auto answer = keyring_->lookup();
        if (answer.state == Keyring::State::Found) {
            // Stored by a run that ended before it wrote the marker.
            const bool taken = takeHex(answer.secret);
            Crypto::cleanse(answer.secret);
            if (!taken) {
                return false;
            }
            // If the marker cannot be written, the adopted key is wiped, so this object does not
            // go on with a key that no file points to.
            if (!writeKeyFile(std::string(kHeader) + "\n" + kInKeyring + "\n")) {
                Crypto::cleanse(key_);
                return false;
            }
            return true;
        }
        if (answer.state == Keyring::State::Missing) {
            // The new key stays local and moves into key_ only after the marker file exists.
            auto key = Crypto::randomBytes(Crypto::kAES256KeySize);
            auto hex = Crypto::hex(key);
            const bool stored = keyring_->store(hex);
            Crypto::cleanse(hex);
            if (stored) {
                if (!writeKeyFile(std::string(kHeader) + "\n" + kInKeyring + "\n")) {
                    Crypto::cleanse(key);
                    return false;
                }
                key_ = std::move(key);
                cookies::Log::line(
                    "[DADataKey] Quillmoor's data key was made and is kept in the desktop keyring.");
                return true;
            }
            Crypto::cleanse(key);
        }
    }
    // No keyring took the key: it is kept in the key file.
    auto key = Crypto::randomBytes(Crypto::kAES256KeySize);
    auto contents = std::string(kHeader) + "\n" + kKeyPrefix + Crypto::hex(key) + "\n";
    const bool written = writeKeyFile(contents);
    Crypto::cleanse(contents);
    if (!written) {
        Crypto::cleanse(key);
        return false;
    }
    key_ = std::move(key);
    cookies::Log::line(fmt::format("[DADataKey] Quillmoor's data key is kept in the file \"{}\", because no "
                                   "desktop keyring is running.",
                                   file_.string()));
    // The notice is copied under the lock and called after the lock is released. The callback may
    // therefore call setKeyFileNotice or useKeyring without locking the same std::mutex twice.
    std::function<void(const std::filesystem::path&)> notice;
    {
        std::lock_guard lock(process().mutex);
        notice = process().notice;
    }
    if (notice) {
        notice(file_);
    }
    return true;
}

} // namespace quillmoor
