#pragma once
// The block behind a Kel::String: a COM object whose header is followed directly by the
// characters. Other modules find the characters of an own rep by skipping the header, so
// its order is fixed: table pointer, narrow copy, then four 32-bit words.
#include <atomic>
#include <cstdint>

#include "framework/interfaces/AutoKelString.h"

namespace Kel {

struct IKelString : IAutoKelString {
    static constexpr IID iid = MakeGuid("2D3B7EC5-BF24-11CF-97E6-00C0DF492697");

    virtual HRESULT GetVariant(VARIANT* variant) = 0;
    virtual LONG Length() = 0;
    virtual void Free() = 0;
    virtual const char* GetNarrow() = 0;
    virtual char16_t* Text() = 0;
    // The deleting destructor: a rep is always freed by the code of the module that made it.
    virtual ~IKelString() = default;
};

// An owned array of the text in the program's ANSI code page.
class NarrowBuffer {
public:
    NarrowBuffer() = default;
    NarrowBuffer(const NarrowBuffer&) = delete;
    NarrowBuffer& operator=(const NarrowBuffer&) = delete;
    ~NarrowBuffer() { Free(); }

    // Frees the old array; for a non-null text stores its conversion, terminator included.
    void Assign(const char16_t* text);
    void Free();
    const char* Get() const { return m_data; }

private:
    char* m_data = nullptr;
};

class StringRep final : public IKelString {
public:
    static constexpr uint32_t kMinCapacity = 32;

    // A new empty rep with one reference and room for max(capacity, 32) characters,
    // terminator included.
    static StringRep* Create(uint32_t capacity);
    // The process-wide shared empty rep (no reference is added).
    static StringRep* DefaultStringRep();
    // The rep whose characters start at text.
    static StringRep* FromText(const char16_t* text)
    {
        return reinterpret_cast<StringRep*>(reinterpret_cast<uintptr_t>(text) - sizeof(StringRep));
    }
    // The characters of a rep of this system reached through its interface.
    static char16_t* TextOf(IAutoKelString* rep)
    {
        return reinterpret_cast<char16_t*>(reinterpret_cast<uintptr_t>(rep) + sizeof(StringRep));
    }

    // Same capacity (at least 32), text and length; one reference.
    StringRep* Clone() const;
    // Orders the text against a BSTR (a null BSTR is an empty text).
    int CompareBStr(BSTR bstr) const;

    char16_t* Chars() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Chars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    uint32_t CapacityField() const { return m_capacity; }
    uint32_t LengthField() const { return m_length; }
    void SetLengthField(uint32_t length) { m_length = length; }
    int32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }
    bool IsSoleOwner() const { return RefCount() == 1; }
    void InvalidateNarrow() { m_narrowValid = 0; }
    // Drops the narrow copy (the text is about to become empty).
    void FreeNarrow();

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IAutoKelString
    HRESULT SetBStr(BSTR bStr) override;
    HRESULT GetBStr(BSTR* retval) override;
    HRESULT IsEmpty(VARIANT_BOOL* result) override;
    HRESULT GetLength(LONG* result) override;
    HRESULT IsEqual(IAutoKelString* other, VARIANT_BOOL* result) override;
    HRESULT IsShared(VARIANT_BOOL* result) override;
    LONG IsStringRep() override;
    HRESULT CopyBytesFromFirstChar(LONG bufSizeBytes, BYTE* buf) override;
    HRESULT LengthAndCharSize(LONG* nChars, LONG* charSize) override;
    HRESULT GetCapacity(LONG* result) override;
    HRESULT CreateNewString(LONG capacity, IAutoKelString** newStr) override;
    // Kel::IKelString
    HRESULT GetVariant(VARIANT* variant) override;
    LONG Length() override;
    void Free() override;
    const char* GetNarrow() override;
    char16_t* Text() override;
    ~StringRep() override = default;

    // The block is one array of header and characters.
    static void operator delete(void* block) noexcept;

private:
    explicit StringRep(uint32_t capacity) : m_capacity(capacity) {}
    friend struct DefaultRepStorage;

    NarrowBuffer m_narrow;
    int32_t m_narrowValid = 0;
    std::atomic<int32_t> m_refs{1};
    uint32_t m_capacity;
    uint32_t m_length = 1;
};

static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free);

} // namespace Kel

namespace Kel {
static_assert(sizeof(StringRep) == 2 * sizeof(void*) + 4 * sizeof(uint32_t), "the rep header layout is shared");
}
