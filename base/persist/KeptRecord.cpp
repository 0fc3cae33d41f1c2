/*
 * Keeps a record whose class cannot be loaded as an object that can be written into another
 * stream. NewKeptRecord wraps a type identifier and a list of parts, and Write later replays those
 * parts in order. The query helpers recognise such an object by asking it for IKeptRecord, and
 * TakeUnknownRecord obtains one from a reader that answers IKeptRecordSource.
 */
#include "base/persist/KeptRecord.h"

#include "platform/com/ComObject.h"

namespace Kel {

namespace {

class KeptRecord final : public SingleThreadComObject<IPersistObject, IKeptRecord> {
public:
    KeptRecord(TQuonId type, std::vector<KeptRecordPart> parts, const Kel::String& extension)
        : ComObjectBase(0), m_type(type), m_parts(std::move(parts)), m_extension(extension)
    {
    }

    const char16_t* ExtensionName() override { return m_extension.c_str(); }

    HRESULT GetObjId(TQuonId* id) override
    {
        if (!id)
            return E_POINTER;
        *id = m_type;
        return S_OK;
    }
    HRESULT Write(IBinOutStream* stream) override
    {
        if (!stream)
            return E_POINTER;
        // A part may hold bytes, a child or both. Parts {"ab", A} and {"c", none} give ab, the
        // shared object A, then c.
        for (const KeptRecordPart& part : m_parts) {
            if (!part.bytes.empty() &&
                FAILED(stream->WriteBytes(part.bytes.data(), static_cast<ULONG>(part.bytes.size()))))
                return E_FAIL;
            if (part.child) {
                HRESULT hr = stream->WriteSharedObject(part.child);
                if (FAILED(hr))
                    return hr;
            }
        }
        return stream->StreamState();
    }
    // Its class is not there to read it.
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }

private:
    ~KeptRecord() override = default;
    TQuonId m_type;
    std::vector<KeptRecordPart> m_parts;
    Kel::String m_extension;
};

} // namespace

IPersistObject* NewKeptRecord(TQuonId type, std::vector<KeptRecordPart> parts, const Kel::String& extension)
{
    IPersistObject* record = new KeptRecord(type, std::move(parts), extension);
    // The object starts with a count of 0, so this is the one reference the caller must release.
    record->AddRef();
    return record;
}

bool IsKeptRecord(IUnknown* object)
{
    if (!object)
        return false;
    IKeptRecord* kept = nullptr;
    if (FAILED(object->QueryInterface(IKeptRecord::iid, reinterpret_cast<void**>(&kept))) || !kept)
        return false;
    // The query was only a test, so its reference goes back at once.
    kept->Release();
    return true;
}

Kel::String KeptRecordExtension(IUnknown* object)
{
    IKeptRecord* kept = nullptr;
    if (!object || FAILED(object->QueryInterface(IKeptRecord::iid, reinterpret_cast<void**>(&kept))) || !kept)
        return Kel::String();
    // Taken while the reference is still held, because ExtensionName points into the record's own
    // string.
    Kel::String name(kept->ExtensionName());
    kept->Release();
    return name;
}

COMPtr<IPersistObject> TakeUnknownRecord(IBinInStream* stream)
{
    COMPtr<IPersistObject> record;
    IKeptRecordSource* source = nullptr;
    if (!stream || FAILED(stream->QueryInterface(IKeptRecordSource::iid, reinterpret_cast<void**>(&source))) ||
        !source)
        return record;
    IPersistObject* taken = nullptr;
    // The source hands over one reference, and Attach takes it without counting again.
    if (SUCCEEDED(source->TakeUnknownRecord(&taken)))
        record.Attach(taken);
    source->Release();
    return record;
}

} // namespace Kel
