/*
 * Keeps the ordered macros of a document and moves them between memory and a storage that holds
 * one stream for each. Add and RemoveAt walk the play steps of the macro that comes or goes and
 * shift the call counts of the macros named there; ImportMacros works through both.
 * LoadFromStorage reads every stream into memory first, so that one that does not parse can be set
 * aside byte for byte in the temporary storage m_retained, which Save writes out before the
 * macros. ReadMacros reads the single-stream layout instead and treats the first bad record as the
 * end.
 */
#include "app/macros/library/MacroLibrary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "platform/com/Enumerator.h"
#include "platform/com/TaskMemory.h"

namespace Kymar {
namespace {

using MacroEnumerator = Enumerator<IEnumMacro, Kel::COMPtr<IMacro>, InterfaceCopy<IMacro>>;

// Structured storage opens a stream for exclusive use only, so a stream has to be released before
// it can be opened again.
constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateExclusive = STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE;
constexpr size_t kCopyChunk = 64 * 1024;
constexpr size_t kFirstBufferSize = 64 * 1024;
// A stream is read whole; one larger than this is not a macro.
constexpr uint64_t kMaxStreamSize = uint64_t(1) << 30;

// The name of the macro a play step plays; false for any other step.
bool PlayedName(IMessage* message, Kel::String& name)
{
    // Three tests in turn: the message id, the presence of data, and the kind of the first value.
    // A step that fails one of them leaves the name as it was.
    TQuonId id = 0;
    if (!message || FAILED(message->GetId(&id)) || id != kPlayMacroMessageId)
        return false;
    void* data = nullptr;
    if (FAILED(message->GetMsgData(&data)) || !data)
        return false;
    const auto* record = static_cast<const unsigned char*>(data);
    uint32_t descriptor = 0;
    // The text pointer follows the four-byte descriptor without padding, so it can lie at an
    // unaligned address; memcpy reads both fields without depending on alignment.
    std::memcpy(&descriptor, record, sizeof descriptor);
    // Only the low four bits tell the kind: a descriptor of 0x17 passes, one of 0x18 does not.
    if ((descriptor & 0xF) != 7)
        return false;
    IAutoKelString* text = nullptr;
    std::memcpy(&text, record + sizeof descriptor, sizeof text);
    // A null text still makes this a play step, one with an empty name.
    name = text ? Kel::String(text) : Kel::String();
    return true;
}

// The stream elements of a storage, in stream-number order for the stored macros.
std::vector<std::u16string> StreamNames(IStorage* storage)
{
    // Without a storage, or when it cannot be enumerated, the list is empty; callers cannot tell
    // that from a storage without streams.
    std::vector<std::u16string> names;
    Kel::COMPtr<IEnumSTATSTG> elements;
    if (!storage || FAILED(storage->EnumElements(0, nullptr, 0, elements.ClearForOutput())) || !elements)
        return names;
    STATSTG stat;
    ULONG fetched = 0;
    while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        if (stat.pwcsName) {
            if (stat.type == STGTY_STREAM)
                names.emplace_back(reinterpret_cast<const char16_t*>(stat.pwcsName));
            // The enumerator hands over each name in task memory, for the elements that are not
            // streams too, so this stands outside the type test.
            CoTaskMemFree(stat.pwcsName);
        }
    }
    // "Macro10" after "Macro9".
    std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        // Shorter names go first and equal lengths compare as text. For numbers without leading
        // zeros after the same word, that is the order of the numbers.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// The bytes of a stream, read in one go.
bool ReadWholeStream(IStorage* storage, const OLECHAR* name, std::vector<unsigned char>& bytes)
{
    Kel::COMPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, kReadExclusive, 0, stream.ClearForOutput())) || !stream)
        return false;
    STATSTG stat;
    // STATFLAG_NONAME spares a name that would have to be freed. The size is checked before the
    // resize, so a damaged size cannot ask for a huge buffer, and the cast to ULONG below loses
    // nothing.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxStreamSize)
        return false;
    bytes.resize(size_t(stat.cbSize.QuadPart));
    ULONG read = 0;
    // An empty stream counts as read; a read that gives fewer bytes than the size fails.
    return bytes.empty() || (SUCCEEDED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) && read == bytes.size());
}

} // namespace

