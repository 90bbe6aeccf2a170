#include "DefinitionsCommand.h"

#include "FileSystem.h"
#include "GroupPresenter.h"
#include "TerminalText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* DefinitionsCommand::attach(CLI::App& app) {
    auto* command =
        app.add_subcommand("definitions", "Show the cookie definitions in use, or install new ones");
    install_ = command->add_subcommand("install", "Install a cookie definitions file");
    install_->add_option("file", file_, "The definitions file")->required();
    return command;
}

int DefinitionsCommand::run(CliProgram& program) {
    auto& filter = program.filter();
    if (install_->parsed()) {
        const auto payload = cookies::FileSystem::readFile(file_);
        if (!payload) {
            return fail(kFailed, fmt::format("cannot read \"{}\"", file_));
        }
        if (!filter.updateDefinitionsUsingPayload(*payload)) {
            return fail(kFailed,
                        fmt::format("\"{}\" holds no valid cookie definitions; nothing was changed", file_));
        }
    }
    const auto version = filter.filterVersion();
    const auto date = filter.filterDate();
    if (program.options().json) {
        nlohmann::json document = {{"version", version ? nlohmann::json(*version) : nlohmann::json(nullptr)},
                                   {"date", date ? nlohmann::json(*date) : nlohmann::json(nullptr)},
                                   {"installed", install_->parsed()}};
        std::printf("%s\n", GroupPresenter::text(document).c_str());
        return version ? kDone : kFailed;
    }
    if (!version) {
        return fail(kFailed, "the cookie definitions cannot be read; only the fixed rules classify cookies");
    }
    // The version and date are the definitions file's.
    std::printf("%s cookie definitions %s of %s\n", install_->parsed() ? "Installed" : "Using",
                cookies::TerminalText::printable(*version).c_str(),
                cookies::TerminalText::printable(date.value_or("an unknown date")).c_str());
    return kDone;
}

} // namespace quillmoor::cli
