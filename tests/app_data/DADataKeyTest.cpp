/*
 * Checks DADataKey, which seals and opens stored bytes under a named purpose with one secret key.
 * It keeps that key in a desktop keyring when one takes it, and otherwise in a private key file in
 * the data folder. FakeKeyring stands in for the keyring: it reports a state the test sets and
 * counts lookups and stores. NoticeCounter catches the notice given when a key is written to the
 * file. Tests reopen the same folder with fresh DADataKey objects to check several rules. A key is
 * made once and reused. A marker pointing at the keyring is never replaced by a new key while the
 * keyring is away. Damaged or linked key files are refused and left as they are. The real desktop
 * keyring gives up within a bounded time when there is no bus or the bus stays silent.
 */
#include "DADataKey.h"

#include "SealedBlob.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace quillmoor;
using cookies::Crypto;
using State = DADataKey::Keyring::State;
namespace fs = std::filesystem;

namespace {

// A keyring in memory whose state the test sets; it counts what it is asked.
struct FakeKeyring {
    // Sets what lookup reports; a successful store moves it from Missing to Found.
    State state = State::Missing;
    std::string secret;
    // When false, store refuses every value, like a keyring that cannot save.
    bool takesSecrets = true;
    int lookups = 0;
    int stores = 0;

    // The callbacks capture this, so the FakeKeyring must outlive every DADataKey given the
    // result.
    std::shared_ptr<const DADataKey::Keyring> keyring() {
        auto made = std::make_shared<DADataKey::Keyring>();
        made->lookup = [this] {
            ++lookups;
            // The secret is handed out only in the Found state; Missing and Unreachable answer
            // with an empty string.
            return DADataKey::Keyring::Answer{state, state == State::Found ? secret : std::string()};
        };
        made->store = [this](const std::string& value) {
            ++stores;
            // The attempt is counted before the check, so stores includes refused attempts. A
            // value is accepted only while the state is Missing, so an existing item is never
            // overwritten.
            if (!takesSecrets || state != State::Missing) {
                return false;
            }
            secret = value;
            state = State::Found;
            return true;
        };
        return made;
    }
};

// Counts the key-file notices while it lives.
struct NoticeCounter {
    int count = 0;
    // Installs a process-wide notice handler. The destructor resets it to null so no later
    // callback reaches a destroyed counter.
    NoticeCounter() {
        DADataKey::setKeyFileNotice([this](const fs::path&) { ++count; });
    }
    ~NoticeCounter() { DADataKey::setKeyFileNotice(nullptr); }
};

// A recognisable plaintext, used to check that seal then open gives it back unchanged.
const Crypto::Bytes kPlain = Crypto::bytes("SID=DISTINCTIVE-COOKIE-VALUE");

// Sets (or removes) an environment variable for the length of a test.
class ScopedVariable {
  public:
    // Saves any earlier value before overwriting, so the destructor can restore it, or unset the
    // variable if there was none. Copying is deleted so the restore runs only once.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A session bus that accepts connections and never says a word.
class SilentBus {
  public:
    // Listens on a Unix socket at the given path and accepts in a background thread without ever
    // reading or writing, so a client connects but never gets an answer.
    explicit SilentBus(const fs::path& socket) : listener_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = socket.string();
        std::copy(path.begin(), path.end(), address.sun_path);
        // address{} zeroes sun_path, so a path shorter than the buffer stays terminated. bound_
        // needs that length, a successful bind and a successful listen.
        bound_ = path.size() < sizeof address.sun_path &&
                 ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 4) == 0;
        acceptor_ = std::thread([this] {
            // The loop ends when accept fails, which the destructor's shutdown and close bring
            // about. Until the join, only this thread touches accepted_.
            for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                accepted_.push_back(client);
            }
        });
    }
    ~SilentBus() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Client sockets are closed only after the join, once the acceptor can no longer add to
        // the list.
        acceptor_.join();
        for (const int client : accepted_) {
            ::close(client);
        }
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    bool bound() const { return bound_; }

  private:
    int listener_;
    bool bound_ = false;
    std::vector<int> accepted_;
    std::thread acceptor_;
};

// Reads the key file as text, for comparing its contents before and after later runs.
std::string keyFileText(const fs::path& folder) {
    return qmtest::readFile(folder / DADataKey::kFileName);
}

} // namespace

