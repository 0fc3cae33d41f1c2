// The live rings at full stream: 16 channels at 100,000 samples per second, each written in
// 5-ms blocks (after asking for room) and taken out by two readers, one second of samples
// per pass. The reference, timed in the same run, is memcpy doing the same three moves of the
// same bytes: into storage of the same size at the same places, and out to each reader.
// Counters: vs_memcpy (the rings' time over the reference's, at most 1.5 wanted),
// allocations (operator new calls during the rings' passes, 0 wanted) and samples_per_second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "hardware/driver/live/TVRingBuffer.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};

} // namespace

// The replaced operators pair malloc with free; g++ sees only the builtin new's name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr int kChannels = 16;
constexpr int kRate = 100000;
constexpr int kBlock = kRate / 200; // 5 ms
constexpr int kBlocksPerPass = 200; // one second
constexpr int kReaders = 2;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<int16_t> Block(int channel)
{
    std::vector<int16_t> block(kBlock);
    for (int i = 0; i < kBlock; ++i)
        block[i] = static_cast<int16_t>(i * 31 + channel);
    return block;
}

struct Rings {
    Rings()
    {
        for (int c = 0; c < kChannels; ++c) {
            rings.push_back(std::make_unique<TVRingBuffer>(1.0, kRate));
            for (int r = 0; r < kReaders; ++r)
                readers.push_back(new TVRingBufferEnum(*rings.back()));
            blocks.push_back(Block(c));
        }
    }
    ~Rings()
    {
        for (TVRingBufferEnum* reader : readers)
            reader->Release();
    }

    // Answers false when a ring had no room or a reader came short.
    bool Pass()
    {
        int32_t fetched = 0;
        for (int b = 0; b < kBlocksPerPass; ++b) {
            for (int c = 0; c < kChannels; ++c) {
                TVRingBuffer& ring = *rings[c];
                if (ring.FreeSpace() < kBlock || !ring.Write(kBlock, blocks[c].data()))
                    return false;
                for (int r = 0; r < kReaders; ++r) {
                    readers[c * kReaders + r]->Next(kBlock, out.data(), &fetched);
                    if (fetched != kBlock)
                        return false;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        return true;
    }

    std::vector<std::unique_ptr<TVRingBuffer>> rings;
    std::vector<TVRingBufferEnum*> readers;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<int16_t> out = std::vector<int16_t>(kBlock);
};

// The same moves by memcpy alone: storage of the rings' capacity, wrapping where they wrap.
struct Reference {
    Reference()
    {
        for (int c = 0; c < kChannels; ++c) {
            storage.emplace_back(capacity);
            blocks.push_back(Block(c));
        }
    }

    static void Move(int16_t* to, const int16_t* from, uint32_t at, int16_t* ring, bool in)
    {
        const uint32_t slot = at & (capacity - 1);
        const uint32_t run = std::min<uint32_t>(kBlock, capacity - slot);
        if (in) {
            std::memcpy(ring + slot, from, run * sizeof(int16_t));
            std::memcpy(ring, from + run, (kBlock - run) * sizeof(int16_t));
        } else {
            std::memcpy(to, ring + slot, run * sizeof(int16_t));
            std::memcpy(to + run, ring, (kBlock - run) * sizeof(int16_t));
        }
    }

    void Pass()
    {
        for (int b = 0; b < kBlocksPerPass; ++b, at += kBlock) {
            for (int c = 0; c < kChannels; ++c) {
                Move(nullptr, blocks[c].data(), at, storage[c].data(), true);
                for (int r = 0; r < kReaders; ++r)
                    Move(out.data(), nullptr, at, storage[c].data(), false);
                benchmark::DoNotOptimize(out.data());
            }
        }
        benchmark::ClobberMemory();
    }

    static constexpr uint32_t capacity = 131072; // what a ring of kRate samples gets
    uint32_t at = 0;
    std::vector<std::vector<int16_t>> storage;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<int16_t> out = std::vector<int16_t>(kBlock);
};

void BM_RingBuffer(benchmark::State& state)
{
    Rings rings;
    Reference reference;
    if (rings.rings[0]->Capacity() != Reference::capacity) {
        state.SkipWithError("the reference's storage differs from the rings'");
        return;
    }
    double bestRings = 1e30;
    double bestReference = 1e30;
    uint64_t allocations = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        reference.Pass();
        bestReference = std::min(bestReference, Seconds(start));

        g_allocations = 0;
        g_counting = true;
        start = Clock::now();
        const bool complete = rings.Pass();
        const double took = Seconds(start);
        g_counting = false;
        allocations += g_allocations;
        if (!complete) {
            state.SkipWithError("a ring had no room or a reader came short");
            return;
        }
        bestRings = std::min(bestRings, took);
    }
    const double samples = double(kChannels) * kBlock * kBlocksPerPass;
    state.counters["vs_memcpy"] = bestRings / bestReference;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["samples_per_second"] = samples / bestRings;
    state.counters["vs_needed"] = samples / bestRings / (double(kChannels) * kRate);
}

} // namespace

BENCHMARK(BM_RingBuffer)->Name("RingBufferBench")->Unit(benchmark::kMillisecond)->MinTime(1.0);
