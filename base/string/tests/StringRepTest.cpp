// The rep's COM face and the conversions at COM boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/string/KelString.h"
#include "platform/com/tests/SlotOf.h"

using Kel::String;
using Kel::StringRep;

namespace {

// Exercises the string rep as a COM object and the ways a string takes in text from interfaces and
// BSTRs. The rep is reached directly through RepOfText, or through the interface pointers a string
// hands out, so that vtable order, memory layout and reference counts can be checked.
// ForeignString plays an implementation that is not a rep: a string has to copy its text, whereas
// it shares a real rep. The small callees hand out results as COM methods do, with one reference
// or BSTR that the receiver must take over.
StringRep* RepOfText(const String& s) { return StringRep::FromText(s.c_str()); }

// A foreign implementation of IAutoKelString, as another program might hand one over.
class ForeignString final : public IAutoKelString {
public:
    // A character size of 1 makes the object deal in bytes, and failWideCopy makes it refuse a
    // copy of exactly the wide size.
    explicit ForeignString(std::u16string text, LONG charSize = 2, bool failWideCopy = false)
        : m_text(std::move(text)), m_charSize(charSize), m_failWideCopy(failWideCopy)
    {
    }
    ~ForeignString() = default;

    // Starts at 1 for the creator. Release only counts and does not delete, so objects can live on
    // the stack and the tests can read the count after the last release.
    int refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SetBStr(BSTR) override { return E_NOTIMPL; }
    // Empty text is handed out as a null BSTR, which a receiver must take as "".
    HRESULT GetBStr(BSTR* retval) override
    {
        *retval = m_text.empty() ? nullptr : SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return S_OK;
    }
    HRESULT IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetLength(LONG*) override { return E_NOTIMPL; }
    HRESULT IsEqual(IAutoKelString*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT IsShared(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Zero marks an object that is not a rep, where a rep answers 9. A receiver must not treat
    // this object's memory as a rep.
    LONG IsStringRep() override { return 0; }
    HRESULT CopyBytesFromFirstChar(LONG size, BYTE* buf) override
    {
        // Sizes are in bytes and include the terminator: "retry" needs 2 x (5 + 1) = 12.
        const LONG wideBytes = 2 * static_cast<LONG>(m_text.size() + 1);
        // Only the exact wide size is refused. Another size goes on to the byte copy below, so a
        // caller that tries again for bytes succeeds.
        if (m_failWideCopy && size == wideBytes)
            return E_FAIL;
        if (m_charSize == 2 && !m_failWideCopy) {
            if (size < wideBytes)
                return E_FAIL;
            std::memcpy(buf, m_text.c_str(), static_cast<size_t>(wideBytes));
            return S_OK;
        }
        // Otherwise the characters as bytes in the ANSI code page.
        std::string narrow = Utf16ToUtf8(m_text);
        // One more byte is needed for the terminator, which the copy below includes.
        if (size < static_cast<LONG>(narrow.size() + 1))
            return E_FAIL;
        std::memcpy(buf, narrow.c_str(), narrow.size() + 1);
        return S_OK;
    }
    HRESULT LengthAndCharSize(LONG* n, LONG* size) override
    {
        *n = static_cast<LONG>(m_charSize == 1 ? Utf16ToUtf8(m_text).size() : m_text.size());
        *size = m_charSize;
        return S_OK;
    }
    HRESULT GetCapacity(LONG*) override { return E_NOTIMPL; }
    HRESULT CreateNewString(LONG, IAutoKelString**) override { return E_NOTIMPL; }

private:
    std::u16string m_text;
    LONG m_charSize;
    // The reported character size stays 2 even when this is set, so the caller learns of the
    // refusal only from the failed copy.
    bool m_failWideCopy;
};

TEST(KelStringRep, SlotsStandInTheSharedOrder)
{
    // IUnknown takes slots 0 to 2, so the first own method is 3. Callers built separately call by
    // slot number, so moving or inserting a method would break them.
    EXPECT_EQ(SlotOf(&IAutoKelString::SetBStr), 3);
    EXPECT_EQ(SlotOf(&IAutoKelString::IsStringRep), 9);
    EXPECT_EQ(SlotOf(&IAutoKelString::CreateNewString), 13);
    EXPECT_EQ(SlotOf(&Kel::IKelString::GetVariant), 14);
    EXPECT_EQ(SlotOf(&Kel::IKelString::Free), 16);
    EXPECT_EQ(SlotOf(&Kel::IKelString::Text), 18);

    // The characters follow the header directly.
    String s(u"abc");
    auto* header = reinterpret_cast<const unsigned char*>(RepOfText(s));
    // The header is two pointers and four 32-bit words, 32 bytes with 8-byte pointers. FromText
    // relies on this fixed distance to get from the characters back to the rep.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(s.c_str()) - header, 2 * sizeof(void*) + 16);
    uint32_t words[4];
    std::memcpy(words, header + 2 * sizeof(void*), sizeof words);
    EXPECT_EQ(words[2], 32u);  // capacity
    EXPECT_EQ(words[3], 4u);   // length with terminator
    EXPECT_EQ(words[1], 1u);   // references
}

TEST(KelStringRep, AnswersItsThreeInterfacesAtItself)
{
    String s(u"x");
    IAutoKelString* face = s.Interface();
    for (const IID& iid : {Kel::IKelString::iid, IAutoKelString::iid, IUnknown::iid}) {
        void* out = nullptr;
        ASSERT_EQ(face->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(RepOfText(s)));
        // A successful QueryInterface adds a reference. This gives it back, and the count of 1 at
        // the end shows that none was left over.
        face->Release();
    }
    // Starts as a non-null value so that the check can tell whether a failed query clears the
    // result.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(face->QueryInterface(IClassFactory::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(RepOfText(s)->RefCount(), 1);
}

TEST(KelStringRep, BStrSlots)
{
    String s(u"hello");
    IAutoKelString* face = s.Interface();
    BSTR out = SysAllocString(u"stale");
    // The argument is read as well as written, so it must hold null or a valid BSTR on entry.
    ASSERT_EQ(face->GetBStr(&out), S_OK);  // the old BSTR is freed
    EXPECT_EQ(std::u16string(out, SysStringLen(out)), u"hello");
    SysFreeString(out);
    EXPECT_EQ(face->GetBStr(nullptr), E_FAIL);

    out = nullptr;
    // Empty text comes back as a null BSTR with S_OK, not as an allocated empty one.
    EXPECT_EQ(String().Interface()->GetBStr(&out), S_OK);
    EXPECT_EQ(out, nullptr);

    BSTR text = SysAllocString(u"new");
    // SetBStr writes into the rep in place, which is why s changes although only the interface is
    // used. It can therefore work only for an unshared rep with enough room.
    EXPECT_EQ(face->SetBStr(text), S_OK);
    EXPECT_EQ(s.ToU16String(), u"new");
    EXPECT_EQ(face->SetBStr(nullptr), S_OK);
    EXPECT_TRUE(s.IsEmpty());
    // 32 characters need 33 units with the terminator, one more than the rep has.
    BSTR tooLong = SysAllocString(std::u16string(32, u'a').c_str());
    EXPECT_EQ(face->SetBStr(tooLong), E_FAIL);
    String other = s;
    EXPECT_EQ(face->SetBStr(text), E_FAIL);  // shared
    // A default string stands on the common empty rep, and writing there would change other empty
    // strings.
    EXPECT_EQ(String().Interface()->SetBStr(text), E_FAIL);
    SysFreeString(text);
    SysFreeString(tooLong);

    VARIANT v;
    ASSERT_EQ(String(u"var").KelInterface()->GetVariant(&v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.bstrVal), u"var");
    VariantClear(&v);
    ASSERT_EQ(String().KelInterface()->GetVariant(&v), S_OK);
    EXPECT_EQ(v.bstrVal, nullptr);
}

TEST(KelStringRep, QuerySlots)
{
    String s(u"abcd");
    String sharer = s;
    IAutoKelString* face = s.Interface();
    VARIANT_BOOL flag = 0;
    LONG n = 0, size = 0;
    EXPECT_EQ(face->IsEmpty(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    face->GetLength(&n);
    EXPECT_EQ(n, 4);
    face->IsShared(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    face->GetCapacity(&n);
    EXPECT_EQ(n, 31);
    face->LengthAndCharSize(&n, &size);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(face->IsStringRep(), 9);
    EXPECT_EQ(s.KelInterface()->Length(), 4);
    EXPECT_EQ(s.KelInterface()->Text(), s.c_str());
    // A null result pointer gives E_POINTER here but E_FAIL from GetBStr.
    EXPECT_EQ(face->IsEmpty(nullptr), E_POINTER);

    char16_t buffer[5];
    // Four characters and the terminator take 10 bytes. One byte less is refused outright, with no
    // shortened copy.
    EXPECT_EQ(face->CopyBytesFromFirstChar(9, reinterpret_cast<BYTE*>(buffer)), E_FAIL);
    ASSERT_EQ(face->CopyBytesFromFirstChar(10, reinterpret_cast<BYTE*>(buffer)), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"abcd");

    IAutoKelString* fresh = nullptr;
    ASSERT_EQ(face->CreateNewString(40, &fresh), S_OK);
    String adopted;
    adopted = fresh;  // shares: one more reference
    // CreateNewString hands over one reference and the assignment adds its own. Releasing the
    // first leaves the string as the sole owner.
    fresh->Release();
    EXPECT_EQ(adopted.Capacity(), 40);
    EXPECT_EQ(RepOfText(adopted)->RefCount(), 1);
    ASSERT_EQ(face->CreateNewString(3, &fresh), S_OK);
    String small(fresh);
    fresh->Release();
    // A small request is raised to the usual minimum, 32 units with the terminator.
    EXPECT_EQ(small.Capacity(), 31);
}

TEST(KelStringRep, IsEqualAgainstOwnAndForeignStrings)
{
    String a(u"same");
    String b(u"same");
    VARIANT_BOOL equal = 0;
    a.Interface()->IsEqual(b.Interface(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    a.Interface()->IsEqual(String(u"diff").Interface(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);

    ForeignString foreignEmpty(u"");
    String().Interface()->IsEqual(&foreignEmpty, &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    ForeignString foreign(u"same");
    // The foreign object's own IsEqual only answers E_NOTIMPL, so the rep has to fetch the other
    // text and compare it itself.
    a.Interface()->IsEqual(&foreign, &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    String(u"sam").Interface()->IsEqual(&foreign, &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
    a.Interface()->IsEqual(nullptr, &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(KelStringRep, CompareBStr)
{
    struct Case {
        const char16_t* own;
        const char16_t* bstr;  // null: a null BSTR
        int expected;
    };
    const Case cases[] = {
        {u"", nullptr, 0}, {u"", u"", 0},      {u"", u"a", -1},      {u"a", nullptr, 1},    {u"abc", u"abc", 0},
        {u"ab", u"abc", -1}, {u"abc", u"ab", 1}, {u"abd", u"abc", 1}, {u"\uFFFF", u"a", 1}, {u"a", u"\uFFFF", -1},
    };
    for (const Case& c : cases) {
        String own(c.own);
        BSTR bstr = c.bstr ? SysAllocString(c.bstr) : nullptr;
        EXPECT_EQ(RepOfText(own)->CompareBStr(bstr), c.expected) << std::string(Utf16ToUtf8(c.own));
        SysFreeString(bstr);
    }
}

TEST(KelStringRep, InterfacesAreSharedOrCopied)
{
    String own(u"own text");
    // The interface belongs to a real rep, so the new string shares it and copies nothing.
    String shared(own.Interface());
    EXPECT_EQ(shared.c_str(), own.c_str());

    ForeignString foreign(u"foreign \u00E9");
    String copied(&foreign);
    EXPECT_EQ(copied.ToU16String(), u"foreign \u00E9");
    // The text was copied, so no reference to the foreign object may remain.
    EXPECT_EQ(foreign.refs, 1);

    ForeignString narrow(u"narrow \u00E9", 1);
    EXPECT_EQ(String(&narrow).ToU16String(), u"narrow \u00E9");
    // It reports wide characters but refuses the 12-byte wide copy. The text can still arrive if
    // the string then asks for bytes and converts them.
    ForeignString failing(u"retry", 2, true);
    EXPECT_EQ(String(&failing).ToU16String(), u"retry");

    EXPECT_TRUE(String(static_cast<IAutoKelString*>(nullptr)).IsEmpty());

    auto* returned = new ForeignString(u"given");
    String adopted;
    // Adopting takes over the caller's reference: the creator's single one is released, so the
    // count falls to 0. The object does not delete itself, hence the delete below.
    adopted.AdoptInterface(returned);
    EXPECT_EQ(adopted.ToU16String(), u"given");
    EXPECT_EQ(returned->refs, 0);
    delete returned;
}

TEST(KelStringRep, AdoptBSTR)
{
    String s;
    // The string takes over the BSTR, so the test does not free it.
    s.AdoptBSTR(SysAllocString(u"plain"));
    EXPECT_EQ(s.ToU16String(), u"plain");
    EXPECT_EQ(s.Length(), 5);

    // A BSTR whose last counted character is already 0 gets no second terminator.
    const char16_t counted[] = u"abc";
    // Four units are counted, the last being the array's own zero. The length field must be 4 and
    // not 5, or Length would count the zero as text.
    s.AdoptBSTR(SysAllocStringLen(counted, 4));
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(RepOfText(s)->LengthField(), 4u);

    s.AdoptBSTR(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.AdoptBSTR(SysAllocString(u""));
    EXPECT_EQ(RepOfText(s), StringRep::DefaultStringRep());
}

// Callees as a COM interface would implement them.
HRESULT ReturnOwn(IAutoKelString** out)
{
    // This local string is gone on return. The AddRef below keeps the rep alive and is the
    // reference that the caller receives.
    String text(u"from callee");
    *out = text.Interface();
    (*out)->AddRef();
    return S_OK;
}

HRESULT ReturnForeign(IAutoKelString** out, ForeignString* foreign)
{
    // The caller gets a reference of its own and has to release it.
    foreign->AddRef();
    *out = foreign;
    return S_OK;
}

HRESULT ReturnBStr(BSTR* out)
{
    *out = SysAllocString(u"bstr result");
    return S_OK;
}

TEST(KelStringRep, OutArgumentAdaptors)
{
    String s(u"previous");
    // The adaptor lives until the end of the full expression, so the string is read only in a
    // later statement. A count of 1 then shows that the callee's reference was taken over without
    // adding another.
    ASSERT_EQ(ReturnOwn(s.OutArg()), S_OK);
    EXPECT_EQ(s.ToU16String(), u"from callee");
    EXPECT_EQ(RepOfText(s)->RefCount(), 1);

    ForeignString foreign(u"foreign result");
    ReturnForeign(s.OutArg(), &foreign);
    EXPECT_EQ(s.ToU16String(), u"foreign result");
    // The callee raised the count to 2. Back at 1, the string has copied the text and released
    // what it was given.
    EXPECT_EQ(foreign.refs, 1);

    ReturnBStr(s.BStrOutArg());
    EXPECT_EQ(s.ToU16String(), u"bstr result");

    // A callee that writes no result must leave the string empty, with the earlier text gone.
    auto returnNothing = [](IAutoKelString**) { return S_FALSE; };
    returnNothing(s.OutArg());
    EXPECT_TRUE(s.IsEmpty());
}

} // namespace
