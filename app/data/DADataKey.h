#pragma once

#include "Crypto.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillmoor {

// The program's data key: 32 random bytes that seal the cookie values the
// program keeps in its own files (the trash, the undo record, damaged copies
// of its store, the copies of browser stores taken before a change). The key lives in the desktop keyring,
// under the program's own item; where no keyring answers it lives in a key file of the user's in the data
// folder. The key file always exists once there is a key: it holds either the key or a marker saying the key
// is in the keyring, so that a run without the keyring never makes a second key (which would leave the data
// sealed with the first unreadable).
//
// An object holds the key only while it lives; it is wiped when it goes.
class DADataKey {
  public:
    static constexpr const char* kFileName = "Data Key";
    // What a blob is sealed for: a blob opens only for its own purpose.
    static constexpr std::string_view kTrashPurpose = "trash";
    static constexpr std::string_view kLastChangePurpose = "last change";
    static constexpr std::string_view kSetAsideStorePurpose = "set-aside store";
    static constexpr std::string_view kStoreBackupPurpose = "store backup";
    // Said when the key is in a keyring that does not answer.
    static constexpr const char* kKeyringUnreachable =
        "Quillmoor's data key is in the desktop keyring, which cannot be reached";

    // Where the key is kept when a keyring answers. The secret is the key's
    // hexadecimal text.
    struct Keyring {
        enum class State { Found, Missing, Unreachable };
        struct Answer {
            State state = State::Unreachable;
            std::string secret;
        };
        std::function<Answer()> lookup;
        // Stores the secret; false when the keyring did not take it.
        std::function<bool(const std::string& secret)> store;
    };

    // The desktop keyring through libsecret: the item of the schema
    // "org.quillmoor.DataKey" whose attribute "application" is "quillmoor".
    // The user is never prompted: a locked keyring, none on the session bus
    // or one that does not answer in time counts as unreachable.
    static std::shared_ptr<const Keyring> desktopKeyring();
    // The keyring every data key of the process uses; none (the key file
    // only) until the program chooses one.
    static void useKeyring(std::shared_ptr<const Keyring> keyring);
    // Told, once, when a key file holding the key was made (no keyring
    // answered); the program shows it to the user.
    static void setKeyFileNotice(std::function<void(const std::filesystem::path& keyFile)> notice);

    explicit DADataKey(std::filesystem::path dataFolder);
    DADataKey(std::filesystem::path dataFolder, std::shared_ptr<const Keyring> keyring);
    ~DADataKey();
    DADataKey(const DADataKey&) = delete;
    DADataKey& operator=(const DADataKey&) = delete;

    // Whether there is a key to seal with, made now when there is none yet.
    // False with problem() set when it cannot be had: nothing may then be
    // written that would have to be sealed.
    bool prepare();
    // The bytes sealed for the purpose (the key made when there is none
    // yet); nothing with problem() set when the key cannot be had.
    std::optional<cookies::Crypto::Bytes> seal(std::string_view purpose, std::span<const std::uint8_t> plain);
    // The bytes of a sealed blob; bytes that are not sealed (written by an
    // earlier version) are answered as they are. Nothing, with problem()
    // set, when a sealed blob does not open: never empty bytes instead.
    std::optional<cookies::Crypto::Bytes> open(std::string_view purpose, std::span<const std::uint8_t> data);
    // Why the last call failed.
    const std::string& problem() const { return problem_; }

    const std::filesystem::path& keyFile() const { return file_; }

  private:
    // Reads the key (making it first with `make`); false with problem_ set.
    bool obtain(bool make);
    bool obtainOnce(bool make);
    bool readKeyFile(bool& absent);
    bool makeKey();
    bool takeHex(const std::string& text);
    bool writeKeyFile(const std::string& contents);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::shared_ptr<const Keyring> keyring_;
    cookies::Crypto::Bytes key_;
    std::string problem_;
    // Why the key could not be had, and whether making it was tried too.
    std::optional<std::pair<std::string, bool>> unavailable_;
};

} // namespace quillmoor
