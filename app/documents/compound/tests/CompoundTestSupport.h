/*
 * Gives the tests a medium they can look into: a COM object that keeps the file in a vector,
 * counts the calls that change or flush it, and refuses writes above a limit. A test passes it to
 * the storage functions through a counted pointer and keeps a raw pointer beside that for the
 * bytes and counters. The helpers around it make predictable contents and read streams and files
 * back. They report no errors themselves: a failure shows as a null pointer or missing bytes, so
 * the caller has to check.
 */
#pragma once
// What the compound-file tests share: lock bytes in memory that count their writes, whole
// files read and written, and the modes the tests use.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/documents/compound/KelStg.h"
#include "base/containers/SmartPtr.h"
#include "platform/com/ComObject.h"

namespace compound_test {

inline constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;

// Lock bytes over a vector; a capacity makes writes beyond it fail as on a full disk.
class MemoryLockBytes final : public SingleThreadComObject<ILockBytes> {
public:
    explicit MemoryLockBytes(std::vector<uint8_t> bytes = {}) : m_bytes(std::move(bytes)) {}

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        // A read across the end is cut short and still succeeds: with 10 bytes held, asking for 8
        // at offset 6 gives 4.
        ULONG got = 0;
        if (offset.QuadPart < m_bytes.size())
            got = static_cast<ULONG>(std::min<uint64_t>(count, m_bytes.size() - offset.QuadPart));
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset.QuadPart), got, static_cast<uint8_t*>(buffer));
        if (read)
            *read = got;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        // Counted before the capacity check, so refused writes show up too; those change no byte.
        ++writes;
        if (offset.QuadPart + count > capacity)
            return STG_E_MEDIUMFULL;
        if (m_bytes.size() < offset.QuadPart + count)
            m_bytes.resize(offset.QuadPart + count);
        std::copy_n(static_cast<const uint8_t*>(buffer), count, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset.QuadPart));
        if (written)
            *written = count;
        return S_OK;
    }
    HRESULT Flush() override
    {
        ++flushes;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        // A change of length counts as a write, so a check for zero writes covers it.
        ++writes;
        m_bytes.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG();
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }

    // Refers to the live bytes; copy them to compare with a later state.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    int writes = 0;
    int flushes = 0;
    uint64_t capacity = UINT64_MAX;

private:
    std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary closes the file at the end of the statement, and opening it has cut off any
    // older content.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 3)
{
    // Steps of 7 from the seed, modulo 256: Pattern(10, 50) begins 50, 57, 64.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

inline Kel::COMPtr<IStream> NewStream(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    storage->CreateStream(name, kCreateMode, 0, 0, stream.ClearForOutput());
    return stream;
}

inline std::vector<uint8_t> ReadAll(IStream* stream)
{
    std::vector<uint8_t> bytes;
    uint8_t piece[4096];
    ULONG got = 0;
    // Starts at the front wherever the position was, and leaves it behind the last byte read. A
    // failing read ends the loop just like the end of the stream.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    while (SUCCEEDED(stream->Read(piece, sizeof piece, &got)) && got > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    return bytes;
}

} // namespace compound_test
