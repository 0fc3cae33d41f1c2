// Recording documents of 16 channels at 1 kHz, in files the benchmark makes in a folder of
// its own:
// - opening an 8-hour file against opening a 1-hour one ("open_8h_vs_1h": the time ratio,
//   goal <= 1.5; blocks stay on disk until first read, so the map is all that grows);
// - saving a 1-hour document against a plain sequential write of the same number of bytes
//   into the same folder that, as a save does, ends with its file on the disk
//   ("speed_vs_flushed_plain_write": flushed plain time over save time, goal >= 0.8); the
//   noise samples do not pack, so the save tries and stores them as they are; the figure
//   against a write left in the page cache ("speed_vs_unflushed_plain_write") is given
//   beside it, for what the flush costs;
// - the resident memory that opening the 8-hour file and reading one 10-second page adds
//   to the process ("resident_MiB_above_empty", goal <= 64).
// All figures are measured in the same run; where two operations are compared they
// alternate, and the quickest time of each is taken, what the shared machine adds to the
// others being noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "bench/DocumentBenchWorld.h"
#include "bench/SampleBlocks.h"
#include "platform/kernel/File.h"
#include "platform/testing/ResidentMemory.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace Kymar;
using Clock = std::chrono::steady_clock;

constexpr size_t kChannels = 16;
constexpr uint32_t kSegmentTicks = 16000;
constexpr uint32_t kHourTicks = 3600 * 1000;
constexpr uint32_t kPageTicks = 10 * 1000;
constexpr size_t kPlainPiece = 64 * 1024;

using document_bench::BenchApplication;
using document_bench::NoManager;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

Kel::COMPtr<IBlockData> NoisyBlock(uint32_t ticks, std::mt19937& random)
{
    std::vector<int16_t> samples(ticks);
    std::uniform_int_distribution<int> value(-20000, 20000);
    for (int16_t& sample : samples)
        sample = static_cast<int16_t>(value(random));
    return bench_blocks::SampleBlock(samples);
}

// The files' folder, with its gigabyte of files, goes at exit even though the framework's
// world of the benchmarks is left alone then.
TempFolder& TheFolder()
{
    static TempFolder folder;
    return folder;
}

// The world of the benchmarks: the framework, and the two files, made once.
struct Files {
    Files()
    {
        document_bench::StartFramework(application);
        oneHour = Path("one-hour.kelkym");
        eightHours = Path("eight-hours.kelkym");
        Save(*Build(1), oneHour);
        Save(*Build(8), eightHours);
    }

    Kel::String Path(const char* name) const { return Kel::String(std::u16string_view(folder.PathOf(name))); }

    // A new document of hours of data; its segments share one block per channel, each
    // segment's written anew. A save lets go of what it wrote, so every document has its own.
    std::unique_ptr<DKymarDocument> Build(uint32_t hours)
    {
        std::mt19937 random(27);
        std::vector<Kel::COMPtr<IBlockData>> blocks;
        for (size_t c = 0; c < kChannels; ++c)
            blocks.push_back(NoisyBlock(kSegmentTicks, random));
        auto document = std::make_unique<DKymarDocument>(&manager);
        document->InitDoc();
        document_bench::AppendSegments(*document->GetMemData(), kChannels, kSegmentTicks, uint64_t{hours} * kHourTicks,
                                       [&](uint32_t, size_t c) { return blocks[c]; });
        return document;
    }

    void Save(DKymarDocument& document, const Kel::String& path) { document.SaveAsFile(path, false, 0, 0); }

    std::unique_ptr<DKymarDocument> Open(const Kel::String& path)
    {
        auto document = std::make_unique<DKymarDocument>(&manager);
        document->Open(ofRead, path.c_str());
        return document;
    }

    BenchApplication application;
    TempFolder& folder = TheFolder();
    NoManager manager;
    Kel::String oneHour;
    Kel::String eightHours;
};

Files& TheFiles()
{
    static Files* files = new Files;
    return *files;
}

