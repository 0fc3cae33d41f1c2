/*
 * Implements the reference-counted block behind a string: creation, comparison, the COM methods
 * and a cached ANSI copy. The length field counts the terminator, so an empty text has length 1
 * and the reported lengths are one less. Header and characters share one allocation, made by
 * Create and given back when Release drops the last reference. GetNarrow converts on demand and
 * keeps the result until a write marks it stale.
 */
#include "base/string/StringRep.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/string/KelString.h"
#include "platform/crt/WideChar.h"

namespace Kel {

void NarrowBuffer::Assign(const char16_t* text)
{
    // Freed first, so a null text or a failed conversion leaves no array and Get() returns null.
    Free();
    if (!text)
        return;
    UINT codePage = StringCodePage();
    // Source length -1 makes the converted size include the terminator, so none is added by hand.
    int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return;
    m_data = new char[static_cast<size_t>(size)];
    if (WideCharToMultiByte(codePage, 0, text, -1, m_data, size, nullptr, nullptr) != size)
        m_data[0] = 0;
}

void NarrowBuffer::Free()
{
    delete[] m_data;
    m_data = nullptr;
}

// The shared empty rep lives in static storage and is never destroyed, so that strings
// released by late destructors at exit still find it. It never makes a narrow copy.
struct DefaultRepStorage {
    // The characters must follow the header directly, because Chars() and FromText() only step
    // over sizeof(StringRep).
    alignas(StringRep) unsigned char bytes[sizeof(StringRep) + StringRep::kMinCapacity * sizeof(char16_t)];
    StringRep* rep;

