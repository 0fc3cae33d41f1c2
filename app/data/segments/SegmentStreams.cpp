/*
 * Writes block sources and settings that several records share once per map stream, and by number
 * after that. The writers look the object up in the stream's map: a new one gets a number with the
 * new-object bit set, followed by its content, and a known one gets the bare number. The readers
 * turn that word back into the default object, an entry of the stream's array, or a new object
 * which they read and add to the array for later words.
 */
#include "app/data/segments/SegmentStreams.h"

#include "base/errors/Errors.h"
#include "base/persist/BinStream.h"
#include "framework/client/messages/SharedHandles.h"

namespace Kymar {

namespace {

// Only the addresses matter: they are passed to the array as tags that tell sources from settings.
// Both must stay separate objects although they hold the same value.
const char kSourceKind = 0;
const char kSettingsKind = 0;

template <typename Object>
uint32_t NumberFor(IBinOutStream* stream, Object* object, bool& isNew)
{
    Kel::SaveHandleMap* map = Kel::SaveHandleMap::Of(stream);
    if (!map)
        throw XKel(E_INVALIDARG);
    isNew = false;
    if (const uint32_t number = map->Find(object))
        return number;
    isNew = true;
    // The map's entry holds a reference, given back by the callback. Without it a freed object's
    // address could be reused, and Find would return the old number for a different object.
    ++object->refCount;
    return map->Add(object, [object] {
        if (--object->refCount == 0)
            object->Delete();
    });
}

Kel::LoadHandleArray& ArrayOf(IBinInStream* stream, Kel::HandleWord& word)
{
    Kel::LoadHandleArray* array = Kel::LoadHandleArray::Of(stream);
    if (!array)
        throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    if (FAILED(Kel::ReadHandleWord(stream, *array, word)))
        throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    return *array;
}

} // namespace

void WriteBlockSourceHandle(IBinOutStream* stream, Kel::BlkIStream* source)
{
    if (!source)
        source = Kel::BlkIStream::Empty();
    bool isNew = false;
    const uint32_t number = NumberFor(stream, source, isNew);
    stream->WriteWord32(isNew ? number | Kel::kNewSharedObjectBit : number);
    // The content follows its word directly, since the reader goes on to it as soon as it sees a
    // new object.
    if (isNew)
        source->WriteDescription(stream);
}

Kel::BlkIStreamRef ReadBlockSourceHandle(IBinInStream* stream)
{
    Kel::HandleWord word;
    Kel::LoadHandleArray& array = ArrayOf(stream, word);
    Kel::BlkIStream* source = nullptr;
    if (word.kind == Kel::HandleWord::kDefault) {
        source = Kel::BlkIStream::Empty();
    } else if (word.kind == Kel::HandleWord::kExisting) {
        source = static_cast<Kel::BlkIStream*>(array.At(word.index, &kSourceKind));
        if (!source)
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    } else {
        Kel::BlkIStream* read = Kel::BlkIStream::ReadDescription(stream);
        if (!read)
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
        // The array keeps the interned stream's reference.
        source = read->Intern();
        array.Add(source, &kSourceKind, [source] { source->Release(); });
    }
    // This reference is for the caller and is separate from the one the array's callback releases.
    source->AddRef();
    return Kel::BlkIStreamRef(source);
}

void WriteSettingsHandle(IBinOutStream* stream, DataSettings::SettingsRep* settings)
{
    if (!settings)
        settings = &DataSettings::DefaultSettingsRep();
    bool isNew = false;
    const uint32_t number = NumberFor(stream, settings, isNew);
    stream->WriteWord32(isNew ? number | Kel::kNewSharedObjectBit : number);
    if (isNew)
        settings->Write(stream);
}

RefCountPtr<DataSettings::SettingsRep> ReadSettingsHandle(IBinInStream* stream)
{
    Kel::HandleWord word;
    Kel::LoadHandleArray& array = ArrayOf(stream, word);
    DataSettings::SettingsRep* settings = nullptr;
    if (word.kind == Kel::HandleWord::kDefault) {
        settings = &DataSettings::DefaultSettingsRep();
    } else if (word.kind == Kel::HandleWord::kExisting) {
        settings = static_cast<DataSettings::SettingsRep*>(array.At(word.index, &kSettingsKind));
        if (!settings)
            throw XKel(Kel::KEL_E_MAPSTREAMREAD);
    } else {
        auto* read = new DataSettings::SettingsRep();
        if (const HRESULT hr = read->Read(stream); FAILED(hr)) {
            // Nothing else owns the object yet, so it is deleted here before the read's own error
            // code is thrown on.
            read->Delete();
            throw XKel(hr);
        }
        settings = read;
        array.Add(read, &kSettingsKind, [read] {
            if (--read->refCount == 0)
                read->Delete();
        });
    }
    // Counted for the returned pointer, in all three cases, so the default object is counted as
    // well.
    ++settings->refCount;
    return RefCountPtr<DataSettings::SettingsRep>(settings);
}

} // namespace Kymar
