#include "OpenCommand.h"

#include "DAFileDispatcher.h"
#include "FileImporters.h"
#include "ImportCommand.h"
#include "MainQueue.h"

namespace quillmoor::cli {

CLI::App* OpenCommand::attach(CLI::App& app) {
    auto* command = app.add_subcommand(
        "open",
        "Open a file as the desktop does: an interchange file (sif, sif2), cookie favourites (txt) or "
        "a plug-in (qmplugin)");
    command->add_option("file", file_, "The file or bundle to open")->required();
    return command;
}

int OpenCommand::run(CliProgram& program) {
    auto browser = program.makeCookieBrowser();
    FileImporters importers(program.ui(), DACookieInsertion::throughBrowser(*browser), program.store());
    importers.registerWithDispatcher();
    DAFileDispatcher dispatcher(program.ui());
    if (!dispatcher.openFile(file_)) {
        return kFailed;
    }
    // The import comes back to this thread; run it here until it is over.
    cookies::MainQueue::shared().runUntil([&importers] { return importers.importsDone() > 0; });
    dispatcher.waitUntilIdle();
    const auto result = importers.lastResult();
    if (!result) {
        return fail(kFailed, "nothing imported \"" + file_ + "\"");
    }
    const int reported = program.reportFailures(*browser, "imported");
    const int status = ImportCommand::statusOf(program, file_, *result);
    return status != kDone ? status : reported;
}

} // namespace quillmoor::cli
