/*
 * Carries two settings as a framework message whose stream form is one byte for the flag, then one
 * double for the interval. Read and Write must keep that order in step, because nothing in the
 * stream marks the fields.
 */
#include "app/shell/AutoAddDataPadOptions.h"

#include <new>

#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassObjects.h"

namespace {

constexpr GUID kOptionsFamily = MakeGuid("87D10242-0F0D-11D3-B871-008048C36FE8");
constexpr uint16_t kOptionsNumber = 11;

QuonPersistClass<AutoAddDataPadOptions> gAutoAddDataPadOptionsClass;

} // namespace

TQuonId AutoAddDataPadOptions::StaticClassId()
{
    // Only kept once the framework could give the family its dynamic id.
    static TQuonId id = 0;
    // While the family has no dynamic id the answer is 0 and the next call asks again; a message
    // made in that time is constructed with 0.
    if (id == 0)
        id = QueryDynamicId(kOptionsFamily) != 0 ? QuonIdOf(kOptionsFamily, kOptionsNumber) : 0;
    return id;
}

AutoAddDataPadOptions::AutoAddDataPadOptions() : QuonIdMessage(StaticClassId(), kMessageFlags) {}

HRESULT AutoAddDataPadOptions::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    unsigned char flag = 0;
    HRESULT hr = stream->ReadByte(&flag);
    if (FAILED(hr))
        return hr;
    // Stored before the interval is read, so a stream that ends after the byte returns a failure
    // with the new flag already in place.
    autoAdd = flag != 0;
    // A cut stream leaves the interval as it was.
    double interval = 0;
    hr = stream->ReadDouble(&interval);
    if (FAILED(hr))
        return hr;
    selectionInterval = interval;
    return S_OK;
}

HRESULT AutoAddDataPadOptions::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = stream->WriteByte(autoAdd ? 1 : 0);
    if (FAILED(hr))
        return hr;
    return stream->WriteDouble(selectionInterval);
}

void AutoAddDataPadOptions::Describe(std::ostream& out) const
{
    QuonIdMessage::Describe(out);
    out << "Auto add: " << (autoAdd ? 1 : 0) << " Interval: " << selectionInterval;
}

// Null when memory runs out, not an exception.
QuonIdMessage* AutoAddDataPadOptions::CreateCopy() const { return new (std::nothrow) AutoAddDataPadOptions(*this); }


IPersistClassObject* AutoAddDataPadOptionsClass() { return &gAutoAddDataPadOptionsClass; }
