/*
 * Tests how cookie definitions are loaded, cached, replaced and rejected. Each test gets a
 * temporary home whose preferences file supplies the settings, plus a fallback file locked with
 * the password those settings give. The lock helpers serialize property lists and encrypt them
 * with DADataEncryptor. The result is either written straight to the definitions path or passed to
 * updateDefinitionsUsingPayload. Results are checked through captured log lines, the count of
 * completion notifications, the bytes left on disk and the version read back.
 */
#include "DACookieDefinitions.h"
#include "DACookieClassifier.h"
#include "DACookieFilterConstants.h"
#include "DADataEncryptor.h"
#include "LibraryConfiguration.h"
#include "NotificationCenter.h"
#include "PropertyListSerialization.h"
#include "ScopedObservation.h"
#include "SecurityAdditions.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace cookies;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Format = PropertyListSerialization::Format;

// This exact line is logged once for each rejected payload.
const std::string kInvalidLine =
    "[DACookieFilter] Quillmoor has encountered an error: \"The cookie definitions "
    "payload is invalid.\" (DACookieFilterErrorDomain Error -3)";
// This line is logged when the definitions cannot be written, as when the folder cannot be made.
const std::string kUnwritableLine = "[DACookieFilter] Quillmoor has encountered an error: \"The cookie "
                                    "definitions payload could not be written to disk.\" "
                                    "(DACookieFilterErrorDomain Error -3)";

// Every dictionary carries the same Last Update date, which the first test reads back through
// filterDate.
PropertyList definitions(const std::string& version, PropertyList::Array badCookies = {},
                         PropertyList::Array badHosts = {}) {
    PropertyList value = PropertyList::dictionary();
    value.set("Version", version);
    value.set("Last Update", "2026-12-13");
    value.set("Bad Cookies", std::move(badCookies));
    value.set("Bad Hosts", std::move(badHosts));
    return value;
}

// Encrypts raw bytes with the given password. EXPECT_TRUE marks the test failed if locking does
// not succeed.
Bytes lock(const Bytes& plain, const std::string& password) {
    DADataEncryptor file;
    file.setData(plain);
    file.setPassword(password);
    EXPECT_TRUE(file.tryLock());
    return *file.data();
}

// Serializes in the given format, XML unless a test asks for binary, before locking.
Bytes lock(const PropertyList& value, const std::string& password, Format format = Format::XML) {
    return lock(*PropertyListSerialization::dataWithPropertyList(value, format), password);
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // trunc makes each write replace the whole file, which the repair steps rely on.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const fs::path& path) {
    return bytesOf(qmtest::readFile(path));
}

// Counts exact matches, so a test can tell one logged line from repeats.
std::size_t countLines(const qmtest::LogCapture& log, const std::string& line) {
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class DACookieDefinitionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings are read from a preferences file of the temporary home.
        UserDefaults::resetStandard(home.path() / "preferences.plist");
        // resetStandard comes first because definitionsPassword builds the password from settings
        // in the standard defaults. The fallback is then locked with that password.
        password = *DACookieDefinitions::definitionsPassword();
        writeBytes(fallback, lock(definitions("fallback-1"), password));
    }

    // Counts DACookieFilterDownloadCompletedNotification posts while it lives.
    ScopedObservation countCompletions(std::atomic<int>& posts) {
        // Delivery on the posting thread bumps the counter before the post returns, so the count
        // can be checked right after an install.
        auto& center = NotificationCenter::defaultCenter();
        return ScopedObservation(center,
                                 center.addObserver(DACookieFilterDownloadCompletedNotification, nullptr,
                                                    NotificationCenter::Delivery::PostingThread,
                                                    [&posts](const Notification&) { ++posts; }));
    }

    qmtest::TempDir home;
    qmtest::LogCapture log;
    // Installed definitions go under support; fallback is the shipped-file path used when none are
    // installed.
    fs::path support = home.path() / "Quillmoor 2";
    fs::path fallback = home.path() / "shipped" / "Filter.dat";
    std::string password;
};

