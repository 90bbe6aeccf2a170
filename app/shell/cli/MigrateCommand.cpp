/*
 * Runs the migration of the previous version's keeplist and blacklist into the program store and
 * maps the outcome to an exit status, printing the status and the count of domains as JSON when
 * asked.
 */
#include "MigrateCommand.h"

#include "DAMigration.h"
#include "GroupPresenter.h"

#include <fmt/format.h>

#include <cstdio>

namespace quillmoor::cli {

CLI::App* MigrateCommand::attach(CLI::App& app) {
    return app.add_subcommand("migrate",
                              "Move the keeplist and blacklist of the previous version into Quillmoor");
}

int MigrateCommand::run(CliProgram& program) {
    DAMigration migration(program.ui(), cookies::Environment::current(), program.store());
    // Refuses with kFailed when no previous database exists, and names the path it looked for.
    if (!migration.canMigrate()) {
        return fail(kFailed, fmt::format("there is nothing to migrate: \"{}\" does not exist",
                                         migration.previousDatabase().string()));
    }
    const auto result = migration.migrate();
    if (program.options().json) {
        // Indexed by the numeric value of result.status, so this order has to follow the enum's
        // order. Only Failed gives kFailed; cancelled and invalid still end with kDone.
        static const char* const kStatus[] = {"migrated", "cancelled", "invalid", "failed"};
        std::printf("%s\n",
                    GroupPresenter::text(nlohmann::json{{"status", kStatus[static_cast<int>(result.status)]},
                                                        {"domains", result.items}})
                        .c_str());
    }
    return result.status == DAImportResult::Status::Failed ? kFailed : kDone;
}

} // namespace quillmoor::cli
