// Saving and loading a macro library of 200 macros of 2,000 steps each, in a storage in
// memory. The reference, measured in the same run, writes the same macros' records straight
// into the same kind of storage streams, one stream per macro, and reads them back, with no
// library between: each record made in memory and written in one write, each stream read
// whole and its record read from memory. "save_ratio" (goal at most 1.5) and "load_ratio"
// (goal at most 3) are the library's times over those. For context: "save_vs_records" and
// "load_vs_records" set the library against the persisted-object streams on the storage
// streams (which hand every small write and read to the stream), and "save_vs_copy" and
// "load_vs_copy" against copying the finished bytes alone, with no record made or read.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/macros/library/MacroLibrary.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "base/bootlog/ComDebugClass.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StorageStreams.h"
#include "base/persist/StreamBuffers.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMacros = 200;
constexpr int kSteps = 2000;

// The program's framework hears of every object made and destroyed; with no observer, as in
// the program, it does nothing. Without a subject each message would look the framework up.
class SilentSubject final : public SingleThreadComObject<ISubject> {
public:
    HRESULT NotifyObservers(TQuonId, void*) override { return S_OK; }
    HRESULT AttachObserver(IObserver*) override { return S_OK; }
    HRESULT DetachObserver(IObserver*) override { return S_OK; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return S_OK; }
};

Kel::COMPtr<IStorage> MemoryStorage()
{
    Kel::COMPtr<ILockBytes> bytes;
    Kel::COMPtr<IStorage> storage;
    CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ClearForOutput());
    StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                 storage.ClearForOutput());
    return storage;
}

Kel::COMPtr<Kymar::MacroLibrary> BigLibrary()
{
    Kel::COMPtr<Kymar::MacroLibrary> library;
    library.Attach(Kymar::MacroLibrary::Create());
    for (int m = 0; m < kMacros; ++m) {
        Kymar::Macro macro = Kymar::Macro::New();
        macro.SetPlacement(Kel::String(u"Macro"), Kel::String(std::to_string(m).c_str()), Kel::String(u"Macro"));
        macro.SetCommandId(0x80770000u | uint32_t(m + 1));
        Kel::COMPtr<IMessageContainer> steps = macro.Container();
        for (int s = 0; s < kSteps; ++s) {
            Kel::COMPtr<IMessage> step;
            Quon::StandardMsgFactoryObject()->CreateUint32Message(0x800C0070, 0, 0, 0, nullptr, ULONG(s),
                                                                  step.ClearForOutput());
            steps->AddMessage(step.get());
        }
        library->Add(macro);
    }
    return library;
}

