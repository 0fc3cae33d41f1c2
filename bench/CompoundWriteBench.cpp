// Writing through the own compound file costs little more than writing the file itself:
// 256 MiB in 64 KiB pieces through a KelStream on FileLockBytes, against a plain write(2)
// of the same bytes into the same folder (the kernel layer's WriteFile, one write(2) per
// call) in the same run. The counter "speed_vs_plain_write" is the stream's rate over the
// plain rate (1.0: as fast).
//
// Each run starts from a file that does not exist, and what it wrote is forced to the disk
// after its time is taken, so that no run pays for the writeback of the one before. The
// two kinds take turns in going first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/KelStg.h"
#include "base/containers/SmartPtr.h"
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
    DeleteFileW(name);
    const auto start = Clock::now();
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    for (size_t done = 0; done < kTotal; done += kPiece)
        WriteFile(file, piece.data(), kPiece, nullptr, nullptr);
    const double seconds = Seconds(start, Clock::now());
    FlushFileBuffers(file);
    CloseHandle(file);
    return seconds;
}

// Up to the commit that writes directory, map and header (without forcing them to the disk,
// as the plain write does not either).
double WriteThroughStream(const WCHAR* name, const std::vector<uint8_t>& piece)
{
    DeleteFileW(name);
    const auto start = Clock::now();
    Kel::COMPtr<IStorage> root;
    Kel::COMPtr<IStream> stream;
    if (FAILED(KelStgCreateDocfile(name, kCreateMode, 0, root.ClearForOutput())) ||
        FAILED(root->CreateStream(u"Blocks_0", kCreateMode, 0, 0, stream.ClearForOutput())))
        return 0;
    for (size_t done = 0; done < kTotal; done += kPiece)
        stream->Write(piece.data(), kPiece, nullptr);
    stream.Reset();
    root->Commit(STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE);
    const double seconds = Seconds(start, Clock::now());
    Kel::COMPtr<IKelStorage> kel;
    Kel::COMPtr<ILockBytes> lockBytes;
    if (SUCCEEDED(root->QueryInterface(kel.ClearForOutput())) && kel->GetLockBytes(lockBytes.ClearForOutput()) == S_OK)
        lockBytes->Flush();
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
        if (kelRun == 0 || plainRun == 0) {
            state.SkipWithError("cannot create the files");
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
BENCHMARK(BM_KelStreamWriteAgainstPlainWrite)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace
