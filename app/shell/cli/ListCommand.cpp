/*
 * Implements the list subcommand. It loads the view for --browser, narrows it by a saved search or
 * a text search, and sorts it. It then prints one line per group, or a JSON array streamed through
 * JSONTextWriter. The search and the sort change the browser's listed groups, which the output
 * loops then read.
 */
#include "ListCommand.h"

#include "Choices.h"

#include "DACookieBrowserSearch.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

namespace {
// 1 MiB: the JSON text is flushed to stdout once it grows past this.
constexpr std::size_t kFlushSize = 1 << 20;
}

CLI::App* ListCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand("list", "List the cookie groups, one per web domain");
    auto* browser =
        command->add_option("--browser", browser_, "Only the groups holding cookies of this browser");
    auto* search = command->add_option("--search", search_,
                                       "Only the groups where this text appears (any case or accent)");
    // --by takes comma-separated values, and only domain, name and value are accepted.
    acceptOnly(command->add_option("--by", by_, "Where to search: domain, name, value (comma separated)")
                   ->delimiter(','),
               {"domain", "name", "value"});
    // A saved search cannot be combined with --browser or --search.
    command->add_option("--saved-search", savedSearch_, "Only the groups a saved search finds")
        ->excludes(browser)
        ->excludes(search);
    acceptOnly(command->add_option("--sort", sort_,
                                   "Sort by a column: unread, domain, bookmarked, secure, tracks, "
                                   "listStatus, shouldKeep"),
               DACookieBrowserSearch::sortableColumns());
    command->add_flag("--descending", descending_, "Sort from the highest to the lowest");
    return command;
}

int ListCommand::run(CliProgram& program) {
    auto browserPtr = program.makeCookieBrowser();
    auto& browser = *browserPtr;
    if (const int status = program.loadView(browser, browser_); status != kDone) {
        return status;
    }
    DACookieBrowserSearch search(browser);
    if (!savedSearch_.empty() && !search.showSavedSearch(savedSearch_)) {
        return fail(kFailed, fmt::format("there is no usable saved search named \"{}\"", savedSearch_));
    }
    if (!search_.empty()) {
        std::vector<int> options;
        // acceptOnly limits the values, so anything other than domain or name is value.
        for (const auto& field : by_) {
            options.push_back(field == "domain" ? DACookieBrowserSearch::kDomain
                              : field == "name" ? DACookieBrowserSearch::kName
                                                : DACookieBrowserSearch::kValue);
        }
        // A search covers all browsers; --browser narrows what it found.
        const auto shown = browser.listedGroups();
        if (!search.searchFieldDidUpdateWithTerm(search_, options)) {
            // A search that does not take the term ends as a usage error, with no message of its
            // own here.
            return kBadUsage;
        }
        if (!browser_.empty()) {
            std::vector<DACookieBrowser::Group> both;
            for (const auto& group : browser.listedGroups()) {
                // A linear find per group, so the intersection grows with the product of the two
                // list sizes; the search result's order is kept.
                if (std::find(shown.begin(), shown.end(), group) != shown.end()) {
                    both.push_back(group);
                }
            }
            browser.setListedGroups(std::move(both));
        }
    }
    if (!sort_.empty()) {
        // Ascending unless --descending is given.
        search.sortBy(sort_, !descending_);
    }

    const GroupPresenter presenter(program.filter(), browser);
    if (!program.options().json) {
        for (const auto& group : browser.listedGroups()) {
            std::printf("%s\n", presenter.line(*group).c_str());
        }
        return kDone;
    }
    // The JSON text is written as it is made: a document of every group at
    // once would hold all cookies several times over in memory.
    std::string text;
    JSONTextWriter writer(text);
    writer.beginArray();
    for (const auto& group : browser.listedGroups()) {
        presenter.writeJSON(*group, writer);
        // Flushed only after a whole group, so the buffer can exceed kFlushSize by one group's
        // text.
        if (text.size() > kFlushSize) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
    }
    writer.endArray();
    // The closing bracket is followed by a newline, as in text mode.
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kDone;
}

} // namespace quillmoor::cli
