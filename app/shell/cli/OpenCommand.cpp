/*
 * Opens each named file through the same dispatcher the desktop uses. For every file it builds a
 * cookie browser and importers and registers the importers, then hands the file to the dispatcher.
 * It then runs the main queue until an import finishes and turns the result into an exit status.
 */
#include "OpenCommand.h"

#include "DAFileDispatcher.h"
#include "FileImporters.h"
#include "ImportCommand.h"
#include "MainQueue.h"

#include <algorithm>

namespace quillmoor::cli {

CLI::App* OpenCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "open", "Open files as the desktop does: an interchange file (sif, sif2), cookie favourites (txt) or "
                "a plug-in (qmplugin)");
    command->add_option("files", files_, "The files or bundles to open")->required()->type_name("FILE");
    return command;
}

int OpenCommand::run(CliProgram& program) {
    return openFiles(program, files_);
}

int OpenCommand::openFiles(CliProgram& program, const std::vector<std::string>& files) {
    int status = kDone;
    for (const auto& file : files) {
        // Every file is opened even after an earlier one fails, and max keeps the larger status.
        status = std::max(status, openFile(program, file));
    }
    return status;
}

int OpenCommand::openFile(CliProgram& program, const std::string& file) {
    auto browser = program.makeCookieBrowser();
    FileImporters importers(program.ui(), DACookieInsertion::recordedThroughBrowser(*browser),
                            program.store());
    importers.registerWithDispatcher();
    DAFileDispatcher dispatcher(program.ui());
    // A file the dispatcher does not accept returns kFailed at once, before any waiting.
    if (!dispatcher.openFile(file)) {
        return kFailed;
    }
    // The import comes back to this thread; run it here until it is over.
    cookies::MainQueue::shared().runUntil([&importers] { return importers.importsDone() > 0; });
    dispatcher.waitUntilIdle();
    const auto result = importers.lastResult();
    // Even after the import has finished, lastResult can be empty, and that case is reported as
    // nothing imported.
    if (!result) {
        return fail(kFailed, "nothing imported \"" + file + "\"");
    }
    const int reported = program.reportFailures(result->storeFailures, "imported",
                                                "they were not imported; the file still holds them");
    const int status = ImportCommand::statusOf(program, file, *result);
    // A status other than kDone from the import wins; otherwise the status from reporting store
    // failures is returned.
    return status != kDone ? status : reported;
}

} // namespace quillmoor::cli
