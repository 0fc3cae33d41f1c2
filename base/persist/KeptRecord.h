#pragma once
// Records of classes that no class object can load. The reader skips such a record and
// returns its error as always; a caller that must not lose it (a settings registrar
// that is saved again) asks the stream for it afterwards and gets an object that writes
// the record again into another stream. The record's own type identifier and the
// records nested in it (found through the object table) are rewritten by the new
// stream, so their indexes, family numbers and check offsets fit there; the bytes
// between them are copied as they are.
#include <string>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

namespace Kel {

// Answered by the full reader.
struct IKeptRecordSource : IUnknown {
    static constexpr IID iid = MakeGuid("5B0E7C21-9A43-4D6E-8F12-3C4B5A697801");
    // The record that the last object read skipped because its class is not registered,
    // with one reference; E_FAIL and null when the last read skipped none, or when the
    // record cannot be kept whole.
    virtual HRESULT TakeUnknownRecord(IPersistObject** record) = 0;

protected:
    ~IKeptRecordSource() = default;
};

// Answered by a kept record, so that its holder can tell it from a loaded object.
struct IKeptRecord : IUnknown {
    static constexpr IID iid = MakeGuid("5B0E7C22-9A43-4D6E-8F12-3C4B5A697801");
    // The extension that the record's stream named for its class (empty when none), so
    // that the streams it is written into name it too.
    virtual const char16_t* ExtensionName() = 0;

protected:
    ~IKeptRecord() = default;
};

struct KeptRecordPart {
    std::string bytes;                 // copied as they are
    COMPtr<IPersistObject> child;      // then this nested record, or none
};

// Makes a kept record: the type identifier, then its parts in order.
IPersistObject* NewKeptRecord(TQuonId type, std::vector<KeptRecordPart> parts, const Kel::String& extension);
bool IsKeptRecord(IUnknown* object);
// The extension named for a kept record's class; empty for other objects.
Kel::String KeptRecordExtension(IUnknown* object);
// Asks the stream for the record its last read skipped; null when there is none.
COMPtr<IPersistObject> TakeUnknownRecord(IBinInStream* stream);

} // namespace Kel
