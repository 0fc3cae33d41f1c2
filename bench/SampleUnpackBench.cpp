// Unpacking packed 16000-sample blobs as a data file's blocks are read, against a memcpy
// of the same unpacked bytes in the same run. Two sets of blobs: 128 (4 or 8 MiB
// unpacked, which stay in the last-level cache) and 1024 (32 or 64 MiB, beyond it, as
// the blocks of a recording are). Two signals: a slow wander with a few counts of noise,
// and an EEG-like mix (slow waves, rhythms, mains, noise, spikes) that packs as recorded
// EEG does. Counters: bytes per second of unpacked samples; the ratio of unpacking to
// copying the same set is what to read.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/data/blocks/BlobPacking.h"
#include "bench/EegSignal.h"

namespace {

constexpr uint32_t kSamples = 16000;
constexpr int kSmallSet = 128;
constexpr int kLargeSet = 1024;
constexpr unsigned kSeed = 20240601;

// A slowly wandering signal with noise of a few counts, as a recorded channel is.
std::vector<int16_t> Signal16(std::mt19937& random)
{
    std::normal_distribution<double> noise(0, 3);
    std::vector<int16_t> samples(kSamples);
    double phase = std::uniform_real_distribution<double>(0, 6.28)(random);
    for (uint32_t i = 0; i < kSamples; ++i)
        samples[i] = static_cast<int16_t>(std::lround(2000 * std::sin(phase + i * 0.002) + noise(random)));
    return samples;
}

// The same kind of signal as float samples of an instrument with a binary quantum.
std::vector<float> SignalFloat(std::mt19937& random)
{
    std::vector<float> samples;
    for (int16_t value : Signal16(random))
        samples.push_back(static_cast<float>(value) / 1024);
    return samples;
}

// Each blob a stretch of another channel of the EEG-like signal.
std::vector<int16_t> SignalEeg(std::mt19937& random)
{
    const auto channel = static_cast<int32_t>(random() % 16);
    const int64_t tick = static_cast<int64_t>(random() % (8 * 3600)) * 1000;
    return bench_signal::EegSamples(channel, tick, kSamples);
}

template <typename Sample>
std::vector<uint32_t> BlobOf(const std::vector<Sample>& samples)
{
    const auto bytes = static_cast<uint32_t>(samples.size() * sizeof(Sample));
    std::vector<uint32_t> blob((kBlobHeaderBytes + bytes) / 4 + 1, 0);
    blob[0] = kBlobUsedOverhead + bytes;
    blob[2] = 0u - blob[0];
    std::memcpy(blob.data() + 4, samples.data(), bytes);
    return blob;
}

struct BlobSet {
    std::vector<std::vector<uint32_t>> packed;
    std::vector<std::vector<uint32_t>> unpacked;
    std::vector<std::vector<uint32_t>> destinations;
    uint32_t capacity = 0;
};

template <typename Sample, typename Make>
BlobSet MakeSet(const Pack::IDataMunger& munger, Make make, int blobs)
{
    std::mt19937 random(kSeed);
    BlobSet set;
    set.capacity = kBlobUsedOverhead + kSamples * sizeof(Sample);
    for (int i = 0; i < blobs; ++i) {
        std::vector<uint32_t> source = BlobOf(make(random));
        const uint32_t bound = munger.PackedBound(kSamples);
        std::vector<uint32_t> packed(bound / 4 + 2);
        Pack::PackBlob(munger, reinterpret_cast<const uint8_t*>(source.data()), source.size() * 4,
                       reinterpret_cast<uint8_t*>(packed.data()), bound, munger.PackingKind());
        if ((packed[3] & kBlobPackingKindMask) == 0)
            return {};
        packed.resize((packed[0] + 4 + 3) / 4);
        set.packed.push_back(std::move(packed));
        set.unpacked.push_back(std::move(source));
        set.destinations.emplace_back(set.capacity / 4 + 2);
    }
    return set;
}

const BlobSet& Set16(int blobs)
{
    static const BlobSet small = MakeSet<int16_t>(Pack::Int16Munger(), Signal16, kSmallSet);
    static const BlobSet large = MakeSet<int16_t>(Pack::Int16Munger(), Signal16, kLargeSet);
    return blobs == kSmallSet ? small : large;
}

const BlobSet& SetEeg(int blobs)
{
    static const BlobSet small = MakeSet<int16_t>(Pack::Int16Munger(), SignalEeg, kSmallSet);
    static const BlobSet large = MakeSet<int16_t>(Pack::Int16Munger(), SignalEeg, kLargeSet);
    return blobs == kSmallSet ? small : large;
}

const BlobSet& SetFloat(int blobs)
{
    static const BlobSet small = MakeSet<float>(Pack::FloatMunger(), SignalFloat, kSmallSet);
    static const BlobSet large = MakeSet<float>(Pack::FloatMunger(), SignalFloat, kLargeSet);
    return blobs == kSmallSet ? small : large;
}

void Unpack(benchmark::State& state, const BlobSet& set, const Pack::IDataMunger& munger)
{
    if (set.packed.empty()) {
        state.SkipWithError("the signal did not pack");
        return;
    }
    std::vector<std::vector<uint32_t>> destinations = set.destinations;
    size_t packedBytes = 0;
    for (const auto& blob : set.packed)
        packedBytes += blob[0] + 4;
    for (auto _ : state) {
        for (size_t i = 0; i < set.packed.size(); ++i) {
            const HRESULT hr = Pack::UnpackBlob(munger, reinterpret_cast<const uint8_t*>(set.packed[i].data()),
                                                set.packed[i].size() * 4,
                                                reinterpret_cast<uint8_t*>(destinations[i].data()), set.capacity);
            if (hr != S_OK)
                state.SkipWithError("unpacking failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set.packed.size()) * (set.capacity + 4));
    state.counters["packed_share"] =
        static_cast<double>(packedBytes) / (static_cast<double>(set.packed.size()) * (set.capacity + 4));
}

void Copy(benchmark::State& state, const BlobSet& set)
{
    std::vector<std::vector<uint32_t>> destinations = set.destinations;
    for (auto _ : state) {
        for (size_t i = 0; i < set.unpacked.size(); ++i)
            std::memcpy(destinations[i].data(), set.unpacked[i].data(), set.capacity + 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set.unpacked.size()) * (set.capacity + 4));
}

int Blobs(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_Unpack16Bit(benchmark::State& state) { Unpack(state, Set16(Blobs(state)), Pack::Int16Munger()); }
void BM_Memcpy16Bit(benchmark::State& state) { Copy(state, Set16(Blobs(state))); }
void BM_UnpackEeg16Bit(benchmark::State& state) { Unpack(state, SetEeg(Blobs(state)), Pack::Int16Munger()); }
void BM_MemcpyEeg16Bit(benchmark::State& state) { Copy(state, SetEeg(Blobs(state))); }
void BM_UnpackFloat(benchmark::State& state) { Unpack(state, SetFloat(Blobs(state)), Pack::FloatMunger()); }
void BM_MemcpyFloat(benchmark::State& state) { Copy(state, SetFloat(Blobs(state))); }

BENCHMARK(BM_Memcpy16Bit)->Arg(kSmallSet)->Arg(kLargeSet);
BENCHMARK(BM_Unpack16Bit)->Arg(kSmallSet)->Arg(kLargeSet);
BENCHMARK(BM_MemcpyEeg16Bit)->Arg(kSmallSet)->Arg(kLargeSet);
BENCHMARK(BM_UnpackEeg16Bit)->Arg(kSmallSet)->Arg(kLargeSet);
BENCHMARK(BM_MemcpyFloat)->Arg(kSmallSet)->Arg(kLargeSet);
BENCHMARK(BM_UnpackFloat)->Arg(kSmallSet)->Arg(kLargeSet);

} // namespace