Kel::String MacroStreamName(uint32_t k)
{
    Kel::String name(u"Macro");
    name += Kel::String(std::to_string(k).c_str());
    return name;
}

bool CopyStorageStream(IStorage* from, const OLECHAR* name, IStorage* to, const OLECHAR* newName)
{
    // The source is opened and measured before the target is created, so a missing source leaves
    // the target storage untouched. A failure later on can leave a partly written target stream
    // behind.
    Kel::COMPtr<IStream> source, target;
    if (!from || !to || FAILED(from->OpenStream(name, nullptr, kReadExclusive, 0, source.ClearForOutput())) ||
        !source)
        return false;
    STATSTG stat;
    if (FAILED(source->Stat(&stat, STATFLAG_NONAME)))
        return false;
    if (FAILED(to->CreateStream(newName, kCreateExclusive, 0, 0, target.ClearForOutput())) || !target)
        return false;
    uint64_t left = stat.cbSize.QuadPart;
    // The buffer is no larger than the stream. With 150000 bytes the loop moves 65536, 65536 and
    // 18928; with none the buffer is empty and the loop is skipped, leaving an empty target
    // stream.
    std::vector<unsigned char> buffer(std::min<uint64_t>(left, kCopyChunk));
    while (left > 0) {
        const ULONG chunk = ULONG(std::min<uint64_t>(left, buffer.size()));
        ULONG read = 0, written = 0;
        if (FAILED(source->Read(buffer.data(), chunk, &read)) || read != chunk)
            return false;
        if (FAILED(target->Write(buffer.data(), chunk, &written)) || written != chunk)
            return false;
        left -= chunk;
    }
    return true;
}

MacroLibrary* MacroLibrary::Create() { return new MacroLibrary; }

MacroLibrary* MacroLibrary::Copy() const
{
    auto* copy = new MacroLibrary;
    copy->m_macros = m_macros;
    copy->m_retained = m_retained;
    return copy;
}

