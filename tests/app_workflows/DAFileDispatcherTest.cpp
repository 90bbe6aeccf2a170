/*
 * Checks that the file dispatcher sends each path to the importer registered for its exact
 * extension, and that it refuses every other path with a message through the scripted interface.
 * Importers are registered statically before the dispatcher is built. They run under the dispatch
 * queue labelled "_processFile:" and are unregistered at the end.
 */
#include "DAFileDispatcher.h"

#include "DispatchQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

TEST(DAFileDispatcherTest, ExactExtensionsGoToTheirImporters) {
    std::mutex mutex;
    std::vector<std::string> imported;
    // Importers may run off the test thread, so each recorder guards the shared vector with the
    // mutex and also checks which queue label it runs under.
    const auto record = [&](const std::string& kind) {
        return [&, kind](const std::filesystem::path& path) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(cookies::DispatchQueue::currentLabel(), "_processFile:");
            imported.push_back(kind + " " + path.filename().string());
        };
    };
    DAFileDispatcher::setImporter("sif", record("interchange"));
    DAFileDispatcher::setImporter("sif2", record("interchange"));
    DAFileDispatcher::setImporter("txt", record("favourites"));
    ScriptedInterface ui;
    DAFileDispatcher dispatcher(ui);
    const struct {
        const char* file;
        bool accepted;
    } cases[] = {{"/tmp/lists.sif", true},      {"/tmp/lists.sif2", true},  {"/tmp/cookies.txt", true},
                 {"/tmp/Brave.qmplugin", true}, {"/tmp/LISTS.SIF2", false}, {"/tmp/notes.pdf", false},
                 {"/tmp/noextension", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(dispatcher.openFile(c.file), c.accepted);
    }
    // openFile may return before the importer has run, so the queue must be drained before the
    // imported vector is read.
    dispatcher.waitUntilIdle();
    // No plug-in importer is registered: the plug-in bundle is ignored.
    EXPECT_EQ(imported, (std::vector<std::string>{"interchange lists.sif", "interchange lists.sif2",
                                                  "favourites cookies.txt"}));
    // The extension matching is case-sensitive: LISTS.SIF2 is refused although sif2 is registered.
    // The message quotes the extension as written, and it quotes an empty one for a file without
    // an extension.
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{
                  "The file \"SIF2\" could not be opened. Quillmoor 2 does not support files of this type.",
                  "The file \"pdf\" could not be opened. Quillmoor 2 does not support files of this type.",
                  "The file \"\" could not be opened. Quillmoor 2 does not support files of this type."}));
    // Importers are process-wide, so they are cleared with nullptr to keep these recorders from
    // reaching other tests.
    for (const auto* extension : {"sif", "sif2", "txt"}) {
        DAFileDispatcher::setImporter(extension, nullptr);
    }
}
