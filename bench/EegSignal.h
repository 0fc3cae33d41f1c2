#pragma once
// An EEG-like signal in 16-bit counts at 1 kHz, for the benchmarks that read recordings as
// they are recorded: slow waves, theta and alpha rhythms that wax and wane, 50 Hz mains
// pick-up, noise, and a spike now and then. It packs to about 60 % of its size, as
// recorded EEG does. Each channel has phases of its own; a sample depends only on the
// channel and its tick, so any stretch of a recording can be made on its own.
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_signal {

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Two uniform numbers in (0, 1] from a key.
inline double Uniform(uint64_t key) { return (static_cast<double>(Mix(key) >> 11) + 1) * 0x1.0p-53; }

// Normal noise from the key (Box-Muller).
inline double Gauss(uint64_t key)
{
    constexpr double kTwoPi = 6.283185307179586;
    return std::sqrt(-2 * std::log(Uniform(key))) * std::cos(kTwoPi * Uniform(key ^ 0x5555555555555555ull));
}

// count samples of the channel from the tick on.
inline void EegSamples(int32_t channel, int64_t firstTick, uint32_t count, int16_t* out)
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kRate = 1000;
    constexpr int64_t kSpikeEvery = 2048;  // ticks: a spike may fall in each such stretch
    const auto c = static_cast<uint64_t>(channel);
    const double phase = kTwoPi * Uniform(c * 7 + 1);
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t tick = firstTick + i;
        const double t = static_cast<double>(tick) / kRate;
        const double slow = 900 * std::sin(kTwoPi * 0.7 * t + phase) + 500 * std::sin(kTwoPi * 1.9 * t + 2 * phase);
        const double wax = 0.6 + 0.4 * std::sin(kTwoPi * 0.05 * t + phase);
        const double theta = 250 * std::sin(kTwoPi * 6.1 * t + 3 * phase);
        const double alpha = 420 * wax * std::sin(kTwoPi * 10.2 * t + phase);
        const double mains = 90 * std::sin(kTwoPi * 50 * t);
        const double noise = 75 * Gauss((c << 40) ^ static_cast<uint64_t>(tick));
        double spike = 0;
        const int64_t stretch = tick / kSpikeEvery;
        const uint64_t spikeKey = (c << 40) ^ static_cast<uint64_t>(stretch) ^ 0xABCDEF;
        if (Uniform(spikeKey) < 0.3) {
            const int64_t at = stretch * kSpikeEvery + static_cast<int64_t>(Uniform(spikeKey + 1) * (kSpikeEvery - 64));
            const double d = static_cast<double>(tick - at);
            if (d >= 0 && d < 60)
                spike = -1800 * std::exp(-d / 12) * std::sin(kTwoPi * d / 60);
        }
        out[i] = static_cast<int16_t>(std::lround(slow + theta + alpha + mains + noise + spike));
    }
}

inline std::vector<int16_t> EegSamples(int32_t channel, int64_t firstTick, uint32_t count)
{
    std::vector<int16_t> samples(count);
    EegSamples(channel, firstTick, count, samples.data());
    return samples;
}

} // namespace bench_signal
