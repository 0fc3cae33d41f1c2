// The USB link's framing at full stream: sSWords messages of 16 channels, back to back in an
// in-memory pipe, read in 32704-byte reads and handed out one by one through Execute, as
// the exchange asks for them. The reference, timed in the same run, is the least any
// framing could do: the same bytes read from the same pipe in the same reads and copied out
// once. Counters: vs_memcpy (framing throughput over the reference's, at least 0.5 wanted)
// and rate_vs_needed (messages per second over what 16 channels at the unit's top rate
// need).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "hardware/driver/links/usb/USBConnection.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/driver/testing/ScriptedUsbBus.h"

namespace {

constexpr uint16_t kSWords = 10601;
constexpr int kChannels = 16;
constexpr int kSamplesPerMessage = 1024;
constexpr int kMessages = 1024;
// Taken as the unit's fastest rate per channel with 16 channels on.
constexpr double kTopRatePerChannel = 100000;
constexpr uint32_t kRead = USBConnection::kLargestRead;
const std::u16string kBenchPath = u"\\\\?\\usb#vid_1209&pid_0001#BENCH#1-1";

std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> bytes;
    const uint16_t payload = 2 + 2 * kSamplesPerMessage;
    for (int m = 0; m < kMessages; ++m) {
        const size_t at = bytes.size();
        bytes.resize(at + 8 + payload);
        uint8_t* message = bytes.data() + at;
        DeviceBytes::WriteBE16(message, 2);
        DeviceBytes::WriteBE16(message + 2, 40);
        DeviceBytes::WriteBE16(message + 4, payload);
        DeviceBytes::WriteBE16(message + 6, kSWords);
        DeviceBytes::WriteBE16(message + 8, static_cast<uint16_t>(m % kChannels));
        for (int s = 0; s < kSamplesPerMessage; ++s)
            DeviceBytes::WriteBE16(message + 10 + 2 * s, static_cast<uint16_t>(s * 97 + m));
    }
    return bytes;
}

const std::vector<uint8_t>& TheStream()
{
    static const std::vector<uint8_t> stream = Stream();
    return stream;
}

// The pipe: the stream in reads of at most the size asked, from where the last one ended.
struct Pipe {
    const std::vector<uint8_t>& stream = TheStream();
    size_t at = 0;

    uint32_t Read(uint8_t* data, uint32_t size)
    {
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(size, stream.size() - at));
        std::memcpy(data, stream.data() + at, count);
        at += count;
        return count;
    }
};

// One pass of the reference: every read copied out once.
void ReferencePass(std::vector<uint8_t>& out, std::vector<uint8_t>& readBuffer)
{
    Pipe pipe;
    size_t written = 0;
    for (uint32_t got; (got = pipe.Read(readBuffer.data(), kRead)) != 0; written += got)
        std::memcpy(out.data() + written, readBuffer.data(), got);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

double ReferenceBytesPerSecond()
{
    std::vector<uint8_t> out(TheStream().size());
    std::vector<uint8_t> readBuffer(kRead);
    double best = 1e30;
    for (int pass = 0; pass < 20; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        ReferencePass(out, readBuffer);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return static_cast<double>(TheStream().size()) / best;
}

void BM_UsbFraming(benchmark::State& state)
{
    const double reference = ReferenceBytesPerSecond();
    ScriptedUsbBus bus;
    bus.units.push_back({kBenchPath});
    Pipe pipe;
    bus.source = [&pipe](uint8_t* data, uint32_t size) { return pipe.Read(data, size); };
    USBConnection link(Kel::String(std::u16string_view(kBenchPath)), bus);
    std::vector<uint8_t> block(2 + 8 + 0x8000);
    size_t bytes = 0;
    int64_t messages = 0;
    double seconds = 0;
    for (auto _ : state) {
        pipe.at = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int m = 0; m < kMessages;) {
            LinkCommand command;
            command.bytes[0] = LinkCommands::kReceiveMessage;
            command.data = block.data();
            command.dataLength = static_cast<uint32_t>(block.size());
            if (!link.Execute(command)) {
                state.SkipWithError("a receive failed");
                return;
            }
            if (DeviceBytes::ReadBE16(block.data() + 6) == 0xFFFF)
                continue;
            bytes += command.dataLength - 2;
            ++messages;
            ++m;
        }
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    const double framing = static_cast<double>(bytes) / seconds;
    const double needed = kChannels * kTopRatePerChannel / kSamplesPerMessage;
    state.counters["vs_memcpy"] = framing / reference;
    state.counters["rate_vs_needed"] = static_cast<double>(messages) / seconds / needed;
}

BENCHMARK(BM_UsbFraming)->Unit(benchmark::kMillisecond);

} // namespace
