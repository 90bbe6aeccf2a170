// The Chromium-family store on a 100,000-cookie version-24 database: reading
// it (decryption included) beside the sqlite3 command-line tool's
// "SELECT * FROM cookies" on the same file, and removing cookies through the
// cookie filter, 1,000 and 10,000 at a time, to show the cost per cookie
// stays flat.
#include "ChromeCookieStoreFixture.h"
#include "DAChromium.h"
#include "DACookieFilter.h"
#include "HTTPClient.h"
#include "SecretStore.h"
#include "UserDefaults.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

using namespace cookies;
using qmtest::ChromeCookieStoreFixture;

namespace {

// The row count of the template database. Reads are checked against it, and removals against it
// minus the batch size.
constexpr std::size_t kCookies = 100000;

// One home with a Chromium profile and a template database, built once per run.
struct BenchmarkHome {
    // Built once, on first use. It makes a fresh root named by process id, a Default profile with
    // an empty Preferences file and a version-24 template database, then copies that template into
    // the profile.
    BenchmarkHome() {
        root = std::filesystem::temp_directory_path() / ("qm-chrome-benchmark-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(profile());
        std::ofstream(profile() / "Preferences") << "{}";
        ChromeCookieStoreFixture store(root / "template.db", 24);
        std::vector<ChromeCookieStoreFixture::Row> rows(kCookies);
        // Each expiry is 30 days after now plus i seconds, so every cookie is unexpired and no two
        // expiries are equal.
        const double expiry = static_cast<double>(std::time(nullptr) + 30 * 86400);
        for (std::size_t i = 0; i < kCookies; ++i) {
            // Taking i modulo 20,000 gives 20,000 hosts with five cookies each. For example,
            // cookies 1 and 20001 both land on .site1.example.com.
            rows[i].host = ".site" + std::to_string(i % 20000) + ".example.com";
            rows[i].name = "cookie" + std::to_string(i);
            rows[i].value = "value-" + std::to_string(i * 7919) + "-abcdefghijklmnopqrstuvwxyz";
            rows[i].expires = ChromeCookieStoreFixture::since1601(expiry + static_cast<double>(i));
            rows[i].secure = i % 3 == 0;
        }
        store.add(rows);
        reset();
    }
    ~BenchmarkHome() { std::filesystem::remove_all(root); }

    std::filesystem::path profile() const { return root / ".config/chromium/Default"; }
    std::filesystem::path database() const { return profile() / "Cookies"; }
    // The profile's database as built, before any removal.
    void reset() const {
        // Overwrites the profile's database with the template, so a benchmark starts from all
        // 100,000 rows whatever ran before it.
        std::filesystem::copy_file(root / "template.db", database(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    Environment environment() const { return Environment(root, Environment::Layout::Linux); }

    std::filesystem::path root;
};

BenchmarkHome& benchmarkHome() {
    static BenchmarkHome home;
    return home;
}

std::shared_ptr<DAChromium> chromium(const Environment& environment, UserDefaults* defaults) {
    auto module = std::make_shared<DAChromium>(environment, defaults);
    // The secret store finds nothing for any name it is asked for.
    module->setSecretStore(std::make_shared<SecretStore>([](const std::string&) { return std::nullopt; }));
    return module;
}

void ChromeStoreRead100k(benchmark::State& state) {
    auto& home = benchmarkHome();
    home.reset();
    UserDefaults defaults(home.root / "prefs.plist");
    const auto module = chromium(home.environment(), &defaults);
    std::size_t count = 0;
    for (auto _ : state) {
        auto cookies = module->cookies();
        count = cookies.size();
        benchmark::DoNotOptimize(cookies.data());
    }
    // Only the last iteration's count is checked.
    if (count != kCookies) {
        state.SkipWithError("not every cookie was read");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCookies));
}

// The command-line tool on the same file, its output thrown away.
void SqliteCLISelectAll100k(benchmark::State& state) {
    auto& home = benchmarkHome();
    home.reset();
    std::string tool = "/usr/bin/sqlite3";
    std::string file = home.database().string();
    std::string sql = "SELECT * FROM cookies";
    // argv points into the three strings' buffers, so they must outlive every spawn in the loop.
    char* argv[] = {tool.data(), file.data(), sql.data(), nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // In the child, descriptor 1 is opened on /dev/null, so the tool's standard output is
        // discarded while its errors still show.
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, tool.c_str(), &files, nullptr, argv, environ) != 0) {
            state.SkipWithError("sqlite3 could not be started");
            posix_spawn_file_actions_destroy(&files);
            break;
        }
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal or a nonzero exit stops the benchmark with an error.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCookies));
}

// Removing the first N cookies of the store through DACookieFilter::removeCookies,
// until the batch has ended (which reads all stores once more).
void ChromeStoreRemoveThroughFilter(benchmark::State& state) {
    auto& home = benchmarkHome();
    // The batch size comes from the registered argument: 1,000 or 10,000.
    const auto count = static_cast<std::size_t>(state.range(0));
    UserDefaults defaults(home.root / "prefs.plist");
    const auto environment = home.environment();
    for (auto _ : state) {
        // Restoring the database and building the filter are left out of the timing.
        state.PauseTiming();
        home.reset();
        DACookieFilter::Options options;
        options.environment = environment;
        options.defaults = &defaults;
        // Each call to the module list builds a new Chromium module over the same environment.
        options.modules = [&] { return std::vector<DABrowserInstancePtr>{chromium(environment, &defaults)}; };
        options.isInstalled = [](DABrowserInstance&) { return true; };
        options.applicationSupportDirectory = home.root / "support";
        options.httpClient = std::make_shared<HTTPClient>(std::filesystem::path());
        options.serverSettings = DAGlobalDeletionCount::Settings{};
        options.serverSettings->enabled = false;
        options.monitorResumeDelay = std::chrono::milliseconds(0);
        DACookieFilter filter(options);
        auto all = filter.allCookies();
        // Keeps the first count cookies in the order the filter read them.
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(count), all.end());
        state.ResumeTiming();

        filter.removeCookies(all);
        // The timing runs until the filter is idle, which includes the rereading after the batch.
        filter.waitUntilIdle();

        state.PauseTiming();
        // A new module counts what remains. For a batch of 10,000 that must be 90,000.
        if (chromium(environment, &defaults)->numberOfCookies() != kCookies - count) {
            state.SkipWithError("the cookies were not all removed");
        }
        state.ResumeTiming();
    }
    // Items are iterations times the batch size.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(ChromeStoreRead100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SqliteCLISelectAll100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Each batch size runs exactly two timed iterations.
BENCHMARK(ChromeStoreRemoveThroughFilter)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
