#include "DAInterchangeImporter.h"

#include "DAAlert.h"
#include "DABinaryInterchangeFile.h"
#include "DACookieList.h"
#include "DAInterchangePropertyList.h"
#include "DASavedSearchesManager.h"
#include "DASmartCleaningManager.h"
#include "DAStoreTransaction.h"
#include "DATranslation.h"
#include "DomainTools.h"
#include "FileSystem.h"
#include "Log.h"

#include <fmt/format.h>

namespace quillmoor {

namespace {

std::optional<cookies::FileSystem::Bytes> readBounded(const std::filesystem::path& file, std::size_t limit) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > limit) {
        return std::nullopt;
    }
    return cookies::FileSystem::readFile(file);
}

// The domains that give a host; the others are logged and left out.
std::vector<std::string> usableDomains(const std::vector<std::string>& domains) {
    std::vector<std::string> usable;
    usable.reserve(domains.size());
    for (const auto& domain : domains) {
        if (cookies::DomainTools::host(domain)) {
            usable.push_back(domain);
        } else {
            cookies::Log::message("DAInterchangeImporter",
                                  fmt::format("Skipping the domain \"{}\".", domain));
        }
    }
    return usable;
}

} // namespace

std::optional<DAInterchangeContents> DAInterchangeImporter::read(const std::filesystem::path& file) {
    const auto bytes = readBounded(file, kMaximumFileSize);
    if (!bytes) {
        return std::nullopt;
    }
    if (DABinaryInterchangeFile::hasMagic(*bytes)) {
        auto lists = DABinaryInterchangeFile::read(*bytes);
        if (!lists) {
            return std::nullopt;
        }
        DAInterchangeContents contents;
        contents.keeplist = std::move(lists->keeplist);
        contents.blacklist = std::move(lists->blacklist);
        return contents;
    }
    if (file.extension() == ".sif2") {
        return DAInterchangePropertyList::read(*bytes);
    }
    return DAInterchangePropertyList::readOlderForm(*bytes);
}

DAImportResult DAInterchangeImporter::importInterchangeFileAtURL(const std::filesystem::path& file) {
    const auto contents = read(file);
    if (!contents) {
        DAAlert::alertWithMessageText(
            ui_, trf("The file \"{}\" could not be opened because it is invalid.", file.filename().string()),
            "", true);
        return {DAImportResult::Status::Invalid};
    }
    const auto chosen = choose(*contents);
    if (!chosen) {
        return {DAImportResult::Status::Cancelled};
    }
    const bool withCookies = chosen->cookies && !contents->cookies.empty();
    if (withCookies && !insertion_.prepare(contents->cookies)) {
        return {DAImportResult::Status::Cancelled};
    }
    const auto stored = store(*contents, *chosen);
    if (!stored) {
        DAAlert::alertWithMessageText(ui_, tr("Your data could not be imported."),
                                      tr("The program's store refused it; nothing was changed."), true);
        return {DAImportResult::Status::Failed};
    }
    DAImportResult result{DAImportResult::Status::Imported, *stored};
    if (withCookies) {
        const std::size_t inserted = insertion_.insert(contents->cookies);
        result.items += inserted;
        result.cookiesNotInserted = contents->cookies.size() - std::min(inserted, contents->cookies.size());
    }
    reportSuccess(*chosen, result.items);
    return result;
}

std::optional<DAImportOptions> DAInterchangeImporter::choose(const DAInterchangeContents& contents) const {
    // Each box is enabled exactly when its component is not empty.
    DAImportOptions chosen = options_;
    chosen.keeplist = chosen.keeplist && !contents.keeplist.empty();
    chosen.blacklist = chosen.blacklist && !contents.blacklist.empty();
    chosen.rules = chosen.rules && !contents.rules.empty();
    chosen.searches = chosen.searches && !contents.searches.empty();
    chosen.cookies = chosen.cookies && !contents.cookies.empty();
    if (chooser_) {
        return chooser_(contents, chosen);
    }
    const auto line = [](bool ticked, const std::string& description) {
        return fmt::format("\n[{}] {}", ticked ? "x" : " ", description);
    };
    UserInterface::Question question;
    question.message = tr("Import data to Quillmoor");
    question.informativeText =
        tr("Choose the components you'd like to import:") +
        line(chosen.keeplist,
             trf("This file stores a domain keeplist containing {} entries.", contents.keeplist.size())) +
        line(chosen.blacklist,
             trf("This file stores a domain blacklist containing {} entries.", contents.blacklist.size())) +
        line(chosen.rules, trf("This file stores {} smart cleaning rules.", contents.rules.size())) +
        line(chosen.searches,
             trf("This file stores {} previously saved cookie searches.", contents.searches.size())) +
        line(chosen.cookies, trf("This file stores {} web browser cookies.", contents.cookies.size()));
    question.buttons = {tr("Import"), tr("Cancel")};
    question.cancelIndex = 1;
    if (ui_.ask(question).button != 0) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::size_t> DAInterchangeImporter::store(const DAInterchangeContents& contents,
                                                        const DAImportOptions& chosen) const {
    DAStoreTransaction transaction(store_);
    if (!transaction.begin()) {
        return std::nullopt;
    }
    std::size_t items = 0;
    DACookieList lists(transaction);
    for (const auto& [take, domains, status] :
         {std::tuple{chosen.keeplist, &contents.keeplist, DACookieList::kKeeplist},
          std::tuple{chosen.blacklist, &contents.blacklist, DACookieList::kBlacklist}}) {
        if (!take) {
            continue;
        }
        const auto usable = usableDomains(*domains);
        if (!usable.empty() && !lists.insertURLsIntoList(usable, status)) {
            return std::nullopt;
        }
        items += usable.size();
    }
    if (chosen.rules) {
        DASmartCleaningManager rules(transaction);
        for (const auto& rule : contents.rules) {
            if (!rules.addRule(rule)) {
                return std::nullopt;
            }
        }
        items += contents.rules.size();
    }
    if (chosen.searches) {
        DASavedSearchesManager searches(transaction);
        for (const auto& search : contents.searches) {
            if (!searches.addSearch(search)) {
                return std::nullopt;
            }
        }
        items += contents.searches.size();
    }
    if (!transaction.commit()) {
        return std::nullopt;
    }
    return items;
}

void DAInterchangeImporter::reportSuccess(const DAImportOptions& chosen, std::size_t items) const {
    if (chosen.cookies && relaunch_) {
        UserInterface::Question question;
        question.message = tr("Your data has been successfully imported.");
        question.informativeText =
            tr("Quillmoor needs to relaunch in order to read the newly imported cookies. Relaunch now?");
        question.buttons = {tr("Relaunch"), tr("Cancel")};
        question.cancelIndex = 1;
        question.style = UserInterface::Style::Critical;
        if (ui_.ask(question).button == 0) {
            relaunch_();
        }
        return;
    }
    DAAlert::alertWithMessageText(ui_, tr("Your data has been successfully imported."),
                                  trf("{} items have been imported to Quillmoor.", items), false);
}

} // namespace quillmoor
