#pragma once

#include "AddCommand.h"
#include "BrowsersCommand.h"
#include "CapCommand.h"
#include "CleanCommand.h"
#include "CliProgram.h"
#include "CookieListCommand.h"
#include "CopyCommand.h"
#include "DefinitionsCommand.h"
#include "EditCommand.h"
#include "ExportCommand.h"
#include "FaviconsCommand.h"
#include "ImportCommand.h"
#include "ListCommand.h"
#include "LoginsCommand.h"
#include "MaintainCommand.h"
#include "MigrateCommand.h"
#include "OpenCommand.h"
#include "OverviewCommand.h"
#include "RecoverCommand.h"
#include "RulesCommand.h"
#include "ScheduleCommand.h"
#include "SearchesCommand.h"
#include "ShowCommand.h"
#include "SimilarCommand.h"
#include "TrashCommand.h"
#include "UndoCommand.h"
#include "UnsealCommand.h"
#include "VisitCommand.h"
#include "WarningsCommand.h"
#include "WatchCommand.h"
#include "WhoisCommand.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// The command line of an interactive run: the global options and every
// command, parsed with CLI11, then the one command the arguments chose (the
// overview when they chose none) run on a started program.
class CommandLine {
  public:
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses the arguments. Answers the exit status when the run ends here:
    // help or the version printed, or a usage error said.
    std::optional<int> parse(int argc, char** argv);
    // Starts the program with the global options and runs the chosen
    // command; an exception ends the run as a failure, said.
    int run();
    // What runs when the arguments choose no command (the overview unless set).
    void setDefaultCommand(std::function<int(CliProgram&)> command) { defaultCommand_ = std::move(command); }
    // The default command opens the window: the start-up notices wait for it
    // instead of going to the terminal.
    void setDefaultCommandShowsNotices(bool shows) { defaultShowsNotices_ = shows; }
    // Asked when the program's store is damaged and no command was chosen (a
    // window may ask the user); answers the exit status, or nothing to say
    // it on the terminal.
    using DamagedStoreHandler = std::function<std::optional<int>(CliProgram&)>;
    void setDamagedStoreHandler(DamagedStoreHandler handler) { damagedStoreHandler_ = std::move(handler); }
    // `--complete WORD...` (for the shells' completion scripts): prints the
    // candidates for the last word, one per line. Browser names come from the
    // installed browsers; no cookie store is read.
    int complete(const std::vector<std::string>& words);
    // `--manual`: prints the manual page (roff) made from this definition.
    int printManual();
    // The files named without a command (`quillmoor FILE...`, as a desktop
    // entry hands them over): they are opened as `open` does.
    const std::vector<std::string>& files() const { return files_; }

  private:
    void addGlobalOptions();
    // Attaches the command to the command line and remembers how to run it.
    template <typename Command> void add(Command& command);
    bool commandChosen() const;
    // The names of the installed browsers, in the home and layout the words name.
    static std::vector<std::string> browserNames(const std::vector<std::string>& words);
    int runChosenCommand(CliProgram& program);

    struct Entry {
        CLI::App* app;
        std::function<int(CliProgram&)> run;
    };

    CLI::App app_;
    CliProgram::Options options_;
    DamagedStoreHandler damagedStoreHandler_;
    ListCommand list_;
    ShowCommand show_;
    CleanCommand clean_;
    CookieListCommand keeplist_;
    CookieListCommand blacklist_;
    BrowsersCommand browsers_;
    DefinitionsCommand definitions_;
    TrashCommand trash_;
    SimilarCommand similar_;
    LoginsCommand logins_;
    MaintainCommand maintain_;
    ScheduleCommand schedule_;
    VisitCommand visit_;
    WatchCommand watch_;
    ExportCommand export_;
    ImportCommand import_;
    CopyCommand copy_;
    MigrateCommand migrate_;
    RecoverCommand recover_;
    UnsealCommand unseal_;
    OpenCommand open_;
    WhoisCommand whois_;
    FaviconsCommand favicons_;
    RulesCommand rules_;
    SearchesCommand searches_;
    UndoCommand undo_;
    EditCommand edit_;
    AddCommand add_;
    CapCommand cap_;
    WarningsCommand warnings_;
    OverviewCommand overview_;
    std::vector<std::string> files_;
    // In the order of the help text.
    std::vector<Entry> commands_;
    std::function<int(CliProgram&)> defaultCommand_;
    bool defaultShowsNotices_ = false;
};

} // namespace quillmoor::cli
