// Runs a fuzz target without libFuzzer: every seed file of the given folders,
// then a fixed number of deterministic mutations of each seed (bit flips,
// truncations, byte runs and splices; 20000 unless "-mutations=N" comes
// first, for targets whose every input goes through files). The normal test
// run uses this; a clang build with -DQM_FUZZ=ON links the same targets with
// libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void run(const Bytes& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

Bytes mutate(const Bytes& seed, std::mt19937& random) {
    Bytes out = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const auto choice = random() % 5;
        if (out.empty() || choice == 0) {
            out.insert(out.begin() + static_cast<long>(out.empty() ? 0 : random() % out.size()),
                       static_cast<std::uint8_t>(random()));
        } else if (choice == 1) {
            out[random() % out.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        } else if (choice == 2) {
            out.resize(random() % out.size());
        } else if (choice == 3) {
            const std::uint8_t fill = (random() % 2) ? 0xff : 0x00;
            const auto at = random() % out.size();
            const auto length = std::min<std::size_t>(out.size() - at, 1 + random() % 8);
            std::fill_n(out.begin() + static_cast<long>(at), length, fill);
        } else {
            out[random() % out.size()] = static_cast<std::uint8_t>(random());
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int mutations = 20000;
    int first = 1;
    if (argc > 1 && std::string_view(argv[1]).starts_with("-mutations=")) {
        mutations = std::atoi(argv[1] + std::string_view("-mutations=").size());
        first = 2;
    }
    std::vector<Bytes> seeds;
    for (int i = first; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    seeds.emplace_back();
    std::mt19937 random(20261213);
    std::size_t runs = 0;
    for (const auto& seed : seeds) {
        run(seed);
        ++runs;
        for (int i = 0; i < mutations; ++i) {
            run(mutate(seed, random));
            ++runs;
        }
    }
    std::printf("%zu inputs from %zu seeds ran without a fault\n", runs, seeds.size());
    return 0;
}
