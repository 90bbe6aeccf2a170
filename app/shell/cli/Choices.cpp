#include "Choices.h"

#include <map>
#include <mutex>

namespace quillmoor::cli {

namespace {

// Options live as long as the command line that made them; the words are
// looked up by the option.
struct Registry {
    std::mutex mutex;
    std::map<const CLI::Option*, std::vector<std::string>> words;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

} // namespace

CLI::Option* acceptOnly(CLI::Option* option, std::vector<std::string> words) {
    option->check(CLI::IsMember(words));
    return suggest(option, std::move(words));
}

CLI::Option* suggest(CLI::Option* option, std::vector<std::string> words) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.words[option] = std::move(words);
    return option;
}

std::vector<std::string> choicesOf(const CLI::Option* option) {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.words.find(option);
    return found == shared.words.end() ? std::vector<std::string>() : found->second;
}

} // namespace quillmoor::cli
