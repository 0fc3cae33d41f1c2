/*
 * Copies a unit out of an IUnitName into a plain UnitInfo, compares and orders such values, and
 * implements UnitEntry, which holds one UnitInfo behind the COM face. UnitInfoOf goes through the
 * getters, so it also works on an implementation of the face other than UnitEntry. The setters
 * change the held value in place, while Clone makes a separate object from it. Read and Write must
 * keep the same field order: prefix index, name, flags.
 */
#include "app/data/units/UnitNames.h"

#include <new>

#include "base/number/NumberText.h"
#include "framework/client/messages/MessageClassIds.h"

namespace {

// Indexes 1 and 8 both show no prefix character, so 1 is compared as 8; another index, such as 7,
// passes through unchanged.
LONG ComparablePrefix(LONG index)
{
    return index == BaseUnitsScaleInfo::kNoPrefixIndex ? BaseUnitsScaleInfo::kUnitPrefixIndex : index;
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// <0, 0 or >0 as a sorts before, with or after b.
int CompareNoCase(const Kel::String& a, const Kel::String& b)
{
    const std::u16string_view x = a.View(), y = b.View();
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const char16_t p = FoldAscii(x[i]), q = FoldAscii(y[i]);
        if (p != q)
            return p < q ? -1 : 1;
    }
    // Without a difference in the shared part the shorter text sorts first: "Pa" comes before
    // "pas".
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace

UnitInfo UnitInfoOf(IUnitName* unit)
{
    UnitInfo info;
    if (!unit)
        return info;
    // The getters' results are not checked. The locals start at the defaults, so a getter that
    // fails without writing leaves prefix index 1 and flags 0.
    LONG prefix = info.prefixIndex, flags = 0;
    unit->GetPrefixIndex(&prefix);
    unit->GetFlags(&flags);
    unit->GetName(VARIANT_FALSE, info.name.OutArg());
    info.prefixIndex = prefix;
    info.flags = static_cast<ULONG>(flags);
    return info;
}

Kel::String UnitInfoName(const UnitInfo& unit, bool withPrefix)
{
    const char16_t prefix = withPrefix ? PrefixAtIndex(unit.prefixIndex) : 0;
    if (prefix == 0)
        return unit.name;
    Kel::String text;
    text += prefix;
    text += unit.name;
    return text;
}

bool IsUnitNameEmpty(IUnitName* unit) { return UnitInfoOf(unit).name.IsEmpty(); }

bool IsSameUnit(const UnitInfo& a, const UnitInfo& b)
{
    if (a.name.IsEmpty())
        return b.name.IsEmpty();
    // A named a never equals a nameless b, because the names differ. Flags compare by value, so 1
    // and 2 are different.
    return ComparablePrefix(a.prefixIndex) == ComparablePrefix(b.prefixIndex) && a.name == b.name &&
           a.flags == b.flags;
}

bool UnitSortsBefore(const UnitInfo& a, const UnitInfo& b)
{
    if (const int byName = CompareNoCase(a.name, b.name); byName != 0)
        return byName < 0;
    // The raw indexes count here: "V" at index 1 sorts before "V" at index 8, although IsSameUnit
    // takes them as equal.
    if (a.prefixIndex != b.prefixIndex)
        return a.prefixIndex < b.prefixIndex;
    return static_cast<LONG>(a.flags) < static_cast<LONG>(b.flags);
}

const UnitInfo& VoltUnit()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const UnitInfo volt{0, BaseUnitsScaleInfo::kUnitPrefixIndex, Kel::String(u"V")};
    return volt;
}

const UnitInfo& EmptyUnit()
{
    static const UnitInfo empty{0, BaseUnitsScaleInfo::kNoPrefixIndex, Kel::String()};
    return empty;
}

// ---- UnitEntry

IUnitName* UnitEntry::Create(const UnitInfo& unit) { return new UnitEntry(unit); }

TQuonId UnitEntry::ClassId() { return KymarClassId<kClassNumber>::ClassId(); }

HRESULT UnitEntry::GetPrefixIndex(LONG* index)
{
    if (!index)
        return E_INVALIDARG;
    *index = m_unit.prefixIndex;
    return S_OK;
}

HRESULT UnitEntry::GetName(VARIANT_BOOL withPrefix, IAutoKelString** name)
{
    if (!name)
        return E_INVALIDARG;
    return Kel::HandOutText(UnitInfoName(m_unit, withPrefix != VARIANT_FALSE), name);
}

HRESULT UnitEntry::GetFlags(LONG* flags)
{
    if (!flags)
        return E_INVALIDARG;
    *flags = static_cast<LONG>(m_unit.flags);
    return S_OK;
}

HRESULT UnitEntry::SetPrefixIndex(LONG index)
{
    m_unit.prefixIndex = index;
    return S_OK;
}

HRESULT UnitEntry::SetName(IAutoKelString* name)
{
    if (!name)
        return E_INVALIDARG;
    m_unit.name = Kel::String(name);
    return S_OK;
}

HRESULT UnitEntry::SetFlags(LONG flags)
{
    // A nonzero value becomes 1, so 5 is stored as 1. The constructor and Read keep the flags as
    // they come.
    m_unit.flags = flags != 0 ? 1 : 0;
    return S_OK;
}

HRESULT UnitEntry::Clone(IUnitName** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = new (std::nothrow) UnitEntry(m_unit);
    // The nothrow allocation turns a lack of memory into a result code, where Create would throw.
    return *copy ? S_OK : E_OUTOFMEMORY;
}

HRESULT UnitEntry::Read(IBinInStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    ULONG prefix = 0;
    if (FAILED(stream->ReadWord32(&prefix)) || FAILED(stream->StreamState()))
        return E_FAIL;
    // Fields are stored as they arrive: if the name then fails, the new prefix index stands beside
    // the old name and flags.
    m_unit.prefixIndex = static_cast<LONG>(prefix);
    Kel::String name;
    if (FAILED(stream->ReadKelString(name.OutArg())) || FAILED(stream->StreamState()))
        return E_FAIL;
    m_unit.name = name;
    ULONG flags = 0;
    if (FAILED(stream->ReadWord32(&flags)) || FAILED(stream->StreamState()))
        return E_FAIL;
    m_unit.flags = flags;
    return S_OK;
}

HRESULT UnitEntry::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_INVALIDARG;
    stream->WriteWord32(static_cast<ULONG>(m_unit.prefixIndex));
    stream->WriteKelString(m_unit.name.Interface());
    stream->WriteWord32(m_unit.flags);
    // The results of the single writes are dropped; the stream's state after the last one decides.
    return SUCCEEDED(stream->StreamState()) ? S_OK : E_FAIL;
}

HRESULT UnitEntry::GetObjId(TQuonId* id)
{
    if (!id)
        return E_INVALIDARG;
    *id = ClassId();
    return S_OK;
}
