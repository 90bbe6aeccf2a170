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
    std::printf("%s\n", app.help().c_str());
    return 0;
}