void BM_MacroLibrarySaveAndLoad(benchmark::State& state)
{
    macros_test::UseTestFramework();
    static SilentSubject subject;
    COMDebugClass::SetDebugSubject(&subject);
    Kel::COMPtr<Kymar::MacroLibrary> library = BigLibrary();
    // The bytes of each macro's stream, as the library writes them.
    std::vector<std::vector<char>> streams;
    for (int m = 0; m < kMacros; ++m) {
        Kel::MemoryOutBuf buffer(1 << 16);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false);
            library->At(m).Write(&out);
        }
        streams.emplace_back(buffer.Data(), buffer.Data() + buffer.Size());
    }
    std::vector<Kel::String> names;
    for (int m = 0; m < kMacros; ++m)
        names.push_back(Kymar::MacroStreamName(uint32_t(m)));
    double saved = 0, written = 0, loaded = 0, read = 0, recordsWritten = 0, recordsRead = 0, copied = 0,
           copiedBack = 0;
    std::vector<unsigned char> back;
    Kel::MemoryOutBuf buffer(1 << 16);
    for (auto _ : state) {
        Kel::COMPtr<IStorage> viaLibrary = MemoryStorage();
        Kel::COMPtr<IStorage> direct = MemoryStorage();
        const auto t0 = Clock::now();
        library->Save(viaLibrary.get());
        const auto t1 = Clock::now();
        for (int m = 0; m < kMacros; ++m) {
            buffer.Clear();
            {
                Kel::BinOutStreamImpl out(&buffer, false, false);
                library->At(m).Write(&out);
                out.Flush();
            }
            Kel::COMPtr<IStream> stream;
            direct->CreateStream(names[size_t(m)].c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                 stream.ClearForOutput());
            ULONG count = 0;
            stream->Write(buffer.Data(), ULONG(buffer.Size()), &count);
        }
        const auto t2 = Clock::now();
        Kel::COMPtr<Kymar::MacroLibrary> reading;
        reading.Attach(Kymar::MacroLibrary::Create());
        reading->LoadFromStorage(viaLibrary.get());
        const auto t3 = Clock::now();
        int readBack = 0;
        for (int m = 0; m < kMacros; ++m) {
            Kel::COMPtr<IStream> stream;
            direct->OpenStream(names[size_t(m)].c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               stream.ClearForOutput());
            STATSTG stat;
            stream->Stat(&stat, STATFLAG_NONAME);
            back.resize(size_t(stat.cbSize.QuadPart));
            ULONG count = 0;
            stream->Read(back.data(), ULONG(back.size()), &count);
            Kel::ByteInBuf bytes(back.data(), back.size());
            Kel::BinInStreamImpl in(&bytes, false);
            Kymar::Macro macro;
            if (SUCCEEDED(macro.Read(&in)) && macro)
                ++readBack;
        }
        const auto t4 = Clock::now();
        Kel::COMPtr<IStorage> records = MemoryStorage();
        for (int m = 0; m < kMacros; ++m) {
            Kel::StorageBinOutStream out(records.get(), names[size_t(m)].c_str(),
                                         Kel::OpenMode::out | Kel::OpenMode::trunc);
            library->At(m).Write(&out);
            out.Flush();
        }
        const auto t5 = Clock::now();
        for (int m = 0; m < kMacros; ++m) {
            Kel::StorageBinInStream in(records.get(), names[size_t(m)].c_str());
            Kymar::Macro macro;
            macro.Read(&in);
            benchmark::DoNotOptimize(macro.Get());
        }
        const auto t6 = Clock::now();
        Kel::COMPtr<IStorage> copies = MemoryStorage();
        for (int m = 0; m < kMacros; ++m) {
            Kel::COMPtr<IStream> stream;
            copies->CreateStream(names[size_t(m)].c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                 stream.ClearForOutput());
            ULONG count = 0;
            stream->Write(streams[size_t(m)].data(), ULONG(streams[size_t(m)].size()), &count);
        }
        const auto t7 = Clock::now();
        for (int m = 0; m < kMacros; ++m) {
            Kel::COMPtr<IStream> stream;
            copies->OpenStream(names[size_t(m)].c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               stream.ClearForOutput());
            back.resize(streams[size_t(m)].size());
            ULONG count = 0;
            stream->Read(back.data(), ULONG(back.size()), &count);
            benchmark::DoNotOptimize(back.data());
        }
        const auto t8 = Clock::now();
        if (reading->Count() != kMacros || readBack != kMacros)
            state.SkipWithError("the saved macros did not load");
        saved += std::chrono::duration<double>(t1 - t0).count();
        written += std::chrono::duration<double>(t2 - t1).count();
        loaded += std::chrono::duration<double>(t3 - t2).count();
        read += std::chrono::duration<double>(t4 - t3).count();
        recordsWritten += std::chrono::duration<double>(t5 - t4).count();
        recordsRead += std::chrono::duration<double>(t6 - t5).count();
        copied += std::chrono::duration<double>(t7 - t6).count();
        copiedBack += std::chrono::duration<double>(t8 - t7).count();
    }
    auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0; };
    state.counters["save_ratio"] = ratio(saved, written);
    state.counters["load_ratio"] = ratio(loaded, read);
    state.counters["save_vs_records"] = ratio(saved, recordsWritten);
    state.counters["load_vs_records"] = ratio(loaded, recordsRead);
    state.counters["save_vs_copy"] = ratio(saved, copied);
    state.counters["load_vs_copy"] = ratio(loaded, copiedBack);
}
BENCHMARK(BM_MacroLibrarySaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

