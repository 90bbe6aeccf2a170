/*
 * Answers completion candidates by reading the CLI11 definition itself. walk follows the typed
 * words through subcommands, counts positional words and notes an option still waiting for its
 * value. candidates then offers one of three things: that option's values, option names for a word
 * starting with "-", or the next subcommands and positional values. Options are looked up in the
 * current command and in every command above it, so global options complete after a command too.
 * Options and commands whose group is empty are never offered.
 */
#include "Completion.h"

#include "Choices.h"

#include <algorithm>

namespace quillmoor::cli {

namespace {

// An empty group is the test for leaving an option or command out of the candidates.
bool hidden(const CLI::Option& option) {
    return option.get_group().empty();
}
bool hidden(const CLI::App& app) {
    return app.get_group().empty();
}

std::vector<CLI::App*> subcommandsOf(CLI::App* app) {
    return app->get_subcommands([](CLI::App* command) { return !hidden(*command); });
}

CLI::App* subcommandNamed(CLI::App* app, const std::string& word) {
    for (auto* command : subcommandsOf(app)) {
        if (command->check_name(word)) {
            return command;
        }
    }
    return nullptr;
}

// An option by its long name ("browser" for --browser), an argument by its own.
bool named(const CLI::Option& option, const std::string& name) {
    return option.get_positional() ? option.get_name(true, false) == name : option.check_lname(name);
}

bool takesFile(const CLI::Option& option) {
    return option.get_type_name() == "FILE" || named(option, "file") || named(option, "files");
}

} // namespace

Completion::Completion(CLI::App& root, BrowserNames browserNames)
    : root_(root), browserNames_(std::move(browserNames)) {}

std::vector<CLI::App*> Completion::chain(CLI::App* app) const {
    // A command's own options first, then those of the commands around it
    // (global options may follow the command).
    std::vector<CLI::App*> apps;
    // The command itself comes first, then each parent up to the root; for `quillmoor clean --`
    // that is clean, then the root.
    for (auto* at = app; at != nullptr; at = at->get_parent()) {
        apps.push_back(at);
    }
    return apps;
}

const CLI::Option* Completion::optionNamed(const Position& position, const std::string& name) const {
    for (auto* app : chain(position.app)) {
        for (const auto* option : app->get_options()) {
            if (!option->get_positional() && option->check_name(name)) {
                return option;
            }
        }
    }
    return nullptr;
}

Completion::Position Completion::walk(const std::vector<std::string>& typed) const {
    Position position{&root_};
    for (const auto& word : typed) {
        // The word after an option that takes a value is that value, even when it starts with "-",
        // so it is skipped.
        if (position.awaitingValue != nullptr) {
            position.awaitingValue = nullptr;
        } else if (word.size() > 1 && word.front() == '-') {
            const auto equals = word.find('=');
            const auto* option = optionNamed(position, word.substr(0, equals));
            if (option != nullptr && option->get_type_size() != 0 && equals == std::string::npos) {
                position.awaitingValue = option;
            }
        } else if (auto* command = subcommandNamed(position.app, word)) {
            // Entering a command starts a fresh position: no positionals counted and no option
            // waiting.
            position = Position{command};
        } else {
            ++position.positionals;
        }
    }
    return position;
}

std::vector<std::string> Completion::valuesFor(const CLI::Option& option) const {
    // Declared choices take precedence over the guesses by name below.
    if (auto words = choicesOf(&option); !words.empty()) {
        return words;
    }
    if (named(option, "browser") || option.get_type_name() == "BROWSER") {
        // Browser names are fetched only here, so completing other words never looks for browsers.
        return browserNames_ ? browserNames_() : std::vector<std::string>();
    }
    if (named(option, "home")) {
        return {kFolders};
    }
    if (takesFile(option)) {
        return {kFiles};
    }
    return {};
}

std::vector<std::string> Completion::optionNames(const Position& position) const {
    std::vector<std::string> names;
    for (auto* app : chain(position.app)) {
        for (const auto* option : app->get_options()) {
            if (option->get_positional() || hidden(*option)) {
                continue;
            }
            for (const auto& name : option->get_lnames()) {
                names.push_back("--" + name);
            }
        }
    }
    return names;
}

std::vector<std::string> Completion::nextWords(const Position& position) const {
    std::vector<std::string> words;
    // Commands are offered only until a positional word has been typed.
    if (position.positionals == 0) {
        for (auto* command : subcommandsOf(position.app)) {
            words.push_back(command->get_name());
        }
    }
    // The positional argument this word fills: one word each, the last
    // taking every word left.
    std::size_t consumed = 0;
    for (const auto* option : position.app->get_options()) {
        if (!option->get_positional()) {
            continue;
        }
        // A negative or above-one maximum means the argument takes many words. Example: with a
        // single first positional and a many-word second, and 2 words typed, the first is skipped
        // (consumed becomes 1) and the second supplies the values.
        const int most = option->get_items_expected_max();
        const bool many = most < 0 || most > 1;
        if (position.positionals == consumed || many) {
            const auto values = valuesFor(*option);
            words.insert(words.end(), values.begin(), values.end());
            break;
        }
        ++consumed;
    }
    return words;
}

std::vector<std::string> Completion::candidates(const std::vector<std::string>& words) const {
    const std::string current = words.empty() ? std::string() : words.back();
    // With no words at all, current is empty and nothing is walked, so the root's commands and
    // positionals are offered.
    const std::vector<std::string> typed(words.begin(), words.empty() ? words.end() : words.end() - 1);
    const auto position = walk(typed);
    std::vector<std::string> all;
    if (position.awaitingValue != nullptr) {
        all = valuesFor(*position.awaitingValue);
    } else if (!current.empty() && current.front() == '-') {
        all = optionNames(position);
    } else {
        all = nextWords(position);
    }
    std::vector<std::string> matching;
    for (auto& word : all) {
        // The file and folder markers pass whatever the prefix, since the shell matches names
        // itself. An empty current matches every word. Duplicates, such as an option name found in
        // both a command and its parent, are kept once.
        const bool marker = word == kFiles || word == kFolders;
        if ((marker || word.rfind(current, 0) == 0) &&
            std::find(matching.begin(), matching.end(), word) == matching.end()) {
            matching.push_back(std::move(word));
        }
    }
    return matching;
}

} // namespace quillmoor::cli
