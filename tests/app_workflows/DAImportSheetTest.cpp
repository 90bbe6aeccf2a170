/*
 * Covers the import sheet, which turns an interchange file's contents into five tickable options
 * and turns the ticks back into a choice. It also covers the importer, which asks a chooser
 * callback with those options before storing anything. The helper contents() builds a file with
 * two keeplist entries, one blacklist entry, one rule, and no searches or cookies, so each
 * option's enabled state can be checked against a count.
 */
#include "DAImportSheet.h"

#include "DACookieBrowser.h"
#include "DACookieInsertion.h"
#include "DACookieList.h"
#include "DAInterchangeExporter.h"
#include "DAInterchangeImporter.h"
#include "DASmartCleaningManager.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

namespace {

DAInterchangeContents contents() {
    DAInterchangeContents file;
    file.keeplist = {"a.example", "b.example"};
    file.blacklist = {"ads.example"};
    file.rules = {DASmartCleaningRule("Keep secure")};
    return file;
}

class DAImportSheetTest : public WorkflowTest {};

} // namespace

TEST_F(DAImportSheetTest, EachOptionTellsItsSizeAndEmptyOnesAreOff) {
    const auto options = DAImportSheet::options(contents());
    // The options come in the order keeplist, blacklist, rules, searches, cookies. Here each one
    // is enabled and ticked exactly when its count is non-zero, and the description states the
    // count.
    ASSERT_EQ(options.size(), 5u);
    const struct {
        const char* description;
        bool enabled;
    } expected[] = {
        {"This file stores a domain keeplist containing 2 entries.", true},
        {"This file stores a domain blacklist containing 1 entries.", true},
        {"This file stores 1 smart cleaning rules.", true},
        {"This file stores 0 previously saved cookie searches.", false},
        {"This file stores 0 web browser cookies.", false},
    };
    for (std::size_t index = 0; index < options.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(options[index].description, expected[index].description);
        EXPECT_EQ(options[index].enabled, expected[index].enabled);
        EXPECT_EQ(options[index].ticked, expected[index].enabled);
    }
    // The preset unticks; a disabled box never counts, even when ticked.
    auto preset = DAImportSheet::options(contents(), *DAImportOptions::fromList("blacklist,searches"));
    EXPECT_FALSE(preset[0].ticked);
    EXPECT_TRUE(preset[1].ticked);
    preset[3].ticked = true;
    // Rules is enabled, so ticking it by hand puts it into the chosen set.
    preset[2].ticked = true;
    const auto chosen = DAImportSheet::chosen(preset);
    EXPECT_FALSE(chosen.keeplist);
    EXPECT_TRUE(chosen.blacklist);
    EXPECT_TRUE(chosen.rules);
    EXPECT_FALSE(chosen.searches);
    EXPECT_FALSE(chosen.cookies);
}

TEST_F(DAImportSheetTest, TheImporterTakesWhatTheSheetChose) {
    ASSERT_TRUE(DACookieList(store).insertURLsIntoList({"keep.example"}, DACookieList::kKeeplist));
    ASSERT_TRUE(DACookieList(store).insertURLIntoList("ads.example", DACookieList::kBlacklist));
    const auto file = home.path() / "backup.sif2";
    // The backup holds one keeplist entry and one blacklist entry. Importing it into a fresh store
    // shows exactly what the sheet let through.
    ASSERT_TRUE(DAInterchangeExporter(defaults, store).exportToFile(file, false, {}));
    qmtest::TempDir freshHome;
    auto fresh = DAApplicationStore::open(freshHome.path());
    DACookieBrowser browser(*filter, ui, defaults, fresh);
    DAInterchangeImporter importer(ui, DACookieInsertion::throughBrowser(browser), fresh);
    std::vector<DAImportSheet::Option> shown;
    std::optional<DAImportOptions> answer;
    // The chooser records the options built from the read file and the preset, then returns the
    // test's answer. An empty optional stands for a cancelled sheet.
    importer.setChooser([&](const DAInterchangeContents& read, const DAImportOptions& preset) {
        shown = DAImportSheet::options(read, preset);
        return answer;
    });

    // Cancelled in the sheet: nothing asked through the interface, nothing stored.
    EXPECT_EQ(importer.importInterchangeFileAtURL(file).status, DAImportResult::Status::Cancelled);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].description, "This file stores a domain keeplist containing 1 entries.");
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(DACookieList(fresh).urlsForListStatus(DACookieList::kKeeplist).empty());

    // Unticking keeplist makes the import store only the blacklist entry, so items is 1 and the
    // fresh keeplist stays empty.
    shown[0].ticked = false;
    answer = DAImportSheet::chosen(shown);
    const auto result = importer.importInterchangeFileAtURL(file);
    EXPECT_EQ(result.status, DAImportResult::Status::Imported);
    EXPECT_EQ(result.items, 1u);
    EXPECT_TRUE(DACookieList(fresh).urlsForListStatus(DACookieList::kKeeplist).empty());
    EXPECT_EQ(DACookieList(fresh).urlsForListStatus(DACookieList::kBlacklist),
              std::vector<std::string>{"ads.example"});
}