HRESULT MacroLibrary::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IMacroLibrary::iid) {
        *object = static_cast<IMacroLibrary*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MacroLibrary::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT MacroLibrary::EnumMacros(IEnumMacro** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    // Each item holds its own reference to its macro, so the enumerator stays usable when entries
    // are removed from the library later.
    std::vector<Kel::COMPtr<IMacro>> items;
    items.reserve(size_t(Count()));
    for (const Macro& entry : m_macros)
        items.emplace_back(entry.Get());
    *enumerator = MacroEnumerator::Create(std::move(items));
    return *enumerator ? S_OK : E_OUTOFMEMORY;
}

const Macro* MacroLibrary::FindByName(const Kel::String& name) const
{
    // The result points into m_macros, so it should not be kept across a call that adds, removes
    // or replaces entries.
    const int32_t index = IndexOfName(name);
    return index < 0 ? nullptr : &m_macros[index];
}

int32_t MacroLibrary::IndexOfName(const Kel::String& name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (m_macros[i].GetName() == name)
            return i;
    return -1;
}

const Macro* MacroLibrary::FindByCommandId(TQuonId id) const
{
    // Zero is compared like any other id: asking for it gives the first macro that has no command
    // id.
    for (const Macro& entry : m_macros)
        if (entry.GetCommandId() == id)
            return &entry;
    return nullptr;
}

void MacroLibrary::UpdateCallCounts(const Macro& entry, int32_t delta)
{
    // Counts go by step, not by macro: an entry that plays another twice moves its count by two
    // deltas. A name shared by several entries counts for the first one, and a name that no entry
    // has is passed over.
    Kel::COMPtr<IMessageContainer> container = entry.Container();
    Kel::COMPtr<IEnumMessages> steps;
    if (!container || FAILED(container->EnumMessages(steps.ClearForOutput())) || !steps)
        return;
    IMessage* step = nullptr;
    ULONG fetched = 0;
    while (steps->Next(1, &step, &fetched) == S_OK && fetched == 1 && step) {
        Kel::String name;
        if (PlayedName(step, name)) {
            const int32_t index = IndexOfName(name);
            if (index >= 0)
                m_macros.At(index).AddCalls(delta);
        }
        // Next gives each step with a reference of its own, which has to be given back on every
        // round.
        step->Release();
        step = nullptr;
    }
}

void MacroLibrary::Add(const Macro& entry)
{
    // The steps are counted before the entry is appended, so a macro that plays its own name does
    // not count itself.
    UpdateCallCounts(entry, +1);
    m_macros.Add(entry);
}

// An unknown name gives index -1, which RemoveAt turns down.
bool MacroLibrary::Remove(const Kel::String& name) { return RemoveAt(IndexOfName(name)); }

bool MacroLibrary::RemoveAt(int32_t index)
{
    if (index < 0 || index >= Count())
        return false;
    // A copy, not a reference: UpdateCallCounts writes to m_macros, which may give the array new
    // storage while the entry's steps are still being walked.
    const Macro removed = m_macros[index];
    UpdateCallCounts(removed, -1);
    return m_macros.RemoveAt(index);
}

void MacroLibrary::Clear()
{
    m_macros.RemoveAll();
    m_retained = nullptr;
}

int32_t MacroLibrary::ImportMacros(const MacroLibrary& other, HWND__* parent, bool yesToAll, const ReplaceQuery& query)
{
    // Zero is none of the answers. Only kYesToAll lasts from one conflict to the next; after any
    // other answer the next conflict asks again.
    int answer = yesToAll ? ReplaceAnswer::kYesToAll : 0;
    int32_t added = 0;
    // A snapshot: the other library may be this one's copy.
    const AssignableArray<Macro> incoming = other.m_macros;
    for (const Macro& entry : incoming) {
        const Kel::String name = entry.GetName();
        const int32_t index = IndexOfName(name);
        if (index >= 0) {
            const TQuonId id = entry.GetCommandId();
            // The same name with the same command id is taken as the same macro and skipped, even
            // under yesToAll. Id 0 proves nothing, so two macros without ids are a conflict.
            if (id != 0 && id == m_macros[index].GetCommandId())
                continue;
            // Without a query function a conflict counts as cancelled.
            if (answer != ReplaceAnswer::kYesToAll)
                answer = query ? query(parent, m_macros[index].Get(), entry.Get()) : ReplaceAnswer::kCancel;
            if (answer == ReplaceAnswer::kNo)
                continue;
            // Cancel, or an unknown answer, ends the import here; macros added before it stay and
            // are counted in the result.
            if (answer != ReplaceAnswer::kYes && answer != ReplaceAnswer::kYesToAll)
                break;
            // The old entry goes with its own play steps taken off the counts. The replacement is
            // appended, so it moves to the end of the order.
            Remove(name);
        }
        // Built from the recorded macro alone, so the call count it had in the other library does
        // not come along.
        Macro copy(entry.Get());
        Add(copy);
        ++added;
    }
    return added;
}

bool MacroLibrary::Save(IStorage* storage)
{
    if (!storage)
        return false;
    // One number runs through both loops, so the names have no gaps: two retained streams and
    // three macros become Macro0 to Macro4.
    uint32_t k = 0;
    if (m_retained) {
        for (const std::u16string& name : StreamNames(m_retained.get())) {
            if (!CopyStorageStream(m_retained.get(), name.c_str(), storage, MacroStreamName(k).c_str()))
                return false;
            ++k;
        }
    }
    // Each macro is written in memory and goes to its stream in one write: the storage's
    // streams take small writes one by one.
    Kel::MemoryOutBuf buffer(kFirstBufferSize);
    for (const Macro& entry : m_macros) {
        buffer.Clear();
        {
            Kel::BinOutStreamImpl out(&buffer, false, false);
            if (FAILED(entry.Write(&out)))
                return false;
            // Bytes may still wait in the writer, so its state is asked for only after the flush,
            // and the buffer is used only after the writer is gone.
            out.Flush();
            if (FAILED(out.StreamState()))
                return false;
        }
        Kel::COMPtr<IStream> stream;
        if (FAILED(storage->CreateStream(MacroStreamName(k).c_str(), kCreateExclusive, 0, 0, stream.ClearForOutput())) ||
            !stream)
            return false;
        ULONG written = 0;
        const ULONG size = ULONG(buffer.Size());
        if (size > 0 && (FAILED(stream->Write(buffer.Data(), size, &written)) || written != size))
            return false;
        ++k;
    }
    return true;
}

bool MacroLibrary::RetainStream(IStorage* source, const OLECHAR* name)
{
    // The temporary storage is made when the first stream needs it, and its file is deleted on the
    // last release. Each stream keeps its name there, so StreamNames returns them in their old
    // order: unreadable Macro0 and Macro2 are saved as Macro0 and Macro1.
    if (!m_retained &&
        FAILED(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                                m_retained.ClearForOutput())))
        return false;
    return CopyStorageStream(source, name, m_retained.get(), name);
}

