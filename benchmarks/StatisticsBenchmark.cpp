// The statistics screen's questions over 100,000 recorded removals: all rows,
// the tracking cookies, the per-country counts and the per-week grouping.
#include "DACleaningStatisticsManager.h"
#include "DomainTools.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace quillmoor;

namespace {

void StatisticsOverRecordedRemovals(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "qm-benchmark-statistics";
    // Clears any folder left from an earlier run before the store is opened.
    std::filesystem::remove_all(folder);
    const auto store = DAApplicationStore::open(folder);
    {
        // Filled in one transaction; recording is not what is measured.
        DACleaningStatisticsManager manager(store);
        auto db = store->connect();
        db->begin();
        const char* tlds[] = {"de", "com", "uk", "fr", "net", "nl", "jp"};
        const double now = cookies::Date::now().timeIntervalSince1970();
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            // Domains cycle through 3,000 sites and seven TLDs. For example, i = 3001 gives
            // site1.example.nl, since 3001 % 7 is 5.
            const std::string domain = "site" + std::to_string(i % 3000) + ".example." + tlds[i % 7];
            const auto cookie = *cookies::DAHTTPCookie::createCookieWithURL(domain, "c" + std::to_string(i),
                                                                            1800000000, "v", 3, false);
            // Each row holds the archived cookie, a deletion date i minutes before now, the
            // country taken from the domain's TLD, and a tracks flag of 1 on every third row.
            db->run("INSERT INTO CleaningStatistics (kItem, kDeletionDate, kCountry, kTracks) VALUES (?1, "
                    "?2, ?3, ?4)",
                    {cookies::KeyedArchiver::archivedDataWithRootObject(cookie),
                     now - static_cast<double>(i) * 60.0, cookies::DomainTools::TLD(domain),
                     std::int64_t{i % 3 == 0}});
        }
        db->commit();
    }
    for (auto _ : state) {
        // The manager is built inside the loop, so its construction is timed along with the four
        // queries.
        DACleaningStatisticsManager manager(store);
        benchmark::DoNotOptimize(manager.allObjects().size());
        benchmark::DoNotOptimize(manager.trackingObjects().size());
        benchmark::DoNotOptimize(manager.countsByCountry().size());
        benchmark::DoNotOptimize(manager.countsByWeek().size());
    }
    // Removes the store's folder after the last iteration.
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(StatisticsOverRecordedRemovals)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