// The fallback loads first. A file written to definitionsPath is ignored until reloadDefinitions,
// and removing it and reloading brings the fallback back.
TEST_F(DACookieDefinitionsTest, InstalledFileWinsOverTheFallbackOnceReloaded) {
    DACookieDefinitions defs(support, fallback);
    EXPECT_EQ(defs.filterVersion(), "fallback-1");
    EXPECT_EQ(defs.filterDate(), "2026-12-13");
    // Equal pointers show that the second call returned the cached snapshot.
    EXPECT_EQ(defs.snapshot(), defs.snapshot()) << "loaded once, then cached";

    writeBytes(defs.definitionsPath(), lock(definitions("installed-2"), password));
    EXPECT_EQ(defs.filterVersion(), "fallback-1") << "the cache holds until reloaded";
    defs.reloadDefinitions();
    EXPECT_EQ(defs.filterVersion(), "installed-2");
    EXPECT_EQ(*defs.definitionsDictionary(), definitions("installed-2"));

    fs::remove(defs.definitionsPath());
    defs.reloadDefinitions();
    EXPECT_EQ(defs.filterVersion(), "fallback-1");
}

// With no fallback argument, the path comes from the build's resources. That file must decrypt to
// exactly the source Definitions.plist, with the counts, API key and per-browser version entries
// carried through.
TEST_F(DACookieDefinitionsTest, ShippedFallbackIsTheCompiledDefinitionsSource) {
    DACookieDefinitions defs(support);
    ASSERT_TRUE(defs.fallbackPath().has_value()) << "Filter.dat missing from the build's resources";
    // The source tree is named by the build (a compiler cache may hand the
    // compiler relative file names).
    const fs::path source = fs::path(QM_SOURCE_DIR) / "resources" / "definitions" / "Definitions.plist";
    const PropertyList expected = PropertyListSerialization::propertyListWithContentsOfFile(source);
    ASSERT_TRUE(expected.isDictionary());

    const auto loaded = defs.definitionsDictionary();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, expected);
    const auto snapshot = defs.snapshot();
    EXPECT_EQ(snapshot->badCookies.size(), expected["Bad Cookies"].count());
    // Bad hosts feed a substring matcher, so its needle count must equal the length of the host
    // list.
    EXPECT_EQ(snapshot->badHosts.needleCount(), expected["Bad Hosts"].count());
    EXPECT_EQ(defs.APIKey(), expected["Server Communications"]["API Key"].stringValue());
    for (const char* browser : {"Google Chrome", "Chromium", "Mozilla Firefox", "Opera", "Safari"}) {
        EXPECT_TRUE((*loaded)["Bad Versions"][browser]["Version"].isString()) << browser;
        EXPECT_TRUE((*loaded)["Bad Versions"][browser]["URL"].isString()) << browser;
    }
}

