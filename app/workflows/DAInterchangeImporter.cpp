/*
 * Reads and imports interchange files. read first checks the path with readChecked (status, size
 * and the first 64 bytes) before loading the whole file, then picks a decoder: the binary magic
 * gives the two lists only, a ".sif2" extension gives the property list, and anything else the
 * older form. importInterchangeFileAtURL chains read, choose, cookie screening and preparation,
 * store, cookie insertion and a final alert or relaunch prompt. Each exit answers a DAImportResult
 * status, and only the path through store touches the program's store.
 */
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

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillmoor {

namespace {

// How many bytes of a file tell its form.
constexpr std::size_t kHeaderSize = 64;

// Whether the first bytes of a file can begin an interchange file: the
// binary form's magic, a binary property list, or an XML property list (after
// an optional byte order mark and white space).
bool hasInterchangeHeader(const cookies::FileSystem::Bytes& head) {
    // The magic is tested on the raw bytes before the same bytes are taken as text.
    if (DABinaryInterchangeFile::hasMagic(head)) {
        return true;
    }
    const std::string text(head.begin(), head.end());
    if (text.starts_with("bplist")) {
        return true;
    }
    // The offset skips the three mark bytes only when all three are there, and the search for '<'
    // starts after them.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    start = text.find_first_not_of(" \t\r\n", start);
    // A head that is empty, or all white space within its 64 bytes, gives npos and is refused;
    // with the mark at 0–2 and white space at 3–5, a '<' at 6 passes.
    return start != std::string::npos && text[start] == '<';
}

// The first bytes of a file; the system's reason when it cannot be read.
std::optional<cookies::FileSystem::Bytes> readHead(const std::filesystem::path& file, std::string& reason) {
    // Opened in binary mode so the bytes are compared as stored.
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    cookies::FileSystem::Bytes head(kHeaderSize);
    // The buffer is cut to what fread returned, so a file shorter than 64 bytes gives a shorter
    // head.
    head.resize(std::fread(head.data(), 1, head.size(), stream));
    const bool failed = std::ferror(stream) != 0;
    // errno is saved before fclose, which could change it.
    const int error = errno;
    std::fclose(stream);
    if (failed) {
        reason = std::strerror(error);
        return std::nullopt;
    }
    return head;
}

// The whole file, once its size and first bytes show it may be an
// interchange file; nothing, with the reason for the user, otherwise.
std::optional<cookies::FileSystem::Bytes> readChecked(const std::filesystem::path& file, std::size_t limit,
                                                      std::string& reason) {
    // The error_code overloads report failures without throwing, and each failure turns into a
    // sentence for the user.
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error) {
        reason = trf("It could not be read: {}.", error.message());
        return std::nullopt;
    }
    // file_size reports an error for a folder, so a folder gets its own sentence first.
    if (std::filesystem::is_directory(status)) {
        reason = tr("It is a folder.");
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        reason = trf("It could not be read: {}.", error.message());
        return std::nullopt;
    }
    if (size == 0) {
        reason = tr("It is empty.");
        return std::nullopt;
    }
    // A size equal to the limit passes; with the 512 MiB maximum the sentence reads "larger than
    // 512 MB".
    if (size > limit) {
        reason = trf("It is larger than {} MB.", limit / (1024 * 1024));
        return std::nullopt;
    }
    std::string why;
    // Only the head is read at this point, so a large file of another kind is refused without
    // loading it.
    const auto head = readHead(file, why);
    if (!head) {
        reason = trf("It could not be read: {}.", why);
        return std::nullopt;
    }
    if (!hasInterchangeHeader(*head)) {
        reason = tr("It is not a Quillmoor interchange file.");
        return std::nullopt;
    }
    auto bytes = cookies::FileSystem::readFile(file);
    if (!bytes) {
        // The reason is set, but the empty optional still goes back to the caller.
        reason = trf("It could not be read: {}.", std::strerror(errno));
    }
    return bytes;
}

// The domains that give a host; the others are logged and left out.
std::vector<std::string> usableDomains(const std::vector<std::string>& domains) {
    std::vector<std::string> usable;
    usable.reserve(domains.size());
    for (const auto& domain : domains) {
        // A domain is kept only when DomainTools gives it a host; the order of the kept domains is
        // preserved.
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

std::optional<DAInterchangeContents> DAInterchangeImporter::read(const std::filesystem::path& file,
                                                                 std::string* reason) {
    std::string why;
    // The lambda is run at once, so each early return leaves why as readChecked set it, or empty
    // when a decoder fails.
    const auto contents = [&]() -> std::optional<DAInterchangeContents> {
        const auto bytes = readChecked(file, kMaximumFileSize, why);
        if (!bytes) {
            return std::nullopt;
        }
        // The magic decides before the extension, so a binary file named otherwise still reads as
        // the two lists.
        if (DABinaryInterchangeFile::hasMagic(*bytes)) {
            auto lists = DABinaryInterchangeFile::read(*bytes);
            if (!lists) {
                return std::nullopt;
            }
            DAInterchangeContents found;
            found.keeplist = std::move(lists->keeplist);
            found.blacklist = std::move(lists->blacklist);
            return found;
        }
        // The extension is compared exactly, so ".SIF2" or ".sif" goes to the older reader.
        if (file.extension() == ".sif2") {
            return DAInterchangePropertyList::read(*bytes);
        }
        return DAInterchangePropertyList::readOlderForm(*bytes);
    }();
    // The decoders give no reason of their own, so a failure after readChecked gets this general
    // sentence.
    if (!contents && why.empty()) {
        why = tr("Its contents are not those of a Quillmoor interchange file.");
    }
    if (reason) {
        *reason = why;
    }
    return contents;
}

DAImportResult DAInterchangeImporter::importInterchangeFileAtURL(const std::filesystem::path& file) {
    std::string reason;
    const auto contents = read(file, &reason);
    if (!contents) {
        // The alert names only the file's name; the full reason goes into both the alert and the
        // result.
        DAAlert::alertWithMessageText(
            ui_, trf("The file \"{}\" could not be opened because it is invalid.", file.filename().string()),
            reason, true);
        DAImportResult invalid{DAImportResult::Status::Invalid};
        invalid.reason = std::move(reason);
        return invalid;
    }
    const auto chosen = choose(*contents);
    if (!chosen) {
        // A cancelled choice returns before anything has been prepared or written.
        return {DAImportResult::Status::Cancelled};
    }
    // Cookies no browser would keep stay out; the rest go in as a browser keeps them.
    auto screening = chosen->cookies ? cookies::DACookieRules::screen(contents->cookies, cookies::Date::now())
                                     : cookies::DACookieRules::Screening{};
    // Screening is done only when the cookie box stays ticked; otherwise the empty Screening
    // accepts nothing, so withCookies is false.
    const auto& entering = screening.accepted;
    const bool withCookies = !entering.empty();
    // prepare runs before store, so a refusal at this point cancels with nothing written.
    if (withCookies && !insertion_.prepare(entering)) {
        return {DAImportResult::Status::Cancelled};
    }
    const auto stored = store(*contents, *chosen);
    if (!stored) {
        DAAlert::alertWithMessageText(ui_, tr("Your data could not be imported."),
                                      tr("The program's store refused it; nothing was changed."), true);
        return {DAImportResult::Status::Failed};
    }
    // items starts from the count store gave for the lists, rules and searches; the cookies that
    // went in are added below.
    DAImportResult result{DAImportResult::Status::Imported, *stored};
    result.refused = std::move(screening.refused);
    if (withCookies) {
        auto counts = insertion_.insert(entering);
        result.items += counts.entered;
        result.cookiesNotInserted = counts.failed;
        result.cookiesPresent = counts.present;
        result.storeFailures = std::move(counts.failures);
        // A refusal from the browsers' stores ends with its own partial alert, and the success
        // report is skipped.
        if (counts.refusal) {
            DAAlert::alertWithMessageText(ui_, tr("Your data was imported only in part."), *counts.refusal,
                                          true);
            result.reason = *counts.refusal;
            return result;
        }
    }
    if (result.isPartial()) {
        // Never "successfully imported" when cookies are missing.
        DAAlert::alertWithMessageText(ui_, tr("Your data was imported only in part."),
                                      result.missingSummary(contents->cookies.size()), true);
        return result;
    }
    reportSuccess(*chosen, result.items);
    return result;
}

std::optional<DAImportOptions> DAInterchangeImporter::choose(const DAInterchangeContents& contents) const {
    // Each box is enabled exactly when its component is not empty.
    DAImportOptions chosen = options_;
    // Each preset box stays ticked only if the file holds that component; a preset rules box over
    // a file without rules becomes false.
    chosen.keeplist = chosen.keeplist && !contents.keeplist.empty();
    chosen.blacklist = chosen.blacklist && !contents.blacklist.empty();
    chosen.rules = chosen.rules && !contents.rules.empty();
    chosen.searches = chosen.searches && !contents.searches.empty();
    chosen.cookies = chosen.cookies && !contents.cookies.empty();
    // A chooser set by a window replaces the question entirely and gets the masked preset.
    if (chooser_) {
        return chooser_(contents, chosen);
    }
    const auto line = [](bool ticked, const std::string& description) {
        // Each component becomes a line "[x] …" or "[ ] …" after a newline.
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
    // Any answer other than the first button, Import, counts as a cancel.
    if (ui_.ask(question).button != 0) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::size_t> DAInterchangeImporter::store(const DAInterchangeContents& contents,
                                                        const DAImportOptions& chosen) const {
    // Every write below goes through this transaction, and each early return leaves commit
    // uncalled.
    DAStoreTransaction transaction(store_);
    if (!transaction.begin()) {
        return std::nullopt;
    }
    std::size_t items = 0;
    DACookieList lists(transaction);
    // Pointers to the lists keep the tuples from copying the domains.
    for (const auto& [take, domains, status] :
         {std::tuple{chosen.keeplist, &contents.keeplist, DACookieList::kKeeplist},
          std::tuple{chosen.blacklist, &contents.blacklist, DACookieList::kBlacklist}}) {
        if (!take) {
            continue;
        }
        const auto usable = usableDomains(*domains);
        // An entry the list holds already is no new item: importing a file
        // twice imports nothing the second time.
        const auto added =
            std::count_if(usable.begin(), usable.end(), [&, status = status](const auto& domain) {
                // The count is taken before inserting: with three usable domains, one already
                // keeplisted, a keeplist import adds 2; a domain moving from the blacklist still
                // counts.
                return lists.statusForURL(domain) != status;
            });
        // An empty usable list skips the insert call but still adds its zero count.
        if (!usable.empty() && !lists.insertURLsIntoList(usable, status)) {
            return std::nullopt;
        }
        items += static_cast<std::size_t>(added);
    }
    // A rule or search the store holds already (the same name and the same
    // condition) is not added again, so importing a file twice adds nothing.
    if (chosen.rules) {
        DASmartCleaningManager rules(transaction);
        for (const auto& rule : contents.rules) {
            // containsRule is checked per rule, so a file holding the same rule twice adds it once
            // only if the store sees the first addition.
            if (rules.containsRule(rule)) {
                continue;
            }
            if (!rules.addRule(rule)) {
                return std::nullopt;
            }
            ++items;
        }
    }
    if (chosen.searches) {
        DASavedSearchesManager searches(transaction);
        for (const auto& search : contents.searches) {
            if (searches.containsSearch(search)) {
                continue;
            }
            if (!searches.addSearch(search)) {
                return std::nullopt;
            }
            ++items;
        }
    }
    // Only a successful commit lets the count through; a failed commit answers nothing, like a
    // failed write.
    if (!transaction.commit()) {
        return std::nullopt;
    }
    return items;
}

void DAInterchangeImporter::reportSuccess(const DAImportOptions& chosen, std::size_t items) const {
    // The relaunch question is shown only when the cookie box was ticked and a relaunch callback
    // is set; otherwise the count alert is shown.
    if (chosen.cookies && relaunch_) {
        UserInterface::Question question;
        question.message = tr("Your data has been successfully imported.");
        question.informativeText =
            tr("Quillmoor needs to relaunch in order to read the newly imported cookies. Relaunch now?");
        question.buttons = {tr("Relaunch"), tr("Cancel")};
        question.cancelIndex = 1;
        question.style = UserInterface::Style::Critical;
        // Button 0 is Relaunch; Cancel just returns without the count alert.
        if (ui_.ask(question).button == 0) {
            relaunch_();
        }
        return;
    }
    DAAlert::alertWithMessageText(ui_, tr("Your data has been successfully imported."),
                                  trf("{} items have been imported to Quillmoor.", items), false);
}

} // namespace quillmoor
