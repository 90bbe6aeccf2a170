/*
 * Builds the quillmoor(1) manual page in roff from the CLI11 definition. render writes the header,
 * then the root's options as global options, then each visible subcommand recursively with its
 * options, and finally fixed sections on files, environment, exit status and examples. Options and
 * commands whose group is empty are left out. All help text goes through roff, so backslashes,
 * hyphens and leading dots or quotes are not read as roff requests. An option's term joins its
 * short and long names with a value name taken from its type name and item count.
 */
#include "ManualPage.h"

#include "Choices.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quillmoor::cli {

namespace {

// Text as roff shows it: backslashes and hyphens escaped, no line starting
// with a control character.
std::string roff(const std::string& text) {
    // Walks the text one character at a time, and lineStart is true at the start and after each
    // newline. For example ".a-b" becomes "\&.a\-b": the zero-width \& before the leading dot
    // keeps roff from taking the line as a request.
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        // A backslash becomes \e, roff's printable backslash, and a hyphen becomes \-, which roff
        // prints as a minus sign.
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

// CLI11 leaves options and subcommands with an empty group out of its help output, and this page
// leaves the same ones out.
bool hidden(const CLI::Option& option) {
    return option.get_group().empty();
}
bool hidden(const CLI::App& app) {
    return app.get_group().empty();
}

// The value's name: "FILE...", "TEXT", "FOLDER" (the choices CLI11 appends
// to it are listed in the description instead).
std::string argumentName(const CLI::Option& option) {
    std::string name = option.get_type_name();
    // Everything from the first colon on is dropped. With no colon, find returns npos and substr
    // keeps the whole name.
    name = name.substr(0, name.find(':'));
    // A positional with no descriptive type name takes the option's own name, upper-cased; a
    // positional named tasks, for instance, becomes TASKS.
    if (option.get_positional() && (name.empty() || name == "TEXT")) {
        name = option.get_name(true, false);
        for (auto& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // A negative maximum means any number of items and a maximum above 1 means several, so both
    // get "..."; a single value, with a maximum of at most 1, gets no suffix.
    const int most = option.get_items_expected_max();
    if (most < 0 || most > 1) {
        name += "...";
    }
    return name;
}

// Whether the description names every choice already.
bool namesEvery(const std::string& description, const std::vector<std::string>& words) {
    // This is a plain substring search, so a choice counts as named wherever its text appears,
    // even inside another word. With no choices, all_of returns true.
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return description.find(word) != std::string::npos; });
}

std::string optionTerm(const CLI::Option& option) {
    // Positionals print only their value name, in italics. Named options list their short names
    // and then their long names in bold, each followed by a comma and a space.
    if (option.get_positional()) {
        return fmt::format("\\fI{}\\fR", roff(argumentName(option)));
    }
    std::string names;
    for (const auto& shortName : option.get_snames()) {
        names += fmt::format("\\fB\\-{}\\fR, ", roff(shortName));
    }
    for (const auto& longName : option.get_lnames()) {
        names += fmt::format("\\fB\\-\\-{}\\fR, ", roff(longName));
    }
    // Cuts the trailing ", " left by the loops above.
    names.resize(names.size() - 2);
    // Options that take a value, with a type size other than zero, get their value name after
    // their names, for example --match followed by its value name. Flags get nothing.
    if (option.get_type_size() != 0) {
        names += fmt::format(" \\fI{}\\fR", roff(argumentName(option)));
    }
    return names;
}

} // namespace

ManualPage::ManualPage(CLI::App& root, std::string version, std::string date)
    : root_(root), version_(std::move(version)), date_(std::move(date)) {}

// These calls run in the order the sections appear on the page; writeHeader comes first because it
// emits the .TH line.
std::string ManualPage::render() const {
    std::string page;
    writeHeader(page);
    page += ".SH GLOBAL OPTIONS\nThese options may come before or after the command.\n";
    writeOptions(page, root_);
    page += ".SH COMMANDS\n";
    // Only visible subcommands are written. Each one starts with the path "quillmoor NAME", and
    // writeCommand extends that path for nested commands.
    for (auto* command : root_.get_subcommands([](CLI::App* app) { return !hidden(*app); })) {
        writeCommand(page, *command, "quillmoor " + command->get_name());
    }
    writeFixedSections(page);
    return page;
}

void ManualPage::writeHeader(std::string& page) const {
    page += fmt::format(".TH QUILLMOOR 1 \"{}\" \"Quillmoor {}\" \"User Commands\"\n", date_, version_);
    page += ".SH NAME\nquillmoor \\- find, sort and remove the cookies of your web browsers\n";
    page += ".SH SYNOPSIS\n.B quillmoor\n[\\fIGLOBAL OPTIONS\\fR] [\\fIFILE\\fR...]\n.br\n"
            ".B quillmoor\n[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n";
    // Each paragraph is escaped with roff and separated by .PP, so the literal --verbose comes out
    // as \-\-verbose.
    page += ".SH DESCRIPTION\n" + roff(root_.get_description()) + ".\n.PP\n" +
            roff("Quillmoor finds the cookie stores of the web browsers installed for you (Chrome, Chromium, "
                 "Brave, Vivaldi, Edge, Opera, Firefox and its forks, GNOME Web and the QtWebEngine "
                 "browsers), lists their cookies grouped by domain, tells tracking cookies from harmless "
                 "ones and removes, restores and edits cookies in the browsers' own stores.") +
            "\n.PP\n" +
            roff("Without a command the window opens when there is a display, and an overview is printed "
                 "otherwise. Files named without a command are opened as the open command opens them.") +
            "\n.PP\n" +
            roff("Runs are quiet: what the program logs goes to its log file, and to standard error only "
                 "with --verbose. What a command itself fails at, and a cookie store that cannot be "
                 "opened, are always said on standard error.") +
            "\n";
}

void ManualPage::writeOptions(std::string& page, CLI::App& app) const {
    for (const auto* option : app.get_options()) {
        // Every command takes --help; the global options say it once.
        if (hidden(*option) || (&app != &root_ && option == app.get_help_ptr())) {
            continue;
        }
        page += ".TP\n" + optionTerm(*option) + "\n" + roff(option->get_description());
        // choicesOf gives the accepted words, and they are appended only when the description does
        // not already mention every one of them. Example: if maintain's tasks option yields cache,
        // local-storage, history and downloads, its description already holds all four, so nothing
        // is added.
        if (const auto words = choicesOf(option);
            !words.empty() && !namesEvery(option->get_description(), words)) {
            std::string list;
            for (const auto& word : words) {
                list += (list.empty() ? "" : ", ") + word;
            }
            page += roff(fmt::format(" (one of: {})", list));
        }
        page += "\n";
    }
}

void ManualPage::writeCommand(std::string& page, CLI::App& command, const std::string& path) const {
    // Each command becomes a .SS subsection titled by its full path, such as "quillmoor rules".
    // Its description and options follow, then its visible subcommands, depth first, with the path
    // extended by their names.
    page += fmt::format(".SS \"{}\"\n{}\n", roff(path), roff(command.get_description()));
    writeOptions(page, command);
    for (auto* inner : command.get_subcommands([](CLI::App* app) { return !hidden(*app); })) {
        writeCommand(page, *inner, path + " " + inner->get_name());
    }
}

void ManualPage::writeFixedSections(std::string& page) {
    // This is a raw string, so its roff escapes such as \fI and \- are written as they stand and
    // must be escaped by hand when the text is edited.
    page += R"(.SH FILES
Paths are those of the XDG base directories; \fI$XDG_DATA_HOME\fR defaults to \fI~/.local/share\fR,
\fI$XDG_CONFIG_HOME\fR to \fI~/.config\fR, \fI$XDG_CACHE_HOME\fR to \fI~/.cache\fR and
\fI$XDG_STATE_HOME\fR to \fI~/.local/state\fR.
.TP
.I $XDG_DATA_HOME/Quillmoor 2/
The program's data folder, readable by you only: the keeplist, blacklist, rules, saved searches,
trash and statistics (\fIQuillmoor.sqlite\fR, with its last good copy
\fIQuillmoor.last\-good.sqlite\fR), the record of the last change for undo, and installed plug-ins.
The cookie values kept in the trash, the undo record and damaged stores set aside are sealed with the
program's data key, which the desktop keyring keeps; where no keyring runs, it is in the key file
\fIData Key\fR there (which otherwise only says that the keyring holds it).
.TP
.I $XDG_DATA_HOME/Quillmoor 2/Quillmoor.log
The log: every line the program logs, whether or not it was shown (one older generation is kept as
\fIQuillmoor.log.old\fR).
.TP
.I $XDG_DATA_HOME/Quillmoor 2/Store Backups/
Copies of the browsers' cookie stores taken before they are changed, one folder per run (the newest five
runs are kept). Each file is sealed with the program's data key (\fI….sealed\fR);
\fBquillmoor unseal\fR \fIFOLDER\fR \fB\-\-to\fR \fIPLACE\fR writes plain copies to restore by hand,
as it does for the damaged stores set aside in the data folder.
.TP
.I $XDG_CONFIG_HOME/Quillmoor 2/de.orrindale.quillmoor.plist
The preferences.
.TP
.I $XDG_CACHE_HOME/Quillmoor 2/
The cache of the program's web requests (definitions updates and the like): anything in it can be
fetched again.
.TP
.I $XDG_STATE_HOME/Quillmoor 2/DiagnosticReports/
Crash logs.
.TP
.I $XDG_CONFIG_HOME/systemd/user/de.quillmoor2.*.service, .timer
The systemd user units of scheduled cleanings. They start the program by its own path with the home and
layout they were made for; a schedule is not saved when the program lies where another user could
replace it (a folder others can write, or one that belongs to another user).
.SH ENVIRONMENT
.TP
.B QUILLMOOR_HOME
Work on the user files of this home folder (as \fB\-\-home\fR does).
.TP
.B QUILLMOOR_LAYOUT
Where browsers keep their files: \fBlinux\fR or \fBmacos\fR (as \fB\-\-layout\fR does).
.TP
.B QUILLMOOR_ROOT
The folder taken as the file system's root when looking for installed browsers (for tests).
.TP
.B QUILLMOOR_RESOURCES
The folder of the program's resources, instead of the installed one.
.TP
.B XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME
Where the files above are kept.
.SH EXIT STATUS
.TP
.B 0
The command did what it was asked.
.TP
.B 1
The command failed, or did only part of its work; standard error says what and why.
.TP
.B 2
The command line was wrong (an unknown command or option, a missing or bad argument).
.SH EXAMPLES
.TP
.B quillmoor list \-\-search google
The cookie groups where "google" appears.
.TP
.B quillmoor keeplist add example.org
Keep the cookies of example.org whatever is cleaned.
.TP
.B quillmoor clean \-\-dry\-run
List what a cleaning would remove, and change nothing.
.TP
.B quillmoor clean \-\-browser Firefox
Remove the cookies of Firefox that are neither kept nor protected.
.TP
.B quillmoor copy example.org \-\-from \(dqMozilla Firefox\(dq \-\-to Chromium
Copy the cookies of example.org and its subdomains (a signed-in session) from Firefox to Chromium.
.TP
.B quillmoor edit example.com lang \-\-browser Chromium \-\-value en
Give the cookie "lang" of example.com in Chromium's store a new value.
.TP
.B quillmoor cap 30 \-\-dry\-run
List the cookies that would live longer than 30 days, and change nothing.
.TP
.B quillmoor undo
Put back what the last change removed or changed, or take back the last copy.
.TP
.B quillmoor schedule add nightly cookies \-\-every day
Clean every day.
.TP
.B quillmoor export lists.sif2
Save the lists, rules and searches to a file.
.SH SEE ALSO
.BR chromium (1),
.BR firefox (1)
)";
}

} // namespace quillmoor::cli
