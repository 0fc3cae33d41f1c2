// Writing a large stream of a direct-mode compound file, whose pages go to the file as they
// fill: the figure is its time as a multiple of a plain write of the same bytes to a file
// in the same folder, measured beside it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One chunk is 1 MiB, so the registered argument of 64 writes 64 MiB through each path.
constexpr size_t kChunk = 1 << 20;
// Without STGM_TRANSACTED the storage is in direct mode. STGM_CREATE replaces the file left by the
// previous iteration.
constexpr DWORD kDirect = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// The stream's destructor closes the file before the function returns, so the caller's timing
// includes flushing the last buffered bytes.
void PlainWrite(const fs::path& file, const std::vector<uint8_t>& chunk, int64_t chunks)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < chunks; ++i)
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
}

bool StorageWrite(const fs::path& file, const std::vector<uint8_t>& chunk, int64_t chunks)
{
    // StgCreateDocfile takes a UTF-16 name, so the path is converted first.
    const std::u16string path = Utf8ToUtf16(file.string());
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(path.c_str(), kDirect, 0, &root)))
        return false;
    IStream* stream = nullptr;
    bool ok = SUCCEEDED(root->CreateStream(u"Samples", kDirect, 0, 0, &stream));
    // The first failed write ends the loop, and a failed CreateStream skips it, so the null stream
    // is never written to.
    for (int64_t i = 0; ok && i < chunks; ++i)
        ok = SUCCEEDED(stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), nullptr));
    // The stream goes before its root, and the final releases fall inside the caller's timed span,
    // as the plain file's close does.
    if (stream)
        stream->Release();
    root->Release();
    return ok;
}

void BM_DirectModeStreamWrite(benchmark::State& state)
{
    const int64_t chunks = state.range(0);
    const fs::path folder = fs::temp_directory_path() / ("kymar-bench-storage-" + std::to_string(std::random_device()()));
    fs::create_directories(folder);
    std::vector<uint8_t> chunk(kChunk);
    // 131 is odd, so the low byte runs through all 256 values before repeating: 7, 138, 13 and so
    // on.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<uint8_t>(i * 131 + 7);
    double spent = 0;
    double reference = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        PlainWrite(folder / "plain.bin", chunk, chunks);
        auto middle = Clock::now();
        // A failed write leaves the loop before its times are added, and the folder is still
        // removed below.
        if (!StorageWrite(folder / "direct.stg", chunk, chunks)) {
            state.SkipWithError("the storage write failed");
            break;
        }
        auto end = Clock::now();
        reference += std::chrono::duration<double>(middle - start).count();
        spent += std::chrono::duration<double>(end - middle).count();
    }
    state.SetBytesProcessed(state.iterations() * chunks * static_cast<int64_t>(kChunk));
    state.counters["x_plain_write"] = reference > 0 ? spent / reference : 0;
    fs::remove_all(folder);
}
BENCHMARK(BM_DirectModeStreamWrite)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
