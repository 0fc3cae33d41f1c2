/*
 * Carries bytes into compound storage and back for the tests. Streams are written and read through
 * IStorage, while whole images travel as byte vectors through memory lock bytes or disk files, so
 * a test can take an image, alter it and open it again. Ref holds the interfaces the helpers open;
 * storages and lock bytes passed as plain pointers stay the caller's. Expectations inside the
 * helpers report into the running test.
 */
#pragma once
// Helpers shared by the storage tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"

namespace storage_test {

// Owns one interface reference.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over the caller's reference without an AddRef, so the caller must not release p as
    // well.
    explicit Ref(T* p) : m_p(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~Ref() { Reset(); }
    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    // For out-parameters that receive a new reference. The held one is released first, because the
    // callee overwrites the pointer.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Elements inside a compound file must be opened with exclusive sharing, so each of the three
// modes carries that flag.
inline constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

inline constexpr uint64_t kMiB = 1 << 20;

// "0x80030070" and the like, for failure texts.
inline std::string HexText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes everywhere, and a
// shorter pattern is a prefix of a longer one.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// A failed ASSERT returns from this helper only; the calling test runs on.
inline void WriteStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes)
{
    Ref<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, stream.Put()), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

// The whole stream, or an empty vector with a test failure when it does not open.
inline std::vector<uint8_t> ReadStream(IStorage* storage, const char16_t* name)
{
    Ref<IStream> stream;
    HRESULT hr = storage->OpenStream(name, nullptr, kRead, 0, stream.Put());
    EXPECT_EQ(hr, S_OK) << Utf16ToUtf8(name);
    if (FAILED(hr))
        return {};
    STATSTG stat;
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed.
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

inline std::vector<std::u16string> ElementNames(IStorage* storage)
{
    std::vector<std::u16string> names;
    Ref<IEnumSTATSTG> items;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, items.Put()), S_OK);
    STATSTG stat;
    while (items && items->Next(1, &stat, nullptr) == S_OK) {
        names.emplace_back(stat.pwcsName);
        // The enumerator allocates the name for its caller, so it is freed once copied.
        CoTaskMemFree(stat.pwcsName);
    }
    return names;
}

// A file that cannot be opened gives an empty vector and no test failure.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes behind memory lock bytes.
inline std::vector<uint8_t> Image(ILockBytes* lockBytes)
{
    // The handle still belongs to the lock bytes, so it is unlocked below but not freed.
    HGLOBAL memory = nullptr;
    EXPECT_EQ(GetHGlobalFromILockBytes(lockBytes, &memory), S_OK);
    auto* p = static_cast<const uint8_t*>(GlobalLock(memory));
    std::vector<uint8_t> bytes(p, p + GlobalSize(memory));
    GlobalUnlock(memory);
    return bytes;
}

// Memory lock bytes holding a copy of the bytes.
inline Ref<ILockBytes> LockBytesWith(const std::vector<uint8_t>& bytes)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty())
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    Ref<ILockBytes> lockBytes;
    // TRUE hands the memory to the lock bytes, which free it on their last release.
    EXPECT_EQ(CreateILockBytesOnHGlobal(memory, TRUE, lockBytes.Put()), S_OK);
    return lockBytes;
}

// Opens an image read-only; the result of the open.
inline HRESULT OpenImage(const std::vector<uint8_t>& bytes, Ref<IStorage>& storage)
{
    // This reference ends on return; the opened storage lives on the one it took itself.
    Ref<ILockBytes> lockBytes = LockBytesWith(bytes);
    return StgOpenStorageOnILockBytes(lockBytes.get(), nullptr, kRead, nullptr, 0, storage.Put());
}

} // namespace storage_test
