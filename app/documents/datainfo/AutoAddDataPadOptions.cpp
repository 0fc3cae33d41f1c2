/*
 * Carries the automatic data pad setting, an on/off flag and an interval, as a persistent message.
 * Read and Write use the same layout, one byte followed by a double, so a change to one needs the
 * same change in the other. Clients get the values through IDataPadOptions.
 */
#include "app/documents/datainfo/AutoAddDataPadOptions.h"

#include "app/documents/recording/KymarDocument.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace Kymar {

namespace {

QuonPersistClass<AutoAddDataPadOptions> gAutoAddDataPadOptionsClass;

} // namespace

TQuonId DataPadOptionsTypeId::ClassId() { return DataPadOptionsMessageId(); }

AutoAddDataPadOptions::AutoAddDataPadOptions() : PersistentIdMessage(DataPadOptionsMessageId(), kFlags) {}

HRESULT AutoAddDataPadOptions::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Only this interface is answered here; the base class handles the others.
    if (riid == IDataPadOptions::iid) {
        *object = static_cast<IDataPadOptions*>(this);
        AddRef();
        return S_OK;
    }
    return QuonIdMessage::QueryInterface(riid, object);
}

HRESULT AutoAddDataPadOptions::GetAutoAdd(VARIANT_BOOL* on, double* seconds)
{
    if (!on || !seconds)
        return E_POINTER;
    *on = enabled ? VARIANT_TRUE : VARIANT_FALSE;
    *seconds = interval;
    return S_OK;
}

HRESULT AutoAddDataPadOptions::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    BYTE flag = 0;
    HRESULT hr = stream->ReadByte(&flag);
    if (FAILED(hr))
        return hr;
    // Any nonzero byte counts as on. The flag is stored before the interval is read, so it stays
    // changed if that read fails.
    enabled = flag != 0;
    // A cut stream leaves the interval as it was.
    double seconds = 0;
    if (FAILED(hr = stream->ReadDouble(&seconds)))
        return hr;
    interval = seconds;
    return hr;
}

HRESULT AutoAddDataPadOptions::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    const HRESULT hr = stream->WriteByte(enabled ? 1 : 0);
    if (FAILED(hr))
        return hr;
    return stream->WriteDouble(interval);
}

void AutoAddDataPadOptions::Describe(std::ostream& out) const
{
    QuonIdMessage::Describe(out);
    out << "Auto add: " << (enabled ? 1 : 0) << " Interval: " << interval;
}

IPersistClassObject* AutoAddDataPadOptionsClass() { return &gAutoAddDataPadOptionsClass; }

} // namespace Kymar
