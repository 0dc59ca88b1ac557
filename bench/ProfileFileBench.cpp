// Reading a settings file: a key that is not there, in files of growing size. The cost
// should grow with the file, not with its square.
#include <lumor/Win.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void MissingKey(benchmark::State& state)
{
    char folder[] = "/tmp/lumor-profile-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/kestrel7.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Lumor]\n";
        for (int64_t i = 0; i < state.range(0); ++i)
            out << 'k' << i << "=1\n";
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPrivateProfileIntA("Lumor", "Missing", 7, path.c_str()));
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(MissingKey)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