// Two cases fail in decryption and log the encryptor's own error code. The other two decrypt but
// give no dictionary, so the reader logs its own message.
TEST_F(DACookieDefinitionsTest, UnreadableDefinitionsAreLoggedAndTriedAgain) {
    struct Case {
        const char* what;
        Bytes contents;
        std::string expectedLine; // empty: the reader's own message
    };
    const std::string encryptorError =
        "[DADataEncryptor] Quillmoor has encountered an error: \"The operation could not be completed.\" "
        "(DADataEncryptorErrorDomain Error ";
    const Case cases[] = {
        {"not whole blocks", bytesOf("not an encrypted file"), encryptorError + "-4303)"},
        {"wrong password", lock(definitions("x"), "12345"), encryptorError + "-4304)"},
        {"no property list", lock(bytesOf("plain words"), password), ""},
        {"no dictionary", lock(PropertyList(PropertyList::Array{"a"}), password), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qmtest::LogCapture capture;
        DACookieDefinitions defs(support, fallback);
        writeBytes(defs.definitionsPath(), c.contents);

        // An unreadable installed file gives no dictionary, version or date, even though a
        // readable fallback exists. The API key falls back to the library setting.
        EXPECT_EQ(defs.definitionsDictionary(), nullptr);
        EXPECT_EQ(defs.filterVersion(), std::nullopt);
        EXPECT_EQ(defs.filterDate(), std::nullopt);
        EXPECT_EQ(defs.APIKey(),
                  LibraryConfiguration::value(LibraryConfiguration::kServerAPIKey).stringValue());
        if (!c.expectedLine.empty()) {
            // The failure is not cached, so each of the reads above opens the file again and logs
            // again, giving at least three lines.
            EXPECT_GE(countLines(capture, c.expectedLine), 3u) << "every access tries the file again";
        } else {
            EXPECT_FALSE(capture.lines().empty());
        }

        // Nothing was cached: a repaired file is read without a reload.
        writeBytes(defs.definitionsPath(), lock(definitions("repaired"), password));
        EXPECT_EQ(defs.filterVersion(), "repaired");
    }
}

// A binary payload takes effect without reloadDefinitions: the version, the key and the
// classification change at once, and one completion is posted.
TEST_F(DACookieDefinitionsTest, InstallingAPayloadReplacesTheDefinitionsAtOnce) {
    DACookieDefinitions defs(support, fallback);
    ASSERT_EQ(defs.filterVersion(), "fallback-1");
    std::atomic<int> completions = 0;
    const auto observation = countCompletions(completions);

    PropertyList payload = definitions("2027.01", {"PREF"});
    payload.set("Server Communications", PropertyList::Dictionary{{"API Key", "feedface"}});
    // A binary payload is installed as XML.
    ASSERT_TRUE(defs.updateDefinitionsUsingPayload(lock(payload, password, Format::Binary)));

    EXPECT_EQ(defs.filterVersion(), "2027.01");
    EXPECT_EQ(defs.APIKey(), "feedface");
    // PREF is a bad cookie only in this payload, so flagging it proves the new snapshot is in use.
    EXPECT_TRUE(DACookieClassifier::isAdCookie(
        *DAHTTPCookie::createCookieWithURL(".example.org", "PREF", 1800000000, "x", 1, false),
        defs.snapshot().get(), false));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(log.contains(
        "[DACookieFilter] Quillmoor has successfully updated its cookie definitions to version 2027.01."));

    // Reads the installed file back through the encryptor to check that it was stored as XML
    // holding the same dictionary.
    DADataEncryptor installed(defs.definitionsPath());
    installed.setPassword(password);
    ASSERT_TRUE(installed.tryUnlock());
    const Bytes plain = *installed.data();
    EXPECT_TRUE(std::string(plain.begin(), plain.end()).starts_with("<?xml"));
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(plain), payload);
}

