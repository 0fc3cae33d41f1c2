/*
 * Reads byte ranges on demand from a named stream in a storage file or from a plain file. A
 * stream's identity is its path, stream name and format class; Intern uses the registry to swap a
 * new object for an equal one already there. Read, ReadUpTo and MoveTo open the source when
 * needed, through the variant's Open, which ends in FinishOpen. They share a sticky ok flag and a
 * remembered position that spares needless seeks. Code that changes the identity first takes the
 * stream out of the registry, then adds it again and reopens it if it was open.
 */
#include "app/documents/compound/BlkIStream.h"

#include "app/documents/compound/BlockStreamRegistry.h"
#include "app/documents/compound/FileAsStream.h"
#include "app/documents/compound/KelStg.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/files/DocumentStorage.h"
#include "base/files/FileOps.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/LittleEndian.h"
#include "platform/crt/WideChar.h"
#include "platform/kernel/File.h"

namespace Kel {

namespace {

constexpr uint32_t kBlockStreamHeaderBase = 0xAA005555u;
// Leaves out bits 16 to 23, which hold the format version, so a header matches whatever its
// version is.
constexpr uint32_t kBlockStreamHeaderMask = 0xFF00FFFFu;
constexpr uint32_t kBlockStreamHeaderBytes = 4;
// Format classes from here on belong to storage providers.
constexpr TQuonId kFirstProviderClass = 0x10000;
constexpr DWORD kProviderMemoryMapped = 0x80000000u;

// Stream names are folded so that "Blocks" and "blocks" intern as one stream, unlike paths, which
// keep their case.
String LowerCase(const String& text)
{
    std::u16string lower(text.View());
    for (char16_t& c : lower)
        c = crt::towlower(c);
    return String(std::u16string_view(lower));
}

// Strips every trailing CR and LF, so "denied\r\n" becomes "denied"; line breaks inside the text
// stay.
std::u16string WithoutLineEnd(std::u16string_view text)
{
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.remove_suffix(1);
    return std::u16string(text);
}

} // namespace

String BlkIStream::NormalizePath(const String& path)
{
    String full = path;
    GetFullPath(full);
    return full;
}

BlkIStream* BlkIStream::Empty()
{
    return BlockStreamRegistry::Instance().Empty();
}

bool BlkIStream::IsFileInUse(const String& path)
{
    if (path.IsEmpty())
        return false;
    return BlockStreamRegistry::Instance().ReadsFile(NormalizePath(path));
}

// An empty path is kept empty rather than made full, because Open and ReleaseLast test for
// emptiness to tell that there is no file.
BlkIStream::BlkIStream(const String& path, const String& streamName, TQuonId formatClass)
    : m_path(path.IsEmpty() ? String() : NormalizePath(path)), m_streamName(LowerCase(streamName)),
      m_formatClass(formatClass)
{
}

BlkIStream::~BlkIStream() = default;

// The object must come from new, and the caller must go on with the returned pointer only, since
// this one may be gone.
BlkIStream* BlkIStream::Intern()
{
    BlockStreamRegistry& registry = BlockStreamRegistry::Instance();
    BlkIStream* found = registry.Find(m_path, m_streamName, m_formatClass);
    if (found && found != this) {
        found->AddRef();
        // A plain delete, not ReleaseLast: a temporary file must survive here, as the stream found
        // has the same path.
        delete this;
        return found;
    }
    if (!m_registered)
        registry.Add(this);
    AddRef();
    return this;
}

void BlkIStream::ReleaseLast()
{
    // Closing comes before the deletion: a file handle opened without delete sharing would make
    // DeleteFileW fail.
    Close();
    if (m_temporary && !m_path.IsEmpty())
        DeleteFileW(m_path.c_str());
    BlockStreamRegistry::Instance().Remove(this);
    delete this;
}

void BlkIStream::Close()
{
    m_stream.Reset();
    m_open = false;
}

const void* BlkIStream::GetDirectPointer(uint64_t, uint32_t)
{
    return nullptr;
}

IStorage* BlkIStream::GetStorage()
{
    return nullptr;
}

bool BlkIStream::AttachStorage(IStorage*)
{
    return false;
}

bool BlkIStream::IsSameFile(const String& path) const
{
    return NormalizePath(path) == m_path;
}

// Expects m_stream to be set. The remembered position is stale after a Close, so it is set afresh
// here, and the ok flag is raised again. A missing or short header does not fail the open.
bool BlkIStream::FinishOpen(DWORD mode)
{
    LARGE_INTEGER start{};
    if (FAILED(m_stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
        Close();
        return false;
    }
    m_mode = mode;
    m_open = true;
    m_position = 0;
    m_positionKnown = true;
    m_ok = true;
    uint8_t bytes[kBlockStreamHeaderBytes] = {};
    ULONG got = 0;
    const bool headerRead = SUCCEEDED(m_stream->Read(bytes, kBlockStreamHeaderBytes, &got));
    // The header is not rewound: after a whole read the position is 4, so a caller that wants byte
    // 0 must call MoveTo(0) first.
    KeepPosition(got, headerRead && got == kBlockStreamHeaderBytes);
    const uint32_t word = le::LoadU32(bytes);
    // Bytes 55 55 03 AA load as 0xAA035555; masked they give 0xAA005555, which matches, and bits
    // 16 to 23 give version 3. Any other word, or fewer than four bytes, counts as version 1.
    m_formatVersion = got == kBlockStreamHeaderBytes && (word & kBlockStreamHeaderMask) == kBlockStreamHeaderBase ? (word >> 16) & 0xFF : 1;
    return true;
}

// A short read fails and clears the ok flag, so later reads and moves do nothing until SetOk or a
// new open. Bytes that did arrive stay in the buffer and are counted into the position.
bool BlkIStream::Read(void* buffer, uint32_t count)
{
    if (!m_ok)
        return false;
    if (!OpenWithMode()) {
        m_ok = false;
        return false;
    }
    ULONG got = 0;
    m_ok = SUCCEEDED(m_stream->Read(buffer, count, &got)) && got == count;
    KeepPosition(got, m_ok);
    return m_ok;
}

uint32_t BlkIStream::ReadUpTo(void* buffer, uint32_t count)
{
    if (!m_ok)
        return 0;
    if (!OpenWithMode()) {
        m_ok = false;
        return 0;
    }
    ULONG got = 0;
    if (FAILED(m_stream->Read(buffer, count, &got)))
        m_ok = false;
    KeepPosition(got, m_ok && got == count);
    // On failure the answer is 0 even if some bytes arrived; KeepPosition has counted them, but
    // marked the position unknown.
    return m_ok ? got : 0;
}

bool BlkIStream::MoveTo(uint64_t position)
{
    if (!m_ok)
        return false;
    if (!OpenWithMode()) {
        m_ok = false;
        return false;
    }
    if (m_positionKnown && position == m_position)
        return true;
    // A refused position leaves the source unmoved, so the remembered position stays valid; only
    // the ok flag is cleared.
    if (!CanSeekTo(position)) {
        m_ok = false;
        return false;
    }
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position);
    m_ok = SUCCEEDED(m_stream->Seek(move, STREAM_SEEK_SET, nullptr));
    m_position = position;
    m_positionKnown = m_ok;
    return m_ok;
}

bool BlkIStream::CanSeekTo(uint64_t) const
{
    return true;
}

// For example, ReadUpTo asks for 100 bytes at position 4 and gets 60: m_position becomes 64 but is
// unknown, so even MoveTo(64) seeks. Once unknown, it stays so until a MoveTo seek succeeds or the
// stream is opened again.
void BlkIStream::KeepPosition(uint32_t got, bool whole)
{
    // After a short or failed transfer the source may stand anywhere: a stream cut by
    // another user of its file moves its position back to its new end, and a failed read may
    // have moved it by more than it told. Only a seek finds it again.
    m_position += got;
    m_positionKnown = m_positionKnown && whole;
}

void BlkIStream::WriteCommon(IBinOutStream* stream, uint32_t kind)
{
    stream->WriteWord32(kind);
    stream->WriteWord32(kDescriptionVersion);
    stream->WriteKelString(m_path.Interface());
    stream->WriteByte(m_temporary ? 1 : 0);
    // The duty to delete the file passes to the stream made from the description; were the flag
    // kept, this stream's last release would delete the file under it.
    m_temporary = false;
}

// The reads must keep the order of WriteCommon and the WriteDescription overrides: kind, version,
// path, temporary flag, then the stream name except for plain files, then the class for kKelKind
// only. An unknown kind returns null before the version is looked at.
BlkIStream* BlkIStream::ReadDescription(IBinInStream* stream)
{
    ULONG kind = 0;
    if (!stream || FAILED(stream->ReadWord32(&kind)))
        return nullptr;
    if (kind != kKelKind && kind != kOleKind && kind != kFileKind)
        return nullptr;
    ULONG version = 0;
    if (FAILED(stream->ReadWord32(&version)))
        return nullptr;
    if (version != kDescriptionVersion)
        throw XKel(KEL_E_NOTVALIDFILE);
    String path;
    unsigned char temporary = 0;
    String streamName;
    TQuonId formatClass = 0;
    stream->ReadKelString(path.OutArg());
    stream->ReadByte(&temporary);
    if (kind != kFileKind)
        stream->ReadKelString(streamName.OutArg());
    if (kind == kKelKind)
        stream->ReadQuonId(&formatClass);
    // One check of the stream's state covers the reads above, whose own results are not looked at;
    // nothing has been allocated yet.
    if (FAILED(stream->StreamState()))
        return nullptr;
    BlkIStream* made = nullptr;
    if (kind == kKelKind)
        made = new KelBlkIStream(path, streamName, formatClass);
    else if (kind == kOleKind)
        made = new OLEBlkIStream(path, streamName);
    else
        made = new FileBlkIStream(path, nullptr);
    // Set only after all reads succeeded. The new stream has a count of 0, so the caller has to
    // intern it or take a reference.
    made->m_temporary = temporary != 0;
    return made;
}

// Does nothing when the registry cannot remove the stream. The result does not tell whether the
// reopening worked; IsOpen does.
bool BlkIStream::RenameFile(const String& newName, bool temporary)
{
    BlockStreamRegistry& registry = BlockStreamRegistry::Instance();
    // Out of the registry before m_path changes, because the registry finds streams by path, name
    // and class.
    if (!registry.Remove(this))
        return false;
    const bool wasOpen = m_open;
    // The file is closed for the move, since Windows refuses to rename a file held open without
    // delete sharing.
    Close();
    const String target = NormalizePath(newName);
    const bool moved = MoveFileW(m_path.c_str(), target.c_str()) != FALSE;
    if (moved) {
        m_path = target;
        m_temporary = temporary;
    } else {
        // Fetched before the message is built, as later system calls may overwrite the last error.
        const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
        std::u16string line = u"BlkIStream::RenameFile() failed for ";
        line += m_path.View();
        line += u" because ";
        line += WithoutLineEnd(ErrorText(nullptr, error).View());
        BootLogLine(line);
    }
    const bool registered = registry.Add(this);
    if (wasOpen)
        Open(m_mode);
    return moved && registered;
}

bool BlkIStream::FollowFile(const String& newName, bool temporary)
{
    BlockStreamRegistry& registry = BlockStreamRegistry::Instance();
    if (!registry.Remove(this))
        return false;
    const bool wasOpen = m_open;
    Close();
    m_path = NormalizePath(newName);
    m_temporary = temporary;
    const bool registered = registry.Add(this);
    if (wasOpen)
        Open(m_mode);
    return registered;
}

bool BlkIStream::Reattach(IStorage* storage)
{
    BlockStreamRegistry& registry = BlockStreamRegistry::Instance();
    registry.Remove(this);
    // Noted before AttachStorage, which closes the OLE variants and would lose the answer. Open
    // then uses the storage just attached instead of opening the file by its path.
    const bool wasOpen = m_open;
    const bool attached = AttachStorage(storage);
    const bool registered = registry.Add(this);
    if (wasOpen)
        Open(m_mode);
    return attached && registered;
}

// ---- OLEBlkIStream ----

OLEBlkIStream::OLEBlkIStream(const String& path, const String& streamName) : BlkIStream(path, streamName, 0) {}

OLEBlkIStream::OLEBlkIStream(const String& path, const String& streamName, TQuonId formatClass)
    : BlkIStream(path, streamName, formatClass)
{
}

// Virtual calls in a constructor reach this class's own versions, so AttachStorage and the Close
// within it run as defined for OLEBlkIStream.
OLEBlkIStream::OLEBlkIStream(IStorage* storage, const String& streamName) : BlkIStream(String(), streamName, 0)
{
    AttachStorage(storage);
}

void OLEBlkIStream::WriteDescription(IBinOutStream* stream)
{
    WriteCommon(stream, kOleKind);
    stream->WriteKelString(m_streamName.Interface());
}

// Works with a storage already held, whether attached or opened by KelBlkIStream::Open, and opens
// the file by path only without one. Success is judged by whether m_stream was filled, so an empty
// stream name fails too.
bool OLEBlkIStream::OpenNamedStream(DWORD mode)
{
    if (m_open)
        return true;
    // Only the write bit of the mode is kept: 0 gives 0x10 and 2 gives 0x12. Structured storage
    // demands exclusive sharing for streams opened inside a storage.
    const DWORD storageMode = (mode & kWriteMode) | STGM_SHARE_EXCLUSIVE;
    if (!m_storage && !m_path.IsEmpty())
        StgOpenStorage(m_path.c_str(), nullptr, storageMode, nullptr, 0, m_storage.ClearForOutput());
    if (m_storage && !m_stream && !m_streamName.IsEmpty())
        m_storage->OpenStream(m_streamName.c_str(), nullptr, storageMode, 0, m_stream.ClearForOutput());
    if (!m_stream || !FinishOpen(mode)) {
        Close();
        return false;
    }
    return true;
}

bool OLEBlkIStream::Open(DWORD mode)
{
    return OpenNamedStream(mode);
}

// Drops an attached storage as well, so the next Open goes by m_path, and fails if that is empty.
void OLEBlkIStream::Close()
{
    BlkIStream::Close();
    m_storage.Reset();
}

bool OLEBlkIStream::AttachStorage(IStorage* storage)
{
    Close();
    m_storage = storage;
    if (!storage)
        return false;
    String name;
    // When no file name can be had, the old path stays; an empty name clears it.
    if (GetStorageFileName(storage, name, false))
        m_path = name.IsEmpty() ? String() : NormalizePath(name);
    return true;
}

// ---- KelBlkIStream ----

KelBlkIStream::KelBlkIStream(const String& path, const String& streamName, TQuonId formatClass)
    : OLEBlkIStream(path, streamName, formatClass)
{
}

KelBlkIStream::KelBlkIStream(IStorage* storage, const String& streamName) : OLEBlkIStream(String(), streamName, 0)
{
    AttachStorage(storage);
    // The class is part of the identity, so it is settled here, before any Intern. A storage
    // without IKelStorage leaves it 0.
    COMPtr<IKelStorage> kel;
    if (storage && SUCCEEDED(storage->QueryInterface(kel.ClearForOutput())) && kel)
        kel->GetFormatClassId(&m_formatClass);
}

void KelBlkIStream::WriteDescription(IBinOutStream* stream)
{
    WriteCommon(stream, kKelKind);
    stream->WriteKelString(m_streamName.Interface());
    stream->WriteQuonId(m_formatClass);
}

void KelBlkIStream::OpenOwnFormat(DWORD mode)
{
    // Read, never mapped: another program may cut or rewrite the file while it is open, and a
    // read past its new end must be a short read, not a fault.
    KelStgOpenStorage(m_path.c_str(), nullptr, mode, nullptr, 0, m_storage.ClearForOutput());
}

void KelBlkIStream::OpenThroughProvider(DWORD mode)
{
    IObjectFactory* factory = GetObjectFactory();
    COMPtr<IStorageProvider> provider;
    if (!factory || FAILED(factory->GetClassObject(m_formatClass, IStorageProvider::iid, provider.ClearForOutputVoid())) ||
        !provider)
        return;
    COMPtr<ILockBytes> lockBytes;
    if (FAILED(provider->OpenLockBytes(m_path.c_str(), mode, kProviderMemoryMapped, lockBytes.ClearForOutput())) ||
        !lockBytes)
        return;
    // The provider's lock bytes hold an image of the program's own format: read it.
    KelStgOpenStorageOnILockBytes(lockBytes.get(), nullptr, mode, nullptr, 0, m_storage.ClearForOutput());
}

// S_FALSE means the file exists but is no OLE compound file; then class 0xFFFF still opens as the
// own format and 0x10000 goes to a provider. Compound files, missing files and failed attempts
// leave m_storage null, and OpenNamedStream tries the system's storage.
bool KelBlkIStream::Open(DWORD mode)
{
    if (!m_storage && !m_path.IsEmpty() && StgIsStorageFile(m_path.c_str()) == S_FALSE) {
        const DWORD storageMode = (mode & kWriteMode) | STGM_SHARE_DENY_WRITE;
        if (m_formatClass < kFirstProviderClass)
            OpenOwnFormat(storageMode);
        else
            OpenThroughProvider(storageMode);
    }
    if (!OpenNamedStream(mode))
        return false;
    // A stream without this interface leaves m_kelStream null: GetDirectPointer then returns null
    // and CanSeekTo accepts every position.
    m_stream->QueryInterface(m_kelStream.ClearForOutput());
    return true;
}

void KelBlkIStream::Close()
{
    m_kelStream.Reset();
    OLEBlkIStream::Close();
}

bool KelBlkIStream::CanSeekTo(uint64_t position) const
{
    if (!m_kelStream)
        return true;
    STATSTG stat{};
    // The end itself is allowed: with a size of 100, position 100 passes and 101 does not. A
    // failed Stat refuses the move. STATFLAG_NONAME spares a name that would have to be freed.
    return SUCCEEDED(m_stream->Stat(&stat, STATFLAG_NONAME)) && position <= stat.cbSize.QuadPart;
}

// The stream itself refuses a place past its end.
const void* KelBlkIStream::GetDirectPointer(uint64_t position, uint32_t length)
{
    if (!m_kelStream)
        return nullptr;
    ULARGE_INTEGER at;
    at.QuadPart = position;
    const void* pointer = nullptr;
    return m_kelStream->GetDirectPointer(at, length, &pointer) == S_OK ? pointer : nullptr;
}

// ---- FileBlkIStream ----

FileBlkIStream::FileBlkIStream(const String& path, IUnknown* heap) : BlkIStream(path, String(), 0), m_heap(heap) {}

void FileBlkIStream::WriteDescription(IBinOutStream* stream)
{
    WriteCommon(stream, kFileKind);
}

bool FileBlkIStream::Open(DWORD mode)
{
    if (m_open)
        return true;
    if (m_path.IsEmpty())
        return false;
    const DWORD access = GENERIC_READ | ((mode & kWriteMode) ? GENERIC_WRITE : 0);
    // Sharing for reading only: the open fails while another handle has write access, and later
    // opens for writing fail while this one is held.
    HANDLE file = CreateFileW(m_path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_stream.Attach(new FileAsStream(file));
    return FinishOpen(mode);
}

// Works through a handle of its own, so the stream must be closed first: the handle from Open does
// not share writing. A size past the end lengthens the file.
bool FileBlkIStream::Truncate(uint64_t size)
{
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool cut = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return cut;
}

} // namespace Kel
