// The cookie filter's own cost of reading all cookies: modules that hand out
// ready-made records, so what is measured is the filter's validity checks and
// concatenation, not any store.
#include "DACookieFilter.h"
#include "HTTPClient.h"
#include "UserDefaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace cookies;

namespace {

// A browser module whose cookie list is built in the constructor and returned as a copy on each
// call.
class PrebuiltModule : public DABrowserInstance {
  public:
    PrebuiltModule(long id, std::size_t count, const Environment& environment)
        : DABrowserInstance(environment), id_(id) {
        // Hosts repeat every 5,000 cookies. The last argument is true for every third cookie.
        for (std::size_t i = 0; i < count; ++i) {
            cookies_.push_back(*DAHTTPCookie::createCookieWithURL(
                ".site" + std::to_string(i % 5000) + ".example.com", "cookie" + std::to_string(i), 1800000000,
                "value", id, i % 3 == 0));
        }
    }
    std::vector<DAHTTPCookie> cookies() override { return cookies_; }
    long browserID() const override { return id_; }
    std::optional<std::string> name() const override { return "Browser " + std::to_string(id_); }

  private:
    long id_;
    std::vector<DAHTTPCookie> cookies_;
};

void AllCookiesOverFourModules(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / "qm-benchmark-home";
    std::filesystem::create_directories(home);
    const Environment environment(home, Environment::Layout::Linux);
    UserDefaults defaults(home / "prefs.plist");
    const auto total = static_cast<std::size_t>(state.range(0));
    std::vector<DABrowserInstancePtr> modules;
    for (long id = 1; id <= 4; ++id) {
        // Each module gets total / 4 cookies; for 100,000 that is 25,000. Any remainder is
        // dropped.
        modules.push_back(std::make_shared<PrebuiltModule>(id, total / 4, environment));
    }
    DACookieFilter::Options options;
    options.environment = environment;
    options.defaults = &defaults;
    // The modules vector is captured by value, so every call returns the same four instances.
    options.modules = [modules] { return modules; };
    options.isInstalled = [](DABrowserInstance&) { return true; };
    options.applicationSupportDirectory = home / "support";
    options.httpClient = std::make_shared<HTTPClient>(std::filesystem::path());
    options.serverSettings = DAGlobalDeletionCount::Settings{};
    // Server settings are present but disabled.
    options.serverSettings->enabled = false;
    DACookieFilter filter(options);
    for (auto _ : state) {
        auto cookies = filter.allCookies();
        benchmark::DoNotOptimize(cookies.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // The home folder has a fixed name. It is created before the filter runs and removed only
    // after the loop.
    std::filesystem::remove_all(home);
}

} // namespace

BENCHMARK(AllCookiesOverFourModules)->Arg(100000)->Unit(benchmark::kMillisecond);