// One good install first gives bytes to compare against. Each bad payload must then log the
// invalid line once, leave those bytes as they were, post nothing and keep version "good".
TEST_F(DACookieDefinitionsTest, InvalidPayloadsLeaveTheInstalledDefinitionsAlone) {
    DACookieDefinitions defs(support, fallback);
    ASSERT_TRUE(defs.updateDefinitionsUsingPayload(lock(definitions("good"), password)));
    const Bytes before = readBytes(defs.definitionsPath());

    struct Case {
        const char* what;
        Bytes payload;
    };
    const Case cases[] = {
        {"not an encrypted file", bytesOf("definitely not encrypted")},
        {"empty", {}},
        {"wrong password", lock(definitions("evil"), "12345")},
        {"no property list", lock(bytesOf("plain words"), password)},
        {"no dictionary", lock(PropertyList(PropertyList::Array{"a"}), password)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qmtest::LogCapture capture;
        std::atomic<int> completions = 0;
        const auto observation = countCompletions(completions);

        EXPECT_FALSE(defs.updateDefinitionsUsingPayload(c.payload));
        EXPECT_EQ(countLines(capture, kInvalidLine), 1u);
        EXPECT_EQ(readBytes(defs.definitionsPath()), before);
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(defs.filterVersion(), "good");
    }
}

// A regular file stands where the support folder's parent should be, so the folder cannot be made.
// The unwritable line is logged once and the fallback stays in use.
TEST_F(DACookieDefinitionsTest, AFailedWriteIsReportedAndChangesNothing) {
    // The application support folder cannot be made: a file is in the way.
    writeBytes(home.path() / "blocker", bytesOf("file"));
    DACookieDefinitions defs(home.path() / "blocker" / "Quillmoor 2", fallback);
    std::atomic<int> completions = 0;
    const auto observation = countCompletions(completions);

    EXPECT_FALSE(defs.updateDefinitionsUsingPayload(lock(definitions("new"), password)));
    EXPECT_EQ(countLines(log, kUnwritableLine), 1u);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(defs.filterVersion(), "fallback-1");
}

// The key and the password are read from the settings on each call, so changing a setting takes
// effect on the same object.
TEST_F(DACookieDefinitionsTest, PasswordAndDefaultKeyComeFromTheSettings) {
    DACookieDefinitions defs(support, fallback);
    EXPECT_EQ(defs.APIKey(), LibraryConfiguration::value(LibraryConfiguration::kServerAPIKey).stringValue())
        << "definitions without a key use the setting";
    UserDefaults::standard().setObject(LibraryConfiguration::kServerAPIKey, "0123abcd");
    EXPECT_EQ(defs.APIKey(), "0123abcd");

    // Other components make another password: the shipped file no longer
    // opens, a file locked with the new one does.
    UserDefaults::standard().setObject(LibraryConfiguration::kDefinitionsPasswordComponents,
                                       PropertyList::Array{1000003, 1000033, 1000037});
    // The expected password is made from the same three components with the same function.
    const std::string other = SecurityAdditions::reliablePasswordUsingComponents(1000003, 1000033, 1000037);
    ASSERT_NE(other, password);
    EXPECT_EQ(DACookieDefinitions::definitionsPassword(), other);
    // After the reload, the fallback, locked with the old password, no longer opens, so no version
    // is found. A file locked with the new password is read without another reload, since failures
    // are not cached.
    defs.reloadDefinitions();
    EXPECT_EQ(defs.filterVersion(), std::nullopt);
    writeBytes(defs.definitionsPath(), lock(definitions("other"), other));
    EXPECT_EQ(defs.filterVersion(), "other");

    // Two components are not enough: definitionsPassword gives none and logs the setting's name.
    UserDefaults::standard().setObject(LibraryConfiguration::kDefinitionsPasswordComponents,
                                       PropertyList::Array{1, 2});
    EXPECT_EQ(DACookieDefinitions::definitionsPassword(), std::nullopt);
    EXPECT_TRUE(
        log.contains("[DACookieFilter] The setting kDefinitionsPasswordComponents does not hold three "
                     "integers."));
}

// Three reader threads classify with whatever snapshot they hold, while the main thread swaps A
// and B forty times and reloads after each install.
TEST_F(DACookieDefinitionsTest, ClassificationStaysConsistentWhileDefinitionsChange) {
    DACookieDefinitions defs(support, fallback);
    const Bytes payloadA = lock(definitions("A", {"alpha"}, {"alpha.test"}), password);
    const Bytes payloadB = lock(definitions("B", {"beta"}, {"beta.test"}), password);
    const auto alphaName =
        *DAHTTPCookie::createCookieWithURL(".example.org", "alpha", 1800000000, "x", 1, false);
    const auto betaHost =
        *DAHTTPCookie::createCookieWithURL("www.beta.test", "lang", 1800000000, "x", 1, false);
    ASSERT_TRUE(defs.updateDefinitionsUsingPayload(payloadA));

    std::atomic<bool> done = false;
    std::atomic<int> missing = 0;
    std::atomic<int> inconsistent = 0;
    std::atomic<long> classified = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                // Both checks use one held snapshot, so they must agree. A's snapshot flags alpha
                // and not the beta host, and B's does the reverse.
                const auto snapshot = defs.snapshot();
                if (!snapshot) {
                    ++missing;
                    continue;
                }
                const bool isA = snapshot->dictionary["Version"].stringValue() == "A";
                if (DACookieClassifier::isAdCookie(alphaName, snapshot.get(), false) != isA ||
                    DACookieClassifier::isAdCookie(betaHost, snapshot.get(), false) == isA) {
                    ++inconsistent;
                }
                ++classified;
            }
        });
    }
    // Round 0 installs B and round 39 installs A, so A is the version left at the end.
    for (int round = 0; round < 40; ++round) {
        EXPECT_TRUE(defs.updateDefinitionsUsingPayload(round % 2 == 0 ? payloadB : payloadA));
        defs.reloadDefinitions();
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(missing, 0) << "a reader saw no definitions while the file was being replaced";
    EXPECT_EQ(inconsistent, 0);
    EXPECT_GT(classified, 0);
    EXPECT_EQ(defs.filterVersion(), "A");
}

} // namespace
