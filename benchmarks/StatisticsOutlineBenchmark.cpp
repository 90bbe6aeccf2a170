// The statistics screen's outline over 100,000 recorded removals spread over
// two years and seven countries: one pass over the dates, the weeks, the
// countries and the lists.
#include "DACleaningStatisticsManager.h"
#include "DAStatisticsTab.h"
#include "DomainTools.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace quillmoor;

namespace {

void StatisticsOutlineOfRecordedRemovals(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "qm-benchmark-statistics-outline";
    // Clears any folder left from an earlier run before the store is opened.
    std::filesystem::remove_all(folder);
    const auto store = DAApplicationStore::open(folder);
    {
        // Rows go straight into the table through one connection inside a single transaction. No
        // statistics manager is involved.
        auto db = store->connect();
        db->begin();
        const char* tlds[] = {"de", "com", "uk", "fr", "net", "nl", "jp"};
        const double now = cookies::Date::now().timeIntervalSince1970();
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            // As in the statistics benchmark, 3,000 sites times seven TLDs. The country column
            // comes from the TLD.
            const std::string domain = "site" + std::to_string(i % 3000) + ".example." + tlds[i % 7];
            const auto cookie = *cookies::DAHTTPCookie::createCookieWithURL(domain, "c" + std::to_string(i),
                                                                            1800000000, "v", 3, false);
            // About two years back, one removal every ten minutes.
            db->run("INSERT INTO CleaningStatistics (kItem, kDeletionDate, kCountry, kTracks) VALUES (?1, "
                    "?2, ?3, ?4)",
                    {cookies::KeyedArchiver::archivedDataWithRootObject(cookie),
                     now - static_cast<double>(i) * 600.0, cookies::DomainTools::TLD(domain),
                     std::int64_t{i % 3 == 0}});
        }
        // A single commit makes all 100,000 rows visible before the timed loop reads them.
        db->commit();
    }
    DAStatisticsTab::Sources sources;
    sources.store = store;
    // The deletion-count source always returns -1.
    sources.globalDeletionCount = [] { return std::int64_t{-1}; };
    sources.computerName = "benchmark";
    for (auto _ : state) {
        // The outline is rebuilt from the store in every iteration, with the current time passed
        // in.
        const auto outline = DAStatisticsTab::buildOutline(sources, 100000, cookies::Date::now());
        benchmark::DoNotOptimize(outline.weeks.size());
    }
    // Removes the store's folder after the last iteration.
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(StatisticsOutlineOfRecordedRemovals)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