TEST(DADataKey, WithoutAKeyringTheKeyIsMadeOnceInAPrivateKeyFileAndSaidOnce) {
    qmtest::TempDir dir;
    const qmtest::LogCapture log;
    NoticeCounter notices;
    std::optional<Crypto::Bytes> sealed;
    {
        // The inner block destroys this key before the file is inspected and reopened by others.
        DADataKey key(dir.path(), nullptr);
        sealed = key.seal(DADataKey::kTrashPurpose, kPlain);
        ASSERT_TRUE(sealed) << key.problem();
    }
    const auto file = dir.path() / DADataKey::kFileName;
    // Only the owner may read or write the key file.
    EXPECT_EQ(qmtest::permissionsOf(file), 0600u);
    EXPECT_EQ(notices.count, 1);
    // A single notice and a log line explain why the file holds the key: no keyring was given.
    EXPECT_TRUE(log.contains("because no desktop keyring is running"));
    const auto firstKeyFile = keyFileText(dir.path());
    // Later keys read the same file: what one sealed, another opens; no new key, no new notice.
    for (int run = 0; run < 2; ++run) {
        DADataKey key(dir.path(), nullptr);
        const auto opened = key.open(DADataKey::kTrashPurpose, *sealed);
        ASSERT_TRUE(opened) << key.problem();
        EXPECT_EQ(*opened, kPlain);
        EXPECT_TRUE(key.seal(DADataKey::kTrashPurpose, kPlain));
    }
    EXPECT_EQ(keyFileText(dir.path()), firstKeyFile);
    EXPECT_EQ(notices.count, 1);
}

TEST(DADataKey, AKeyInTheKeyringLeavesOnlyAMarkerAndIsNeverReplacedWhenTheKeyringIsAway) {
    qmtest::TempDir dir;
    NoticeCounter notices;
    FakeKeyring keyring;
    std::optional<Crypto::Bytes> sealed;
    {
        DADataKey key(dir.path(), keyring.keyring());
        sealed = key.seal(DADataKey::kLastChangePurpose, kPlain);
        ASSERT_TRUE(sealed) << key.problem();
    }
    EXPECT_EQ(keyring.stores, 1);
    // The keyring holds the key as 64 characters, two hex digits per byte of a 32-byte key,
    // matching the hex form used in the next test.
    ASSERT_EQ(keyring.secret.size(), 64u);
    const auto marker = keyFileText(dir.path());
    // The secret must not appear in the file, which only records that the key lives in the
    // keyring.
    EXPECT_EQ(marker.find(keyring.secret), std::string::npos);
    EXPECT_NE(marker.find("keyring"), std::string::npos);
    EXPECT_EQ(notices.count, 0);

    // The keyring away (or its item gone): nothing opens, nothing seals, no second key.
    for (const auto state : {State::Unreachable, State::Missing}) {
        // Labels any failure with the numeric state.
        SCOPED_TRACE(static_cast<int>(state));
        FakeKeyring away;
        away.state = state;
        DADataKey key(dir.path(), away.keyring());
        EXPECT_FALSE(key.open(DADataKey::kLastChangePurpose, *sealed));
        EXPECT_FALSE(key.prepare());
        EXPECT_FALSE(key.seal(DADataKey::kLastChangePurpose, kPlain));
        if (state == State::Unreachable) {
            EXPECT_EQ(key.problem(), DADataKey::kKeyringUnreachable);
        } else {
            // The way out is said: a new key, once the key file is removed.
            EXPECT_NE(key.problem().find("no longer in the desktop keyring"), std::string::npos);
            // The message names the key file's path, so the user knows which file to remove.
            EXPECT_NE(key.problem().find(key.keyFile().string()), std::string::npos);
        }
        EXPECT_EQ(away.stores, 0);
        EXPECT_EQ(keyFileText(dir.path()), marker);
    }
    {
        // Once the marker exists, having no keyring at all counts as unreachable; no new key file
        // is made.
        DADataKey key(dir.path(), nullptr);
        EXPECT_FALSE(key.prepare());
        EXPECT_EQ(key.problem(), DADataKey::kKeyringUnreachable);
    }
    // Back again, the key opens what it sealed.
    DADataKey key(dir.path(), keyring.keyring());
    const auto opened = key.open(DADataKey::kLastChangePurpose, *sealed);
    ASSERT_TRUE(opened) << key.problem();
    EXPECT_EQ(*opened, kPlain);
    EXPECT_EQ(notices.count, 0);
}

// A run that stored the key and ended before it wrote the marker: the key
// in the keyring is taken, not replaced.
TEST(DADataKey, AKeyInTheKeyringWithoutAMarkerIsTakenAndMarked) {
    qmtest::TempDir dir;
    FakeKeyring keyring;
    const Crypto::Bytes stored(32, 0x42);
    keyring.state = State::Found;
    // The keyring already holds 32 bytes of 0x42 in hex form, while the folder has no key file.
    keyring.secret = Crypto::hex(stored);
    DADataKey key(dir.path(), keyring.keyring());
    const auto sealed = key.seal(DADataKey::kTrashPurpose, kPlain);
    ASSERT_TRUE(sealed) << key.problem();
    // No store call is made: the found key is used as it is, and only a marker is written.
    EXPECT_EQ(keyring.stores, 0);
    EXPECT_NE(keyFileText(dir.path()).find("keyring"), std::string::npos);
    // Opening with the raw key through SealedBlob directly shows that sealing used exactly the
    // keyring's key.
    const auto opened = cookies::SealedBlob::open(stored, DADataKey::kTrashPurpose, *sealed);
    ASSERT_TRUE(opened.bytes) << opened.problem;
    EXPECT_EQ(*opened.bytes, kPlain);
}

