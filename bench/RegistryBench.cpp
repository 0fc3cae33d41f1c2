// Reading a hive whose key holds many values: the figure is the time of one read of the
// hive (open the key, query its last value) as a multiple of a plain read of the same
// file's bytes, measured beside it. It should not grow with the number of values.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A configuration folder whose user hive has the key "Big" with `count` DWORD values.
fs::path MakeHive(const fs::path& folder, int64_t count)
{
    fs::create_directories(folder / "KymarRegistry");
    const fs::path hive = folder / "KymarRegistry" / "HKEY_CURRENT_USER.reg";
    std::ofstream out(hive, std::ios::binary);
    out << "KymarRegistry 1 1\n[Big]\n";
    for (int64_t i = 0; i < count; ++i)
        out << "value" << i << "=4:01000000\n";
    return hive;
}

void PlainRead(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(bytes);
}

void BM_HiveKeyWithManyValues(benchmark::State& state)
{
    const int64_t count = state.range(0);
    const fs::path base = fs::temp_directory_path() / ("kymar-bench-registry-" + std::to_string(std::random_device()()));
    const fs::path hive = MakeHive(base, count);
    // The registry of this run lives in the scratch folder, never in the user's own.
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    const std::u16string last = u"value" + [&] {
        std::string digits = std::to_string(count - 1);
        return std::u16string(digits.begin(), digits.end());
    }();
    // The reference is measured beside every read, so that a busy machine slows both.
    double spent = 0;
    double reference = 0;
    auto stamp = fs::last_write_time(hive);
    for (auto _ : state) {
        auto start = Clock::now();
        PlainRead(hive);
        auto middle = Clock::now();
        // A new time on the file makes every read a read of a hive not seen before.
        fs::last_write_time(hive, stamp += std::chrono::seconds(1));
        HKEY key = nullptr;
        DWORD value = 0, type = 0, size = sizeof value;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Big", 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExW(key, last.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS) {
            state.SkipWithError("the hive does not read");
            break;
        }
        RegCloseKey(key);
        auto end = Clock::now();
        reference += std::chrono::duration<double>(middle - start).count();
        spent += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(count * state.iterations()),
                                                        benchmark::Counter::kIsRate);
    state.counters["x_plain_read"] = reference > 0 ? spent / reference : 0;
    fs::remove_all(base);
}
BENCHMARK(BM_HiveKeyWithManyValues)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);

} // namespace
