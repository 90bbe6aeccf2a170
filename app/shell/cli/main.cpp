#include "DAApplicationStore.h"
#include "DAPreferences.h"
#include "Environment.h"
#include "UserDefaults.h"

#include <CLI/CLI.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    CLI::App app{"Quillmoor — finds, classifies and removes the cookies of your web browsers", "quillmoor"};
    app.set_version_flag("-V,--version", std::string("Quillmoor ") + QM_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    // The program cannot work without its own store: when it cannot be opened
    // or migrated the reason is logged and the file is left for the user.
    const auto environment = cookies::Environment::current();
    quillmoor::DAPreferences::registerFactoryDefaults(cookies::UserDefaults::standard());
    auto store = quillmoor::DAApplicationStore::open(environment.programDataFolder());
    if (!store) {
        std::fprintf(stderr, "Quillmoor cannot open its data in \"%s\"; the file was left as it is.\n",
                     environment.programDataFolder().c_str());
        return 1;
    }
    quillmoor::DAApplicationStore::setShared(std::move(store));

    std::printf("%s\n", app.help().c_str());
    return 0;
}
