// Reads bytes as a document's macros, both ways a file holds them: as the older one-stream
// layout (a count and the macro records), and split into the streams of an in-memory macro
// storage. The storage's library is saved and loaded again. An odd first byte patches a sound
// stored library with the pairs (offset, value) that follow, so that the reader gets far.
// Checked: a failed older read fails its stream; the unreadable streams come back first and
// unchanged; saving and loading again gives the same macros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/macros/library/MacroLibrary.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "base/bootlog/ComDebugClass.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "platform/com/TaskMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kMaxStreams = 6;

// The program's framework hears of every object made; without a subject each message made
// would look the framework up again.
class SilentSubject final : public SingleThreadComObject<ISubject> {
public:
    HRESULT NotifyObservers(TQuonId, void*) override { return S_OK; }
    HRESULT AttachObserver(IObserver*) override { return S_OK; }
    HRESULT DetachObserver(IObserver*) override { return S_OK; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return S_OK; }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

Kymar::Macro SoundMacro(const char16_t* item, int steps)
{
    Kymar::Macro macro = Kymar::Macro::New();
    macro.SetPlacement(Kel::String(u"Macro"), Kel::String(item), Kel::String(u"Macro"));
    for (int i = 0; i < steps; ++i) {
        Kel::COMPtr<IMessage> step;
        Quon::StandardMsgFactoryObject()->CreateUint32Message(0x800C0070, 0, 0, 0, nullptr, ULONG(i),
                                                              step.ClearForOutput());
        macro.Container()->AddMessage(step.get());
    }
    return macro;
}

// The older layout of three macros.
Bytes SoundLibrary()
{
    Kel::MemoryOutBuf buffer(512);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false);
        out.WriteWord32(3);
        SoundMacro(u"A", 1).Write(&out);
        SoundMacro(u"B", 2).Write(&out);
        SoundMacro(u"C", 0).Write(&out);
    }
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
    return Bytes(p, p + buffer.Size());
}

Kel::COMPtr<IStorage> MemoryStorage()
{
    Kel::COMPtr<ILockBytes> bytes;
    Kel::COMPtr<IStorage> storage;
    CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ClearForOutput());
    if (bytes)
        StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     storage.ClearForOutput());
    return storage;
}

void WriteStream(IStorage* storage, const Kel::String& name, const Bytes& bytes)
{
    Kel::COMPtr<IStream> stream;
    storage->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                          stream.ClearForOutput());
    ULONG written = 0;
    if (stream && !bytes.empty())
        stream->Write(bytes.data(), ULONG(bytes.size()), &written);
}

Bytes ReadStream(IStorage* storage, const Kel::String& name)
{
    Kel::COMPtr<IStream> stream;
    storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput());
    Check(stream != nullptr);
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    Bytes bytes(size_t(stat.cbSize.QuadPart));
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), ULONG(bytes.size()), &read);
    return bytes;
}

bool Readable(const Bytes& bytes)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    Kymar::Macro macro;
    return SUCCEEDED(macro.Read(&in)) && macro;
}

Kel::COMPtr<Kymar::MacroLibrary> NewLibrary()
{
    Kel::COMPtr<Kymar::MacroLibrary> library;
    library.Attach(Kymar::MacroLibrary::Create());
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    macros_test::UseTestFramework();
    static SilentSubject subject;
    COMDebugClass::SetDebugSubject(&subject);
    static const Bytes sound = SoundLibrary();
    Bytes bytes(data, data + size);
    if (size > 0 && (data[0] & 1)) {
        bytes = sound;
        for (size_t at = 1; at + 1 < size; at += 2)
            bytes[data[at] % bytes.size()] = data[at + 1];
    }

    // The older layout.
    {
        Kel::COMPtr<Kymar::MacroLibrary> library = NewLibrary();
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        if (!library->ReadMacros(&in))
            Check(FAILED(in.StreamState()));
    }

    // The storage: the bytes cut into streams, the last one a sound macro's record.
    const size_t streams = 1 + (size > 1 ? data[1] % kMaxStreams : 0);
    std::vector<Bytes> parts;
    const size_t piece = bytes.size() / streams;
    for (size_t k = 0; k < streams; ++k) {
        const size_t from = k * piece;
        const size_t to = k + 1 == streams ? bytes.size() : from + piece;
        parts.emplace_back(bytes.begin() + long(from), bytes.begin() + long(to));
    }
    {
        Kel::MemoryOutBuf buffer(256);
        {
            Kel::BinOutStreamImpl out(&buffer, false, false);
            SoundMacro(u"Sound", 2).Write(&out);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
        parts.emplace_back(p, p + buffer.Size());
    }
    Kel::COMPtr<IStorage> file = MemoryStorage();
    if (!file)
        return 0;
    std::vector<Bytes> unreadable;
    for (size_t k = 0; k < parts.size(); ++k) {
        WriteStream(file.get(), Kymar::MacroStreamName(uint32_t(k)), parts[k]);
        if (!Readable(parts[k]))
            unreadable.push_back(parts[k]);
    }
    Kel::COMPtr<Kymar::MacroLibrary> loaded = NewLibrary();
    Check(loaded->LoadFromStorage(file.get()));
    Check(loaded->RetainedCount() == unreadable.size());
    Check(loaded->Count() >= 1);

    Kel::COMPtr<IStorage> saved = MemoryStorage();
    Check(saved && loaded->Save(saved.get()));
    for (size_t k = 0; k < unreadable.size(); ++k)
        Check(ReadStream(saved.get(), Kymar::MacroStreamName(uint32_t(k))) == unreadable[k]);

    Kel::COMPtr<Kymar::MacroLibrary> again = NewLibrary();
    Check(again->LoadFromStorage(saved.get()));
    Check(again->Count() == loaded->Count());
    Check(again->RetainedCount() == unreadable.size());
    for (int32_t i = 0; i < again->Count(); ++i)
        Check(again->At(i).GetName() == loaded->At(i).GetName());
    return 0;
}
