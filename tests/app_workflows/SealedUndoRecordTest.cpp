// The undo record keeps cookie values sealed with the program's data key:
// written sealed, read back whole, its kinds readable without the key, and
// a change refused (with nothing changed) when the key cannot be had.
#include "DAChangeJournal.h"
#include "DACookieBrowser.h"
#include "DACookieBrowserTrash.h"
#include "DACookieRowCoding.h"
#include "DADataKey.h"
#include "DALastChange.h"
#include "DAUndoLastChange.h"
#include "FileSystem.h"
#include "KeyedArchiver.h"
#include "PropertyListSerialization.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;
using cookies::DAHTTPCookie;
using cookies::PropertyList;
namespace fs = std::filesystem;

namespace {

// A value distinctive enough that finding it anywhere in a file's bytes means a cookie value was
// written in the clear.
constexpr const char* kValue = "Wx4-DISTINCTIVE-cookie-value-q8p";

// The data key's keyring for the whole process while it lives: the test
// says whether it answers.
class ScopedKeyring {
  public:
    ScopedKeyring() {
        auto keyring = std::make_shared<DADataKey::Keyring>();
        // The lambdas capture this and read reachable and secret at each call, which is why
        // copying is deleted and the object must stay in place.
        keyring->lookup = [this] {
            // Unreachable gives a default Answer; reachable with no secret yet answers Missing, so
            // a key can be made and stored; otherwise it answers Found with the secret.
            return reachable ? DADataKey::Keyring::Answer{secret.empty() ? DADataKey::Keyring::State::Missing
                                                                         : DADataKey::Keyring::State::Found,
                                                          secret}
                             : DADataKey::Keyring::Answer{};
        };
        keyring->store = [this](const std::string& value) {
            // An unreachable keyring refuses the store and keeps any earlier secret.
            if (!reachable) {
                return false;
            }
            secret = value;
            return true;
        };
        DADataKey::useKeyring(std::move(keyring));
    }
    // The keyring is process-wide, so it is cleared before the captured this dangles and the next
    // test or case starts without it.
    ~ScopedKeyring() { DADataKey::useKeyring(nullptr); }
    ScopedKeyring(const ScopedKeyring&) = delete;
    ScopedKeyring& operator=(const ScopedKeyring&) = delete;

    // Tests flip this part-way through to make the keyring go away.
    bool reachable = true;
    std::string secret;
};

bool holdsValue(const fs::path& file) {
    return qmtest::readFile(file).find(kValue) != std::string::npos;
}

DAHTTPCookie valued(const std::string& domain, const std::string& name) {
    // Every cookie the tests make carries kValue, so holdsValue catches any of them left in the
    // clear.
    return stored(domain, name, false, kValue);
}

std::vector<std::string> values(const std::vector<DAHTTPCookie>& cookies) {
    std::vector<std::string> result;
    for (const auto& cookie : cookies) {
        // Joined as domain/name=value, so two lists compare as plain strings in order.
        result.push_back(cookie.domain() + "/" + cookie.name() + "=" + cookie.value());
    }
    return result;
}

// Flattens the groups' cookies in order before joining them.
std::vector<std::string> values(const std::vector<DASourceTabItem>& groups) {
    std::vector<DAHTTPCookie> cookies;
    for (const auto& group : groups) {
        cookies.insert(cookies.end(), group.cookies().begin(), group.cookies().end());
    }
    return values(cookies);
}

// A change of three steps, every part of each holding cookies.
DALastChange::Change threeSteps() {
    // Each kind fills different parts: cleaning has groups, rewriting has previous and added,
    // copying has groups and copied; the trailing true marks the change finished.
    return DALastChange::Change{
        {DALastChange::Record{
             DALastChange::Kind::Cleaning, DALastChange::grouped({valued("a.example", "SID")}), {}, {}, {}},
         DALastChange::Record{DALastChange::Kind::Rewriting,
                              {},
                              {valued("b.example", "before")},
                              {valued("b.example", "added")},
                              {}},
         DALastChange::Record{DALastChange::Kind::Copying,
                              DALastChange::grouped({valued("c.example", "replaced")}),
                              {},
                              {},
                              DALastChange::grouped({valued("c.example", "copied")})}},
        true};
}

void expectSameChange(const std::optional<DALastChange::Change>& read, const DALastChange::Change& written) {
    // ASSERT returns only from this helper, so a missing read stops the comparison but not the
    // calling test.
    ASSERT_TRUE(read);
    ASSERT_EQ(read->steps.size(), written.steps.size());
    EXPECT_EQ(read->finished, written.finished);
    for (std::size_t i = 0; i < written.steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->steps[i].kind, written.steps[i].kind);
        EXPECT_EQ(values(read->steps[i].groups), values(written.steps[i].groups));
        EXPECT_EQ(values(read->steps[i].previous), values(written.steps[i].previous));
        EXPECT_EQ(values(read->steps[i].added), values(written.steps[i].added));
        EXPECT_EQ(values(read->steps[i].copied), values(written.steps[i].copied));
    }
}

} // namespace

