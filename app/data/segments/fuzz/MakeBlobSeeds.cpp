// Writes the blob fuzz target's seeds: real block streams as a save writes them, one blob
// of each kind (12-bit, 16-bit, float), one or two samples a tick, and samples that are
// stored plain (noise), packed into few bytes (a constant) or packed in bit planes (a slow
// ramp), with the special floats among the float ones. Each seed is the target's choice
// byte, then the stream. Usage: blob_fuzz_seeds <folder>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/data/blocks/tests/BlockFixtures.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/compound/StorageAdapters.h"
#include "platform/storage/Storage.h"

namespace {

// Used for the storage and the stream alike; compound files require a stream to be opened with
// exclusive sharing.
constexpr DWORD kSeedCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

enum class Pattern { Noise, Constant, Ramp };

// Makes the same samples on each run, because the generator starts from a fixed state and its
// unsigned arithmetic wraps.
template <typename Sample>
std::vector<Sample> SamplesOf(Pattern pattern, size_t count, double scale)
{
    std::vector<Sample> samples(count);
    uint32_t state = 20261219;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        double value = 0;
        switch (pattern) {
        // The upper 24 bits give a fraction from 0 to just below 1, which is stretched to the
        // range from -scale to just below scale. A fraction of 0.75 with scale 2047 gives 0.25 * 2
        // * 2047 = 1023.5, stored as 1023 in an integer sample.
        case Pattern::Noise: value = (static_cast<double>(state >> 8) / double(1u << 24) - 0.5) * 2 * scale; break;
        case Pattern::Constant: value = scale / 3; break;
        // Neighbouring samples differ by at most about scale / 320, roughly 6.4 for scale 2047.
        // Over 24 samples the sine only rises; over 600 it runs through more than two periods.
        case Pattern::Ramp: value = std::sin(static_cast<double>(i) / 40.0) * scale / 8; break;
        }
        samples[i] = static_cast<Sample>(value);
    }
    return samples;
}

// The block stream a save writes for the block: its header word, then the blob.
std::string StreamOf(IBlockData* block)
{
    // Any failure on the way returns an empty string, which Write refuses. TRUE lets the memory go
    // with the last reference to the lock bytes.
    ILockBytes* memory = nullptr;
    Kel::COMPtr<IStorage> storage;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &memory)))
        return {};
    // The result is not looked at here; a failure shows as a null storage in the test below.
    KelStgCreateDocfileOnILockBytes(memory, kSeedCreateMode, 0, storage.ClearForOutput());
    memory->Release();
    Kel::COMPtr<IStream> stream;
    if (!storage || FAILED(storage->CreateStream(u"Blocks_0", kSeedCreateMode, 0, 0, stream.ClearForOutput())))
        return {};
    {
        Kel::BlockStreamWriter writer(stream.get());
        // The version word has to come first: it puts the blob at byte 4, where the fuzz target
        // looks when bit 2 of the choice byte is clear, as it is in all these seeds.
        writer.WriteVersion(Kymar::kBlockStreamVersion);
        Kymar::BlockStreamer streamer;
        streamer.WriteBlockData(block, writer);
        if (!writer.IsOk())
            return {};
    }
    // Writing leaves the stream's position behind the blob, so it is moved back to the start
    // before reading.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // Room for the largest blob plus some bytes around it, filled by a single read and then cut to
    // the count read. If the read fails, the count stays 0 and the result is empty.
    std::string bytes(Kymar::kMaxBlobUsed + 64, '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}

bool Write(const std::filesystem::path& folder, const std::string& name, uint8_t choice, const std::string& stream)
{
    // Checked before the file is opened, so a failed stream leaves no seed holding only the choice
    // byte.
    if (stream.empty())
        return false;
    std::ofstream out(folder / name, std::ios::binary);
    out.put(static_cast<char>(choice));
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: blob_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // The choice values are the target's kind bits: 8 for 12-bit, 1 for float, neither for 16-bit.
    // The integer scales keep each sample inside its format, 2047 being the largest signed 12-bit
    // value.
    struct Kind {
        const char* name;
        uint32_t kind;
        uint8_t choice;
        double scale;
    } const kinds[] = {
        {"12bit", kBlockKind12Bit, 8, 2047},
        {"16bit", kBlockKind16Bit, 0, 32767},
        {"float", kBlockKindFloat, 1, 1e4},
    };
    const struct {
        const char* name;
        Pattern pattern;
    } patterns[] = {{"noise", Pattern::Noise}, {"constant", Pattern::Constant}, {"ramp", Pattern::Ramp}};
    int made = 0;
    for (const Kind& kind : kinds) {
        for (const auto& pattern : patterns) {
            // The count is of samples, not ticks. Both counts are even, so two samples a tick
            // divide them exactly: 600 samples make 300 ticks. With three kinds, three patterns,
            // two counts and two tick layouts, a full run makes 36 seeds.
            for (const size_t count : {size_t{24}, size_t{600}}) {
                for (const int perTick : {1, 2}) {
                    const BlockHeader header = block_test::HeaderOf(perTick);
                    const auto ticks = static_cast<uint32_t>(count / static_cast<size_t>(perTick));
                    Kel::COMPtr<IBlockData> block;
                    if (kind.kind == kBlockKindFloat) {
                        std::vector<float> samples = SamplesOf<float>(pattern.pattern, count, kind.scale);
                        // Set only among float samples, since NaN and infinity have no integer
                        // form. The smaller count, 24, already covers indexes 1 to 3.
                        if (pattern.pattern == Pattern::Noise) {
                            samples[1] = std::numeric_limits<float>::quiet_NaN();
                            samples[2] = std::numeric_limits<float>::infinity();
                            samples[3] = -0.0f;
                        }
                        block = block_test::BlockWith(kind.kind, samples, header, ticks);
                    } else {
                        block = block_test::BlockWith(kind.kind, SamplesOf<int16_t>(pattern.pattern, count, kind.scale),
                                                      header, ticks);
                    }
                    const std::string name = std::string(kind.name) + "_" + pattern.name + "_" + std::to_string(count) +
                                             "_x" + std::to_string(perTick);
                    // Bit 1 tells the target to use two samples a tick, matching the header the
                    // block was made with. For float_noise_600_x2 the choice is 1 | 2 = 3.
                    const uint8_t choice = static_cast<uint8_t>(kind.choice | (perTick == 2 ? 2 : 0));
                    // The first failure ends the run with exit code 1, and the seeds written
                    // before it stay in the folder.
                    if (!Write(folder, name, choice, StreamOf(block.get()))) {
                        std::fprintf(stderr, "blob_fuzz_seeds: cannot write %s\n", name.c_str());
                        return 1;
                    }
                    ++made;
                }
            }
        }
    }
    std::printf("blob_fuzz_seeds: %d seeds in %s\n", made, folder.string().c_str());
    return 0;
}