    DefaultRepStorage() : rep(new (bytes) StringRep(StringRep::kMinCapacity)) { rep->Chars()[0] = 0; }
};

StringRep* StringRep::DefaultStringRep()
{
    static DefaultRepStorage storage;
    return storage.rep;
}

StringRep* StringRep::Create(uint32_t capacity)
{
    capacity = std::max(capacity, kMinCapacity);
    void* block = ::operator new[](sizeof(StringRep) + static_cast<size_t>(capacity) * sizeof(char16_t));
    auto* rep = new (block) StringRep(capacity);
    rep->Chars()[0] = 0;
    return rep;
}

// Counterpart of the array new in Create. The delete in Free first runs the destructor, which
// frees the narrow copy, then hands the whole block here.
void StringRep::operator delete(void* block) noexcept { ::operator delete[](block); }

StringRep* StringRep::Clone() const
{
    StringRep* copy = Create(m_capacity);
    // The length includes the terminator, so it is copied too; the narrow copy is not, and the
    // clone converts its own when asked.
    std::memcpy(copy->Chars(), Chars(), m_length * sizeof(char16_t));
    copy->m_length = m_length;
    return copy;
}

// Compares by UTF-16 code unit, not by locale, and then by length: "ab" against "abc" agrees over
// 2 units, and 2 < 3 gives -1.
int StringRep::CompareBStr(BSTR bstr) const
{
    uint32_t own = m_length - 1;
    uint32_t other = SysStringLen(bstr);
    // An empty BSTR is the same text as a null one.
    if (own == 0)
        return other == 0 ? 0 : -1;
    // Must come before the loop, which reads through bstr.
    if (!bstr)
        return 1;
    const char16_t* text = Chars();
    uint32_t common = std::min(own, other);
    for (uint32_t i = 0; i < common; ++i) {
        if (text[i] != bstr[i])
            return static_cast<uint16_t>(text[i]) < static_cast<uint16_t>(bstr[i]) ? -1 : 1;
    }
    if (own == other)
        return 0;
    return own < other ? -1 : 1;
}

void StringRep::FreeNarrow()
{
    m_narrow.Free();
    m_narrowValid = 0;
}

HRESULT StringRep::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IKelString::iid || riid == IAutoKelString::iid || riid == IUnknown::iid) {
        *object = static_cast<IKelString*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Relaxed order is enough, since a caller adding a reference already holds one.
ULONG StringRep::AddRef() { return static_cast<ULONG>(m_refs.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG StringRep::Release()
{
    // Acquire-release makes the writes of other owners visible to the thread that frees the block.
    // The result is kept in a local because the rep may be gone after Free.
    int32_t count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        Free();
    return static_cast<ULONG>(count);
}

HRESULT StringRep::SetBStr(BSTR bStr)
{
    // The shared empty rep is never written, whatever its count.
    if (RefCount() >= 2 || this == DefaultStringRep())
        return E_FAIL;
    uint32_t length = SysStringLen(bStr);
    // Writes in place and never grows. The terminator needs a place: with capacity 32, 31
    // characters fit and 32 fail.
    if (length >= m_capacity)
        return E_FAIL;
    if (bStr)
        std::memcpy(Chars(), bStr, length * sizeof(char16_t));
    Chars()[length] = 0;
    m_length = length + 1;
    m_narrowValid = 0;
    return S_OK;
}

HRESULT StringRep::GetBStr(BSTR* retval)
{
    if (!retval)
        return E_FAIL;
    // The slot is freed before it is filled, so callers must pass it holding null or a BSTR they
    // give up.
    SysFreeString(*retval);
    *retval = nullptr;
    // An empty text is handed out as a null BSTR with S_OK.
    if (m_length < 2)
        return S_OK;
    *retval = SysAllocStringByteLen(reinterpret_cast<const char*>(Chars()), 2 * (m_length - 1));
    return *retval ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringRep::IsEmpty(VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    *result = ToVariantBool(m_length < 2);
    return S_OK;
}

HRESULT StringRep::GetLength(LONG* result)
{
    if (!result)
        return E_POINTER;
    *result = static_cast<LONG>(m_length - 1);
    return S_OK;
}

HRESULT StringRep::IsEqual(IAutoKelString* other, VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    if (other == static_cast<IAutoKelString*>(this)) {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    // The mark shows that the characters lie right behind the other's header, so they can be
    // compared without allocating a BSTR.
    if (other && other->IsStringRep() == kKelStringRepMark) {
        *result = ToVariantBool(crt::wcscmp(Chars(), TextOf(other)) == 0);
        return S_OK;
    }
    // Has to start as null because GetBStr frees what the slot holds. It stays null for a null
    // other, which then equals an empty text.
    BSTR text = nullptr;
    if (other)
        other->GetBStr(&text);
    *result = ToVariantBool(CompareBStr(text) == 0);
    SysFreeString(text);
    return S_OK;
}

HRESULT StringRep::IsShared(VARIANT_BOOL* result)
{
    if (!result)
        return E_POINTER;
    *result = ToVariantBool(RefCount() > 1);
    return S_OK;
}

LONG StringRep::IsStringRep() { return kKelStringRepMark; }

HRESULT StringRep::CopyBytesFromFirstChar(LONG bufSizeBytes, BYTE* buf)
{
    // Terminator included: a text of 3 characters needs a buffer of 8 bytes.
    size_t bytes = static_cast<size_t>(m_length) * sizeof(char16_t);
    if (!buf || bufSizeBytes < 0 || static_cast<size_t>(bufSizeBytes) < bytes)
        return E_FAIL;
    std::memcpy(buf, Chars(), bytes);
    return S_OK;
}

HRESULT StringRep::LengthAndCharSize(LONG* nChars, LONG* charSize)
{
    if (!nChars || !charSize)
        return E_POINTER;
    *nChars = static_cast<LONG>(m_length - 1);
    *charSize = sizeof(char16_t);
    return S_OK;
}

HRESULT StringRep::GetCapacity(LONG* result)
{
    if (!result)
        return E_POINTER;
    *result = static_cast<LONG>(m_capacity - 1);
    return S_OK;
}

HRESULT StringRep::CreateNewString(LONG capacity, IAutoKelString** newStr)
{
    if (!newStr)
        return E_POINTER;
    *newStr = nullptr;
    // The requested capacity excludes the terminator, hence the extra one; a negative request
    // takes the minimum.
    uint32_t wanted = capacity < 0 ? kMinCapacity : static_cast<uint32_t>(capacity) + 1;
    // Exceptions must not cross the COM boundary, so a failed allocation becomes an HRESULT.
    try {
        *newStr = Create(wanted);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT StringRep::GetVariant(VARIANT* variant)
{
    if (!variant)
        return E_POINTER;
    variant->vt = VT_BSTR;
    variant->bstrVal = m_length < 2 ? nullptr : SysAllocStringLen(Chars(), m_length - 1);
    return S_OK;
}

LONG StringRep::Length() { return static_cast<LONG>(m_length - 1); }

void StringRep::Free()
{
    // The shared empty rep sits in static storage, so it must not be deleted even if its count
    // reaches zero.
    if (this == DefaultStringRep())
        return;
    delete this;
}

const char* StringRep::GetNarrow()
{
    if (this == DefaultStringRep())
        return "";
    if (!m_narrowValid) {
        m_narrow.Assign(Chars());
        // Set even when the conversion failed: "" is then returned, without another try, until the
        // text is invalidated.
        m_narrowValid = 1;
    }
    return m_narrow.Get() ? m_narrow.Get() : "";
}

char16_t* StringRep::Text() { return Chars(); }

} // namespace Kel
