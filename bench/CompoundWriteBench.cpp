// Writing through the own compound file costs little more than writing the file itself:
// 256 MiB in 64 KiB pieces through a KelStream on FileLockBytes, against a plain write(2)
// of the same bytes into the same folder (the kernel layer's WriteFile, which is one
// write(2) per call) in the same run. The counter "speed_vs_plain_write" is the stream's
// rate over the plain rate (1.0: as fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/documents/compound/KelStg.h"
#include "platform/kernel/File.h"

namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kTotal = 256 * 1024 * 1024;
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double WritePlain(const WCHAR* name, const std::vector<uint8_t>& piece)
{
    const auto start = Clock::now();
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    for (size_t done = 0; done < kTotal; done += kPiece)
        WriteFile(file, piece.data(), kPiece, nullptr, nullptr);
    CloseHandle(file);
    return Seconds(start, Clock::now());
}

// Up to the commit that writes directory, map and header (without forcing them to the disk,
// as the plain write does not either).
double WriteThroughStream(const WCHAR* name, const std::vector<uint8_t>& piece)
{
    const auto start = Clock::now();
    IStorage* root = nullptr;
    IStream* stream = nullptr;
    if (FAILED(KelStgCreateDocfile(name, kCreateMode, 0, &root)) ||
        FAILED(root->CreateStream(u"Blocks_0", kCreateMode, 0, 0, &stream)))
        return 0;
    for (size_t done = 0; done < kTotal; done += kPiece)
        stream->Write(piece.data(), kPiece, nullptr);
    stream->Release();
    root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
    const double seconds = Seconds(start, Clock::now());
    root->Release();
    return seconds;
}

void BM_KelStreamWriteAgainstPlainWrite(benchmark::State& state)
{
    std::vector<uint8_t> piece(kPiece);
    for (size_t i = 0; i < kPiece; ++i)
        piece[i] = static_cast<uint8_t>(i * 31 + 7);
    WCHAR folder[MAX_PATH] = {};
    WCHAR plainName[MAX_PATH] = {};
    WCHAR kelName[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, u"Pln", 0, plainName);
    GetTempFileNameW(folder, u"Kel", 0, kelName);

    double plain = 0;
    double kel = 0;
    bool plainFirst = true;
    for (auto _ : state) {
        // Alternate the order, so that neither always meets the other's dirty pages.
        double plainRun = 0;
        double kelRun = 0;
        if (plainFirst) {
            plainRun = WritePlain(plainName, piece);
            kelRun = WriteThroughStream(kelName, piece);
        } else {
            kelRun = WriteThroughStream(kelName, piece);
            plainRun = WritePlain(plainName, piece);
        }
        plainFirst = !plainFirst;
        if (kelRun == 0) {
            state.SkipWithError("cannot create the compound file");
            break;
        }
        plain += plainRun;
        kel += kelRun;
        state.SetIterationTime(kelRun);
    }
    DeleteFileW(plainName);
    DeleteFileW(kelName);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    state.counters["speed_vs_plain_write"] = kel > 0 ? plain / kel : 0;
}
BENCHMARK(BM_KelStreamWriteAgainstPlainWrite)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace
