/*
 * Keeps a counted reference to a units conversion and carries it through a stream. Write looks the
 * conversion up by address in the stream's save map, and Read resolves the word through the load
 * array; both tables hold references of their own until the stream goes. The default conversion
 * and the reading of records come from gLibrary, so SetUnitsLibrary has to run before handles that
 * need either.
 */
#include "framework/client/messages/UnitConvHandle.h"

#include "base/errors/ResultCodes.h"
#include "base/persist/BinStream.h"
#include "framework/client/messages/SharedHandles.h"

namespace {

UnitsLibrary gLibrary;

// The kind under which conversions are kept in a stream's load array.
const char kConversionKind = 0;

// Null until a library is installed, which leaves a default-made handle empty.
UnitConvRep* DefaultConversion() { return gLibrary.defaultConversion ? gLibrary.defaultConversion() : nullptr; }

} // namespace

void SetUnitsLibrary(const UnitsLibrary& library) { gLibrary = library; }

UnitConvHandle::UnitConvHandle() { Assign(DefaultConversion()); }

UnitConvHandle::UnitConvHandle(UnitConvRep* conversion) { Assign(conversion); }

UnitConvHandle::UnitConvHandle(const UnitConvHandle& other) { Assign(other.m_rep); }

UnitConvHandle& UnitConvHandle::operator=(const UnitConvHandle& other)
{
    Assign(other.m_rep);
    return *this;
}

UnitConvHandle::~UnitConvHandle()
{
    if (m_rep)
        m_rep->Release();
}

void UnitConvHandle::Assign(UnitConvRep* conversion)
{
    // Assigning the conversion already held takes a count of 1 to 2 and back to 1; releasing first
    // would delete it.
    if (conversion)
        conversion->AddRef();
    UnitConvRep* old = m_rep;
    m_rep = conversion;
    if (old)
        old->Release();
}

HRESULT UnitConvHandle::Write(IBinOutStream* stream) const
{
    auto* table = Kel::SaveHandleMap::Of(stream);
    if (!table)
        return E_INVALIDARG;
    // An empty handle has no stream form, so it fails before a word is written.
    if (!m_rep)
        return E_FAIL;
    if (const uint32_t number = table->Find(m_rep))
        return stream->WriteWord32(number);
    // This reference keeps the address in use while the map knows it; otherwise a later conversion
    // could be allocated there and be taken for this one.
    UnitConvRep* held = m_rep;
    held->AddRef();
    const uint32_t number = table->Add(held, [held] { held->Release(); });
    stream->WriteWord32(number | kNewConversionBit);
    return m_rep->WriteRecord(stream);
}

HRESULT UnitConvHandle::Read(IBinInStream* stream)
{
    auto* table = Kel::LoadHandleArray::Of(stream);
    if (!table)
        return E_INVALIDARG;
    Kel::HandleWord word;
    if (const HRESULT hr = Kel::ReadHandleWord(stream, *table, word); FAILED(hr))
        return hr;
    if (word.kind == Kel::HandleWord::kDefault) {
        Assign(DefaultConversion());
        return S_OK;
    }
    if (word.kind == Kel::HandleWord::kNew) {
        if (!gLibrary.readConversion)
            return Kel::KEL_E_MAPSTREAMREAD;
        UnitConvRep* made = gLibrary.readConversion(stream);
        if (!made)
            return Kel::KEL_E_MAPSTREAMREAD;
        // The reader's reference goes to the table.
        table->Add(made, &kConversionKind, [made] { made->Release(); });
        // The count is now 2, one for the table and one for this handle, so either may go first.
        Assign(made);
        return S_OK;
    }
    // Settings and block sources share the numbering, so a valid index may hold another kind; At
    // then gives null.
    auto* known = static_cast<UnitConvRep*>(table->At(word.index, &kConversionKind));
    if (!known)
        return Kel::KEL_E_MAPSTREAMREAD;
    Assign(known);
    return S_OK;
}