TEST(SealedUndoRecord, TheRecordHoldsNoValueReadsBackWholeAndItsKindsNeedNoKey) {
    qmtest::TempDir folder;
    ScopedKeyring keyring;
    const auto change = threeSteps();
    DALastChange file(folder.path());
    ASSERT_TRUE(file.write(change)) << file.problem();
    const auto record = folder.path() / DALastChange::kFileName;
    // The value must not appear anywhere in the record's raw bytes.
    EXPECT_FALSE(holdsValue(record));
    expectSameChange(file.loadChange(), change);
    const std::vector<DALastChange::Kind> kinds = {
        DALastChange::Kind::Cleaning, DALastChange::Kind::Rewriting, DALastChange::Kind::Copying};
    // stepKinds lists the kinds in step order.
    EXPECT_EQ(file.stepKinds(), kinds);

    // The keyring away: the kinds are still read, the cookies are not, and
    // nothing is written over the record (never in the clear).
    keyring.reachable = false;
    // The bytes are taken before the refused calls, so each later comparison proves nothing was
    // written.
    const auto bytes = qmtest::readFile(record);
    // The kinds are read without the key, so the same three come back.
    EXPECT_EQ(file.stepKinds(), kinds);
    EXPECT_FALSE(file.loadChange());
    // Checked with find, since the problem may carry more text around the reason.
    EXPECT_NE(file.problem().find(DADataKey::kKeyringUnreachable), std::string::npos) << file.problem();
    EXPECT_FALSE(file.write(DALastChange::Change{{change.steps.front()}, false}));
    // For a refused write the problem is exactly the keyring reason.
    EXPECT_EQ(file.problem(), DADataKey::kKeyringUnreachable);
    EXPECT_EQ(qmtest::readFile(record), bytes);
    // A refused write leaves the record marked finished.
    EXPECT_FALSE(file.isUnfinished());
    DAChangeJournal journal(folder.path());
    // Starting a change through the journal also needs the key and is refused before the record is
    // touched.
    EXPECT_FALSE(journal.begin(change.steps.front()));
    EXPECT_EQ(journal.problem(), DADataKey::kKeyringUnreachable);
    EXPECT_EQ(qmtest::readFile(record), bytes);
}