void BM_OpenEightHoursAgainstOneHour(benchmark::State& state)
{
    Files& files = TheFiles();
    double one = 1e9;
    double eight = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        auto small = files.Open(files.oneHour);
        one = std::min(one, Seconds(start));
        small.reset();
        start = Clock::now();
        auto large = files.Open(files.eightHours);
        eight = std::min(eight, Seconds(start));
        benchmark::DoNotOptimize(large->GetMemData()->Segments().size());
    }
    state.counters["open_8h_vs_1h"] = eight / one;
    state.counters["open_1h_ms"] = 1000 * one;
    state.counters["open_8h_ms"] = 1000 * eight;
}
BENCHMARK(BM_OpenEightHoursAgainstOneHour)->Unit(benchmark::kMillisecond)->Iterations(15);

// A plain write of the bytes; with flush, also until they are on the disk, as a save's are.
double WritePlain(const Kel::String& path, uint64_t bytes, bool flush)
{
    std::vector<uint8_t> piece(kPlainPiece);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<uint8_t>(i * 31 + 7);
    DeleteFileW(path.c_str());
    const auto start = Clock::now();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    for (uint64_t done = 0; done < bytes; done += kPlainPiece)
        WriteFile(file, piece.data(), static_cast<DWORD>(std::min<uint64_t>(kPlainPiece, bytes - done)), nullptr,
                  nullptr);
    if (flush)
        FlushFileBuffers(file);
    const double seconds = Seconds(start);
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return seconds;
}

void BM_SaveAgainstPlainWrite(benchmark::State& state)
{
    Files& files = TheFiles();
    const Kel::String target = files.Path("saved.kelkym");
    const Kel::String plain = files.Path("plain.bin");
    double save = 1e9;
    double write = 1e9;
    double flushed = 1e9;
    uint64_t bytes = 0;
    for (auto _ : state) {
        DeleteFileW(target.c_str());
        auto fresh = files.Build(1);
        const auto start = Clock::now();
        files.Save(*fresh, target);
        save = std::min(save, Seconds(start));
        fresh.reset();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data);
        bytes = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        write = std::min(write, WritePlain(plain, bytes, false));
        flushed = std::min(flushed, WritePlain(plain, bytes, true));
    }
    DeleteFileW(target.c_str());
    state.counters["speed_vs_flushed_plain_write"] = flushed / save;
    state.counters["speed_vs_unflushed_plain_write"] = write / save;
    state.counters["save_ms"] = 1000 * save;
    state.counters["flushed_plain_write_ms"] = 1000 * flushed;
    state.counters["unflushed_plain_write_ms"] = 1000 * write;
    state.counters["file_MiB"] = double(bytes) / (1024 * 1024);
}
BENCHMARK(BM_SaveAgainstPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_ResidentAfterOpeningEightHoursAndOnePage(benchmark::State& state)
{
    Files& files = TheFiles();
    double added = 0;
    for (auto _ : state) {
        const uint64_t before = ResidentBytes();
        auto document = files.Open(files.eightHours);
        KymarMemData* data = document->GetMemData();
        // One page of ten seconds in the middle of the recording, every channel.
        const uint32_t first = (4 * kHourTicks) / kSegmentTicks;
        double sum = 0;
        for (uint32_t tick = 0; tick < kPageTicks; ++tick) {
            const uint32_t segment = first + tick / kSegmentTicks;
            for (int32_t c = 0; c < int32_t(kChannels); ++c) {
                float value = 0;
                data->GetValueFloat(1, PackPosition(segment, tick % kSegmentTicks), c, nullptr, &value);
                sum += value;
            }
        }
        benchmark::DoNotOptimize(sum);
        added = double(ResidentBytes() - before) / (1024 * 1024);
    }
    state.counters["resident_MiB_above_empty"] = added;
}
BENCHMARK(BM_ResidentAfterOpeningEightHoursAndOnePage)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