TEST(DADataKey, AKeyringThatDoesNotTakeTheKeyLeavesItInTheKeyFile) {
    qmtest::TempDir dir;
    NoticeCounter notices;
    FakeKeyring keyring;
    keyring.takesSecrets = false;
    DADataKey key(dir.path(), keyring.keyring());
    // Prepare still succeeds after the keyring refuses the key: one store attempt is counted, the
    // file gets a key line and the notice fires.
    ASSERT_TRUE(key.prepare()) << key.problem();
    EXPECT_EQ(keyring.stores, 1);
    EXPECT_NE(keyFileText(dir.path()).find("key "), std::string::npos);
    EXPECT_EQ(notices.count, 1);
}

// Unsealed bytes (an earlier version's) open as they are, without a key:
// reading never makes one.
TEST(DADataKey, UnsealedBytesOpenWithoutAKeyAndSealedOnesNeedOne) {
    qmtest::TempDir dir;
    DADataKey key(dir.path(), nullptr);
    // Bytes that are not in sealed form open unchanged even though no key exists.
    const auto opened = key.open(DADataKey::kTrashPurpose, kPlain);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, kPlain);
    // These bytes are sealed under a key that was never stored here, so opening must fail, report
    // the key as missing, and create no key file.
    const auto sealed = cookies::SealedBlob::seal(Crypto::Bytes(32, 1), DADataKey::kTrashPurpose, kPlain);
    EXPECT_FALSE(key.open(DADataKey::kTrashPurpose, sealed));
    EXPECT_NE(key.problem().find("missing"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / DADataKey::kFileName));
}

TEST(DADataKey, AKeyFileThatCannotBeTrustedIsRefusedAndKept) {
    const struct {
        const char* what;
        std::string contents;
        std::string problem;
    } cases[] = {
        {"damaged text", "something else\n", "damaged"},
        {"a short key", "Quillmoor data key\nkey 00ff\n", "damaged"},
        {"a key that is no hex", "Quillmoor data key\nkey " + std::string(64, 'z') + "\n", "damaged"},
    };
    // Each case writes its text as the key file. Prepare must refuse it with a damaged problem and
    // leave the file exactly as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir dir;
        dir.write(DADataKey::kFileName, c.contents);
        DADataKey key(dir.path(), nullptr);
        EXPECT_FALSE(key.prepare());
        EXPECT_NE(key.problem().find(c.problem), std::string::npos) << key.problem();
        EXPECT_EQ(keyFileText(dir.path()), c.contents);
    }
    // A link at the key file's place is not followed.
    qmtest::TempDir dir;
    const auto elsewhere = dir.write("elsewhere", "Quillmoor data key\nkey " + std::string(64, 'a') + "\n");
    // Even a well-formed key file is refused when it is reached through a symbolic link.
    fs::create_symlink(elsewhere, dir.path() / DADataKey::kFileName);
    DADataKey key(dir.path(), nullptr);
    EXPECT_FALSE(key.prepare());
}

TEST(DADataKey, AKeyFileOthersCouldReadIsMadePrivate) {
    qmtest::TempDir dir;
    {
        DADataKey key(dir.path(), nullptr);
        ASSERT_TRUE(key.prepare());
    }
    const auto file = dir.path() / DADataKey::kFileName;
    ::chmod(file.c_str(), 0644);
    DADataKey key(dir.path(), nullptr);
    EXPECT_TRUE(key.prepare()) << key.problem();
    EXPECT_EQ(qmtest::permissionsOf(file), 0600u);
}

// The desktop keyring never starts a bus and never hangs: without a session
// bus, or with one that does not answer, it counts as unreachable, and the
// key goes to the key file.
TEST(DADataKey, TheDesktopKeyringOutOfReachIsUnreachableWithinItsTime) {
    qmtest::TempDir runtime;
    const ScopedVariable folder("XDG_RUNTIME_DIR", runtime.path().string());
    const auto keyring = DADataKey::desktopKeyring();
    {
        // With no bus address set, lookup reports Unreachable and store fails.
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        EXPECT_EQ(keyring->lookup().state, State::Unreachable);
        EXPECT_FALSE(keyring->store(std::string(64, 'a')));
    }
    // A listening socket that never answers. The ASSERT stops the test if the path could not be
    // bound.
    const SilentBus silent(runtime.path() / "bus");
    ASSERT_TRUE(silent.bound());
    // unix:path= is the D-Bus address form for a socket path, pointing the keyring at the silent
    // bus.
    const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime.path() / "bus").string());
    qmtest::TempDir data;
    const qmtest::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    DADataKey key(data.path(), keyring);
    EXPECT_TRUE(key.prepare()) << key.problem();
    // Ten seconds bounds the whole prepare, the keyring lookup and the file fallback included.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The key line in the file shows that the key went to the file after the keyring failed.
    EXPECT_NE(keyFileText(data.path()).find("key "), std::string::npos);
}
