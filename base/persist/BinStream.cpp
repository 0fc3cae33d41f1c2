/*
 * Moves fixed-width values between callers and a std::streambuf, low byte first whatever the
 * host's byte order. Typed reads and writes funnel into ReadRaw and WriteRaw, which share one
 * lasting state: the first short transfer sets it, and later transfers then do nothing and report
 * failure. Object, identifier and string calls answer E_NOTIMPL here and are left to derived
 * streams. A reader has to take the header word before the table words, because these follow it
 * directly and their presence depends on the version.
 */
#include "base/persist/BinStream.h"

#include <bit>
#include <cstring>

namespace Kel {

namespace {

// Builds the value in the unsigned type, so that no shift touches a sign bit, and converts at the
// end: the bytes FE FF read as int16_t give 0xFFFE, which is -2.
template <typename T>
T FromLittle(const unsigned char* bytes)
{
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return static_cast<T>(value);
}

template <typename T>
void ToLittle(T value, unsigned char* bytes)
{
    using U = std::make_unsigned_t<T>;
    U bits = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

} // namespace

BinStream::BinStream(std::streambuf* buffer, bool ownsBuffer) : m_buffer(buffer), m_ownsBuffer(ownsBuffer)
{
    // ReadRaw and WriteRaw test only the state before using the buffer, so a null pointer has to
    // be recorded here.
    if (!m_buffer)
        m_state = kNoBuffer;
}

StreamTable* BinStream::FindTable(const void* key) const
{
    for (const auto& [owner, table] : m_tables)
        if (owner == key)
            return table.get();
    return nullptr;
}

// Does not look for an existing key, and FindTable returns the first match, so callers should try
// FindTable first. The returned pointer stays valid when more tables are added, because the vector
// moves only the owning pointers.
StreamTable* BinStream::AddTable(const void* key, std::unique_ptr<StreamTable> table)
{
    m_tables.emplace_back(key, std::move(table));
    return m_tables.back().second.get();
}

BinStream::~BinStream()
{
    // Members are destroyed after this body, so the tables outlive an owned buffer and their
    // destructors must not use it.
    if (m_ownsBuffer)
        delete m_buffer;
}

// ---- reading ----

BinIStream::BinIStream(std::streambuf* buffer, bool ownsBuffer) : BinStream(buffer, ownsBuffer) {}

HRESULT BinIStream::QueryInterface(REFIID, void**)
{
    return E_NOTIMPL;
}
ULONG BinIStream::AddRef()
{
    return 1;
}
ULONG BinIStream::Release()
{
    return 1;
}

HRESULT BinIStream::StreamState()
{
    return Result();
}

uint64_t BinIStream::Position()
{
    if (!m_buffer)
        return 0;
    auto pos = m_buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    return pos == std::streampos(-1) ? 0 : static_cast<uint64_t>(std::streamoff(pos));
}

// Neither checks nor clears the state: after a short read, seeking back does not make reads work
// again.
bool BinIStream::SeekTo(uint64_t position)
{
    if (!m_buffer)
        return false;
    auto pos = m_buffer->pubseekpos(static_cast<std::streamoff>(position), std::ios_base::in);
    return pos != std::streampos(-1);
}

HRESULT BinIStream::TellPos(ULONG* pos)
{
    if (!pos)
        return E_POINTER;
    *pos = static_cast<ULONG>(Position());
    return S_OK;
}

HRESULT BinIStream::Reset()
{
    return E_NOTIMPL;
}

bool BinIStream::ReadRaw(void* data, size_t count)
{
    if (m_state != kGood)
        return false;
    if (count == 0)
        return true;
    // On a short read the bytes that did arrive are already in data and the read position has
    // moved past them.
    if (static_cast<size_t>(m_buffer->sgetn(static_cast<char*>(data), static_cast<std::streamsize>(count))) != count) {
        m_state = kShort;
        return false;
    }
    return true;
}

bool BinIStream::ReadU32(uint32_t& value)
{
    unsigned char bytes[4];
    if (!ReadRaw(bytes, 4))
        return false;
    value = FromLittle<uint32_t>(bytes);
    return true;
}

// The two failures leave different values: 0 when the stream had failed before, 0xFF when this
// very read runs off the end.
HRESULT BinIStream::ReadByte(unsigned char* dataByte)
{
    if (!dataByte)
        return E_POINTER;
    if (m_state != kGood) {
        *dataByte = 0;
        return E_FAIL;
    }
    if (!ReadRaw(dataByte, 1))
        *dataByte = 0xFF;
    return Result();
}

// Stored fixes the width in the stream and Type the one in memory, so the format does not depend
// on the size of ULONG or LONG. A failed read leaves the caller's variable as it was, unlike
// ReadByte.
#define KEL_READ_VALUE(Name, Type, Stored)                                                                         \
    HRESULT BinIStream::Name(Type* data)                                                                           \
    {                                                                                                              \
        if (!data)                                                                                                 \
            return E_POINTER;                                                                                      \
        unsigned char bytes[sizeof(Stored)];                                                                       \
        if (ReadRaw(bytes, sizeof bytes))                                                                          \
            *data = static_cast<Type>(FromLittle<Stored>(bytes));                                                  \
        return Result();                                                                                           \
    }

KEL_READ_VALUE(ReadWord16, unsigned short, uint16_t)
KEL_READ_VALUE(ReadWord32, ULONG, uint32_t)
KEL_READ_VALUE(ReadInt16, short, int16_t)
KEL_READ_VALUE(ReadInt32, LONG, int32_t)
KEL_READ_VALUE(ReadInt64, int64_t, int64_t)
KEL_READ_VALUE(ReadUInt64, uint64_t, uint64_t)
#undef KEL_READ_VALUE

HRESULT BinIStream::ReadFloat(float* data)
{
    if (!data)
        return E_POINTER;
    unsigned char bytes[4];
    // The bits are taken over unchanged, so negative zero survives; 00 00 80 3F reads as 1.0f.
    if (ReadRaw(bytes, 4))
        *data = std::bit_cast<float>(FromLittle<uint32_t>(bytes));
    return Result();
}

HRESULT BinIStream::ReadDouble(double* data)
{
    if (!data)
        return E_POINTER;
    unsigned char bytes[8];
    if (ReadRaw(bytes, 8))
        *data = std::bit_cast<double>(FromLittle<uint64_t>(bytes));
    return Result();
}

HRESULT BinIStream::ReadBytes(void* buffer, ULONG nbytes)
{
    if (!buffer && nbytes)
        return E_POINTER;
    ReadRaw(buffer, nbytes);
    return Result();
}

HRESULT BinIStream::ReadDynId(unsigned short*)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadQuonId(TQuonId*)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadObject(IUnknown**)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadObjectAndQuery(const GUID*, void**)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadSharedObject(IUnknown**)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadSharedObjectAndQuery(const GUID*, void**)
{
    return E_NOTIMPL;
}
HRESULT BinIStream::ReadKelString(IAutoKelString**)
{
    return E_NOTIMPL;
}

HRESULT BinIStream::GetVersion(ULONG* version)
{
    if (!version)
        return E_POINTER;
    *version = m_version;
    return S_OK;
}

void BinIStream::ReadHeaderWord()
{
    if (m_state != kGood)
        return;
    uint32_t word = 0;
    if (!ReadU32(word)) {
        // An empty stream: version 1 with the short-read state.
        m_version = 1;
        return;
    }
    // The mask leaves out the version byte: 0x550EAAAA matches kHeaderBase and gives version 14.
    // Any other word means a stream without a header, which is read again from offset 0.
    if ((word & kHeaderMask) == kHeaderBase) {
        m_version = (word >> 16) & 0xFF;
        return;
    }
    // No header: the four bytes are data.
    m_version = 1;
    SeekTo(0);
}

void BinIStream::ReadTableHeader()
{
    if (m_state != kGood || m_version < 6)
        return;
    // These three words complete the 16-byte header. If one is cut off, ReadU32 has set kShort and
    // the offsets not yet read stay 0.
    if (!ReadU32(m_tableMode) || !ReadU32(m_classTableOffset) || !ReadU32(m_objectTableOffset))
        return;
    if (m_tableMode == 1 && (m_classTableOffset != 0 || m_objectTableOffset != 0))
        m_state = kNoBuffer;
}

VersionBinIStream::VersionBinIStream(std::streambuf* buffer, bool ownsBuffer) : BinIStream(buffer, ownsBuffer)
{
    ReadHeaderWord();
}

// ---- writing ----

BinOStream::BinOStream(std::streambuf* buffer, bool ownsBuffer) : BinStream(buffer, ownsBuffer) {}

HRESULT BinOStream::QueryInterface(REFIID, void**)
{
    return E_NOTIMPL;
}
ULONG BinOStream::AddRef()
{
    return 1;
}
ULONG BinOStream::Release()
{
    return 1;
}

HRESULT BinOStream::StreamState()
{
    return Result();
}

uint64_t BinOStream::Position()
{
    if (!m_buffer)
        return 0;
    auto pos = m_buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
    return pos == std::streampos(-1) ? 0 : static_cast<uint64_t>(std::streamoff(pos));
}

// Moves the write position. A std::stringbuf keeps separate read and write positions but a
// std::filebuf has a single one, so code that changes from reading to writing must seek first.
bool BinOStream::SeekTo(uint64_t position)
{
    if (!m_buffer)
        return false;
    auto pos = m_buffer->pubseekpos(static_cast<std::streamoff>(position), std::ios_base::out);
    return pos != std::streampos(-1);
}

HRESULT BinOStream::TellPos(ULONG* pos)
{
    if (!pos)
        return E_POINTER;
    *pos = static_cast<ULONG>(Position());
    return S_OK;
}

HRESULT BinOStream::SeekPos(ULONG pos)
{
    if (m_state != kGood)
        return E_FAIL;
    return SeekTo(pos) ? S_OK : E_FAIL;
}

HRESULT BinOStream::Reset()
{
    return E_NOTIMPL;
}

bool BinOStream::WriteRaw(const void* data, size_t count)
{
    if (m_state != kGood)
        return false;
    if (count == 0)
        return true;
    if (static_cast<size_t>(m_buffer->sputn(static_cast<const char*>(data), static_cast<std::streamsize>(count))) !=
        count) {
        m_state = kShort;
        return false;
    }
    return true;
}

bool BinOStream::WriteU32(uint32_t value)
{
    unsigned char bytes[4];
    ToLittle(value, bytes);
    return WriteRaw(bytes, 4);
}

HRESULT BinOStream::WriteByte(unsigned char dataByte)
{
    WriteRaw(&dataByte, 1);
    return Result();
}

#define KEL_WRITE_VALUE(Name, Type, Stored)                                                                        \
    HRESULT BinOStream::Name(Type data)                                                                            \
    {                                                                                                              \
        unsigned char bytes[sizeof(Stored)];                                                                       \
        ToLittle(static_cast<Stored>(data), bytes);                                                                \
        WriteRaw(bytes, sizeof bytes);                                                                             \
        return Result();                                                                                           \
    }

KEL_WRITE_VALUE(WriteWord16, unsigned short, uint16_t)
KEL_WRITE_VALUE(WriteWord32, ULONG, uint32_t)
#undef KEL_WRITE_VALUE

HRESULT BinOStream::WriteFloat(float data)
{
    return WriteWord32(std::bit_cast<uint32_t>(data));
}

HRESULT BinOStream::WriteDouble(double data)
{
    const uint64_t bits = std::bit_cast<uint64_t>(data);
    return WriteUInt64(&bits);
}

HRESULT BinOStream::WriteUInt64(const uint64_t* data)
{
    if (!data)
        return E_POINTER;
    unsigned char bytes[8];
    ToLittle(*data, bytes);
    WriteRaw(bytes, 8);
    return Result();
}

HRESULT BinOStream::WriteBytes(const void* buffer, ULONG nbytes)
{
    if (!buffer && nbytes)
        return E_POINTER;
    WriteRaw(buffer, nbytes);
    return Result();
}

HRESULT BinOStream::WriteDynId(unsigned short)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::WriteQuonId(TQuonId)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::WriteObject(IPersistObject*)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::WriteSharedObject(IPersistObject*)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::QueryWriteObject(IUnknown*)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::QueryWriteSharedObject(IUnknown*)
{
    return E_NOTIMPL;
}
HRESULT BinOStream::WriteKelString(IAutoKelString*)
{
    return E_NOTIMPL;
}

void BinOStream::SyncBuffer()
{
    // A failed sync replaces the earlier state, so kShort can become kNoBuffer here.
    if (m_buffer && m_buffer->pubsync() == -1)
        m_state = kNoBuffer;
}

void BinOStream::Flush()
{
    SyncBuffer();
}

// Drops the per-stream tables, since what they number is about to be overwritten. The buffer is
// not shortened and no header is written; a derived writer adds its own.
void BinOStream::Restart()
{
    ClearTables();
    SeekTo(0);
}

// Must be called at offset 0. The first word is 0x550EAAAA, stored as AA AA 0E 55; the two zeros
// at offsets 8 and 12 mean no tables and keep room for offsets filled in later.
void BinOStream::WriteHeader()
{
    WriteU32(HeaderWord(kWrittenVersion));
    WriteU32(kTableMode);
    WriteU32(0);
    WriteU32(0);
}

uint64_t BytesLeft(IBinInStream* stream)
{
    auto* own = StreamCast<BinStream>(stream);
    std::streambuf* buffer = own ? own->Buffer() : nullptr;
    if (!buffer)
        return UINT64_MAX;
    const auto here = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const auto end = buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    // Measuring moved the read position to the end, so it is put back: at 16 of 100 bytes the
    // result is 84 and the next read still starts at 16.
    buffer->pubseekpos(here, std::ios_base::in);
    if (here < 0 || end < here)
        return UINT64_MAX;
    return static_cast<uint64_t>(end - here);
}

void MarkStreamFailed(IBinInStream* stream, int state)
{
    // States are combined as bits: kShort with kNoBuffer gives 6, which equals neither, so a test
    // for failure should compare with kGood.
    if (auto* own = StreamCast<BinStream>(stream))
        own->m_state |= state;
}

} // namespace Kel