// A change a kill left unfinished is added to by the next command: when its
// steps cannot be read, they are not replaced unread, and nothing changes.
TEST(SealedUndoRecord, AnUnfinishedChangeThatCannotBeReadIsNotReplaced) {
    const struct {
        const char* what;
        bool keyringAway;
        std::string problem;
    } cases[] = {
        {"the keyring away", true, DADataKey::kKeyringUnreachable},
        {"a seal altered", false, "does not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir folder;
        ScopedKeyring keyring;
        auto killed = threeSteps();
        // Marked unfinished, as a kill part-way through a change would leave it.
        killed.finished = false;
        DALastChange file(folder.path());
        ASSERT_TRUE(file.write(killed)) << file.problem();
        const auto record = folder.path() / DALastChange::kFileName;
        if (c.keyringAway) {
            keyring.reachable = false;
        } else {
            // A byte inside the first sealed rows' ciphertext.
            auto bytes = qmtest::readFile(record);
            const auto at = bytes.find("QMSEAL");
            ASSERT_NE(at, std::string::npos);
            // Flips the lowest bit of one byte so the seal no longer opens; the file is then
            // rewritten whole.
            bytes[at + 24] = static_cast<char>(bytes[at + 24] ^ 0x01);
            ASSERT_TRUE(cookies::FileSystem::writeAtomically(record, bytes));
        }
        // Read after any tampering, so the comparison below checks only what the refused calls
        // might change.
        const auto bytes = qmtest::readFile(record);
        DAChangeJournal next(folder.path());
        // The next command must read the unfinished steps to add to them; it cannot, so it fails
        // with the case's reason.
        EXPECT_FALSE(next.begin(threeSteps().steps.front()));
        EXPECT_NE(next.problem().find(c.problem), std::string::npos) << next.problem();
        // Replacing the steps unread is refused as well.
        EXPECT_FALSE(file.replace(DALastChange::Record{}));
        EXPECT_EQ(qmtest::readFile(record), bytes);
        // The change stays marked unfinished.
        EXPECT_TRUE(file.isUnfinished());
    }
}

// A record an earlier version wrote in the clear (rows, or archived groups
// before them) is sealed on the first start with the key, as the same
// change, finished or not; it is sealed once.
TEST(SealedUndoRecord, AnEarlierVersionsRecordIsSealedOnStartAndReadsTheSame) {
    const auto rowsStep = [] {
        // The layout with plain rows under kRemovedRows.
        auto step = PropertyList::dictionary();
        step.set("kKind", "cleaning");
        step.set("kRemovedRows",
                 PropertyList(cookies::DACookieRowCoding::encoded({valued("a.example", "SID")})));
        return step;
    };
    const auto archivedStep = [] {
        // The layout with archived groups under kGroups.
        PropertyList::Array groups;
        for (const auto& group : DALastChange::grouped({valued("a.example", "SID")})) {
            groups.emplace_back(cookies::KeyedArchiver::archivedDataWithRootObject(group));
        }
        auto step = PropertyList::dictionary();
        step.set("kKind", "cleaning");
        step.set("kGroups", PropertyList(std::move(groups)));
        return step;
    };
    const struct {
        const char* what;
        PropertyList step;
        bool unfinished;
    } cases[] = {
        {"unsealed rows", rowsStep(), false},
        {"archived groups, unfinished", archivedStep(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir folder;
        ScopedKeyring keyring;
        auto root = PropertyList::dictionary();
        // The root holds only kSteps, so the change reads as having no other fields set.
        root.set("kSteps", PropertyList(PropertyList::Array{c.step}));
        const auto data = cookies::PropertyListSerialization::dataWithPropertyList(
            root, cookies::PropertyListSerialization::Format::Binary);
        const auto record = folder.path() / DALastChange::kFileName;
        // Written as a plain binary property list, so holdsValue finds the value before sealing.
        ASSERT_TRUE(cookies::FileSystem::writeAtomically(record, data->data(), data->size()));
        DALastChange file(folder.path());
        if (c.unfinished) {
            // Sealing must keep this mark, which the finished check below tests.
            ASSERT_TRUE(file.markUnfinished());
        }
        // Precondition: the value is in the clear before sealing.
        ASSERT_TRUE(holdsValue(record));

        ASSERT_TRUE(file.sealIfPlain()) << file.problem();
        EXPECT_FALSE(holdsValue(record));
        const auto change = file.loadChange();
        ASSERT_TRUE(change);
        // The finished state survives sealing in both cases.
        EXPECT_EQ(change->finished, !c.unfinished);
        ASSERT_EQ(change->steps.size(), 1u);
        EXPECT_EQ(values(change->steps[0].groups),
                  std::vector<std::string>{std::string("a.example/SID=") + kValue});
        const auto sealed = qmtest::readFile(record);
        ASSERT_TRUE(file.sealIfPlain());
        // A second sealIfPlain finds the record already sealed and leaves its bytes unchanged.
        EXPECT_EQ(qmtest::readFile(record), sealed);
    }
}

namespace {

class SealedChangeTest : public WorkflowTest {
  protected:
    void SetUp() override {
        // Chrome holds two groups and Firefox one, every value kValue.
        chrome->cookies = {valued("alpha.de", "_a"), valued("bravo.de", "_b")};
        firefox->cookies = {valued("alpha.de", "_f")};
    }
    // The data folder is wherever the store's file lives.
    fs::path dataFolder() const { return store->file().parent_path(); }

    // Installed when the fixture is built, before SetUp and the test body run.
    ScopedKeyring keyring;
};

} // namespace

// Trashed and cleaned, the data folder keeps no value in the clear; undoing
// puts the values back.
TEST_F(SealedChangeTest, ATrashedAndACleanedGroupLeaveNoValueInTheDataFolder) {
    ui.answer = 1;
    {
        // Scoped so the first browser and trash are gone before the data folder is searched.
        DACookieBrowser browser(*filter, ui, defaults, store);
        browser.load();
        DACookieBrowserTrash trash(browser);
        const auto trashing = trash.trashObjects({browser.groupWithDomain("alpha.de")});
        ASSERT_TRUE(trashing) << trash.problem();
        ASSERT_EQ(trashing->trashed, std::vector<std::string>{"alpha.de"});
        // The clean has to be prepared before it runs, which writes the record first.
        ASSERT_TRUE(browser.prepareToChange(browser.cookiesToClean()));
        EXPECT_EQ(browser.clean().count(), 1u);
    }
    ASSERT_TRUE(DAApplicationStore::open(dataFolder()));
    // Both the undo record and the store's last good copy must exist, so the search below covers
    // them.
    ASSERT_TRUE(fs::exists(dataFolder() / DALastChange::kFileName));
    ASSERT_TRUE(fs::exists(dataFolder() / DAApplicationStore::kLastGoodFileName));
    // Every regular file below the data folder is searched for the value.
    for (const auto& entry : fs::recursive_directory_iterator(dataFolder())) {
        if (entry.is_regular_file()) {
            EXPECT_FALSE(holdsValue(entry.path())) << entry.path();
        }
    }
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    DAUndoLastChange undo(browser, trash);
    ASSERT_TRUE(undo.undo());
    // Undo brings back only what the clean removed; alpha.de is still in the trash, so Chrome
    // holds just bravo.de.
    EXPECT_EQ(values(chrome->cookies), std::vector<std::string>{std::string("bravo.de/_b=") + kValue});
    ASSERT_TRUE(trash.restoreObjectFromTrash("alpha.de"));
    // Restoring from the trash gives Firefox back its alpha.de cookie with its value.
    EXPECT_EQ(values(firefox->cookies), std::vector<std::string>{std::string("alpha.de/_f=") + kValue});
}

// A cleaning an earlier version recorded in the clear is sealed on the
// first start with the key and is still undone.
TEST_F(SealedChangeTest, AnEarlierVersionsCleaningIsSealedAndStillUndone) {
    // As Chrome's store (ID 3) held it.
    const auto removed = DAHTTPCookie::setPropertyForKey(std::string("3"), cookies::NSHTTPCookieComment,
                                                         valued("charlie.de", "_c"));
    // A step written in the clear with plain rows, the same layout as above.
    auto step = PropertyList::dictionary();
    step.set("kKind", "cleaning");
    step.set("kRemovedRows", PropertyList(cookies::DACookieRowCoding::encoded({removed})));
    auto root = PropertyList::dictionary();
    root.set("kSteps", PropertyList(PropertyList::Array{step}));
    const auto data = cookies::PropertyListSerialization::dataWithPropertyList(
        root, cookies::PropertyListSerialization::Format::Binary);
    const auto record = dataFolder() / DALastChange::kFileName;
    ASSERT_TRUE(cookies::FileSystem::writeAtomically(record, data->data(), data->size()));

    DALastChange file(dataFolder());
    ASSERT_TRUE(file.sealIfPlain()) << file.problem();
    EXPECT_FALSE(holdsValue(record));
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    DACookieBrowserTrash trash(browser);
    DAUndoLastChange undo(browser, trash);
    ASSERT_TRUE(undo.undo());
    // Exactly the one cleaned row comes back.
    EXPECT_EQ(undo.restoredCount(), 1u);
    // The restored cookie joins Chrome's two, with its value intact.
    EXPECT_EQ(values(chrome->cookies), (std::vector<std::string>{std::string("alpha.de/_a=") + kValue,
                                                                 std::string("bravo.de/_b=") + kValue,
                                                                 std::string("charlie.de/_c=") + kValue}));
    // A completed undo removes the record.
    EXPECT_FALSE(fs::exists(record));
}

// The key is in the keyring, which cannot be reached: a clean and a
// trashing are refused with the reason before anything changes.
TEST_F(SealedChangeTest, WithTheKeyringAwayACleanAndATrashingChangeNothing) {
    {
        // Made in its own scope while the keyring answers, so a key exists and every later use has
        // to ask the keyring for it.
        DADataKey key(dataFolder());
        ASSERT_TRUE(key.prepare());
    }
    keyring.reachable = false;
    ui.answer = 1;
    DACookieBrowser browser(*filter, ui, defaults, store);
    browser.load();
    const auto collected = browser.cookiesToClean();
    ASSERT_FALSE(collected.empty());
    // Preparing is refused because the record cannot be sealed.
    EXPECT_FALSE(browser.prepareToChange(collected));
    ASSERT_FALSE(ui.informativeTexts.empty());
    // The text shown to the user is the keyring reason followed by a full stop.
    EXPECT_EQ(ui.informativeTexts.back(), std::string(DADataKey::kKeyringUnreachable) + ".");
    // Even asked to clean without preparing, the record comes first and is refused.
    const auto cleaning = browser.clean();
    EXPECT_EQ(cleaning.count(), 0u);
    ASSERT_TRUE(cleaning.refusal);
    EXPECT_NE(cleaning.refusal->find(DADataKey::kKeyringUnreachable), std::string::npos);

    DACookieBrowserTrash trash(browser);
    // Trashing is refused for the same reason.
    EXPECT_FALSE(trash.trashObjects({browser.groupWithDomain("bravo.de")}));
    // Both browsers keep every cookie they had.
    EXPECT_EQ(chrome->contents(), (std::vector<std::string>{"alpha.de/_a", "bravo.de/_b"}));
    EXPECT_EQ(firefox->contents(), std::vector<std::string>{"alpha.de/_f"});
    // Neither the record nor the unfinished mark was made, and the trash stays empty.
    EXPECT_FALSE(fs::exists(dataFolder() / DALastChange::kFileName));
    EXPECT_FALSE(fs::exists(dataFolder() / DALastChange::kUnfinishedFileName));
    EXPECT_EQ(DACookieTrash(store).numberOfTrashedObjects(), 0u);
}
