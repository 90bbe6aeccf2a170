// The browsing-history snapshot of a loading run with 100,000 history entries
// and 2,000 cookie domains: building it, and asking visited, visitCount and
// bookmarked for every domain as the scans of the domain groups do, beside
// the plain way of searching every address for every domain.
#include "DABrowsingHistory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace cookies;

namespace {

constexpr std::size_t kEntries = 100000;
constexpr std::size_t kHosts = 5000;
constexpr std::size_t kDomains = 2000;
constexpr std::size_t kBookmarks = 1000;

// A history like a real one: a few sites visited very often, many rarely;
// pages with paths and queries, some of them redirects naming another site.
struct Data {
    Data() {
        std::mt19937 random(42);
        std::vector<std::string> hosts;
        for (std::size_t i = 0; i < kHosts; ++i) {
            const char* tld = i % 3 == 0 ? ".com" : i % 3 == 1 ? ".net" : ".co.uk";
            hosts.push_back((i % 4 == 0 ? "www.site" : "news.site") + std::to_string(i) + tld);
        }
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto someHost = [&] {
            const double skewed = unit(random) * unit(random);
            return hosts[static_cast<std::size_t>(skewed * static_cast<double>(kHosts))];
        };
        for (std::size_t i = 0; i < kEntries; ++i) {
            std::string address = "https://" + someHost() + "/section" + std::to_string(i % 37) +
                                  "/article-" + std::to_string(i * 7919 % 1000003) + ".html";
            if (i % 5 == 0) {
                address += "?utm_source=newsletter&ref=https%3A%2F%2F" + someHost() + "%2F";
            }
            visits.emplace_back(std::move(address), static_cast<long>(1 + i % 23));
        }
        for (std::size_t i = 0; i < kBookmarks; ++i) {
            bookmarks.push_back(visits[i * 97 % kEntries].first);
        }
        // Three in four domains are sites of the history, the rest trackers never visited.
        for (std::size_t i = 0; i < kDomains; ++i) {
            if (i % 4 == 3) {
                domains.push_back(".tracker" + std::to_string(i) + ".example");
            } else {
                const std::string host = hosts[i * 2 % kHosts];
                domains.push_back(i % 2 == 0 ? host : host.substr(host.find('.')));
            }
        }
    }

    std::vector<std::pair<std::string, long>> visits;
    std::vector<std::string> bookmarks;
    std::vector<std::string> domains;
};

const Data& data() {
    static const Data instance;
    return instance;
}

void BM_BuildSnapshot(benchmark::State& state) {
    const auto& input = data();
    for (auto _ : state) {
        DABrowsingHistory history(input.visits, input.bookmarks);
        benchmark::DoNotOptimize(history.numberOfAddresses());
    }
}
BENCHMARK(BM_BuildSnapshot)->Unit(benchmark::kMillisecond);

void BM_AskEveryDomain(benchmark::State& state) {
    const auto& input = data();
    const DABrowsingHistory history(input.visits, input.bookmarks);
    for (auto _ : state) {
        long total = 0;
        for (const auto& domain : input.domains) {
            total += history.visited(domain) ? 1 : 0;
            total += history.visitCount(domain);
            total += history.bookmarked(domain) ? 1 : 0;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDomains));
}
BENCHMARK(BM_AskEveryDomain)->Unit(benchmark::kMillisecond);

// The same answers by searching every address for every domain.
void BM_AskEveryDomainByPlainSearch(benchmark::State& state) {
    const auto& input = data();
    for (auto _ : state) {
        long total = 0;
        for (const auto& domain : input.domains) {
            for (const auto& [address, count] : input.visits) {
                if (address.find(domain) != std::string::npos) {
                    total += count;
                }
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kDomains));
}
BENCHMARK(BM_AskEveryDomainByPlainSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