bool MacroLibrary::LoadFromStorage(IStorage* storage)
{
    if (!storage)
        return false;
    // Entries are appended to those already present; nothing is cleared first.
    for (const std::u16string& name : StreamNames(storage)) {
        Macro entry;
        std::vector<unsigned char> bytes;
        // Bytes that cannot be fetched fail the whole load, whereas bytes that arrive but do not
        // parse only set their stream aside.
        if (!ReadWholeStream(storage, name.c_str(), bytes))
            return false;
        bool failedRead = false;
        {
            Kel::ByteInBuf buffer(bytes.data(), bytes.size());
            Kel::BinInStreamImpl in(&buffer, false);
            failedRead = FAILED(entry.Read(&in)) || !entry;
        }
        if (failedRead) {
            // ReadWholeStream has released the stream by now, so it can be opened again for the
            // copy.
            RetainStream(storage, name.c_str());
            continue;
        }
        const int32_t index = IndexOfName(entry.GetName());
        const TQuonId id = entry.GetCommandId();
        // A repeat of a stored macro is dropped; the same name with another id, or with id 0,
        // stays as an entry of its own.
        if (index >= 0 && id != 0 && id == m_macros[index].GetCommandId())
            continue;
        m_macros.Add(entry);
    }
    return true;
}

bool MacroLibrary::ReadMacros(IBinInStream* stream)
{
    // The old entries go even when the read then fails, and the records read before a bad one
    // remain. Retained streams are not touched.
    m_macros.RemoveAll();
    if (!stream)
        return false;
    ULONG count = 0;
    if (FAILED(stream->ReadWord32(&count)))
        return false;
    // Every record takes at least one byte: a count past the bytes left is damage.
    if (count > Kel::BytesLeft(stream)) {
        Kel::MarkStreamFailed(stream, Kel::BinStream::kNoBuffer);
        return false;
    }
    for (ULONG i = 0; i < count; ++i) {
        Macro entry;
        if (FAILED(entry.Read(stream)) || !entry) {
            Kel::MarkStreamFailed(stream, Kel::BinStream::kNoBuffer);
            return false;
        }
        m_macros.Add(entry);
    }
    return true;
}

uint32_t MacroLibrary::RetainedCount() const
{
    return m_retained ? uint32_t(StreamNames(m_retained.get()).size()) : 0;
}

} // namespace Kymar
