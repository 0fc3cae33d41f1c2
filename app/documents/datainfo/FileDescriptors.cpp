/*
 * Keeps the process-wide lists of file types, view classes, document classes and singletons, and
 * answers questions about them. AddBuiltInFileDescriptors fills the file-type list with the
 * built-in formats, and CollectClasses appends what the framework's object factory offers for a
 * category. FindFileDescriptor then resolves a format id to its descriptor, and EnumSaveFormats
 * adds the storage providers that accept a given document. The state sits in the single
 * DocumentGlobals object, so the filling has to come before the lookups, and
 * ReleaseDocumentGlobals ends the use of both.
 */
#include "app/documents/datainfo/FileDescriptors.h"

#include <algorithm>
#include <span>

#include "base/bootlog/ComDebugClass.h"
#include "base/files/DocumentStorage.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/ComObject.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

// Keeps the file type's text out of the storage providers' offers for a document.
constexpr ULONG kProviderNotForSaving = 0x40000000;

// The first five texts describe the built-in descriptors; the last three belong to none of them
// and are reached through FileTypeText by id.
constexpr resource::StringResource kFileTypeTexts[] = {
    {kIdsKymarDataFile, u"Kymar data file"},
    {kIdsTextFile, u"Text file"},
    {kIdsKymarSettingsFile, u"Kymar settings file"},
    {kIdsDataPadText, u"Data Pad as text"},
    {kIdsDataPadWorkbook, u"Data Pad as workbook"},
    {kIdsAllFiles, u"All files"},
    {kIdsKymarFiles, u"Kymar files"},
    {kIdsDataPadData, u"Data Pad data"},
};

// One file type as a COM object. Its values are set in the constructor and only read afterwards,
// so the same descriptor can be shared by the global list and by enumerators.
class QuonFileDesriptor final : public SingleThreadComObject<IDocFileDescr, ComUnlisted<COMDebugClass>> {
public:
    QuonFileDesriptor(TQuonId formatId, const Kel::String& extension, const Kel::String& description,
                      int32_t capabilities, int32_t scopes)
        : m_extension(extension), m_description(description), m_formatId(formatId), m_capabilities(capabilities),
          m_scopes(scopes)
    {
    }

    HRESULT GetExtension(IAutoKelString** extension) override { return Kel::HandOutText(m_extension, extension); }
    HRESULT GetDescription(IAutoKelString** description) override { return Kel::HandOutText(m_description, description); }
    HRESULT GetCapabilities(int32_t* capabilities) override { return Put(m_capabilities, capabilities); }
    HRESULT GetFormatClassId(TQuonId* id) override { return Put(m_formatId, id); }
    HRESULT GetScopes(int32_t* scopes) override { return Put(m_scopes, scopes); }
    const char16_t* DebugClassName() const override { return u"QuonFileDesriptor"; }

private:
    // Shared by the getters of plain values: a null output answers E_POINTER and nothing is
    // written.
    template <typename T>
    static HRESULT Put(T value, T* out)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    Kel::String m_extension;
    Kel::String m_description;
    TQuonId m_formatId;
    int32_t m_capabilities;
    int32_t m_scopes;
};

// Walks its own copy of a descriptor list, so later changes to the global list do not disturb a
// running enumeration. The position never passes the end of the list: Next stops there and Skip is
// cut to what is left.
class DescriptorEnumerator final : public SingleThreadComObject<IEnumDocFileDescr> {
public:
    explicit DescriptorEnumerator(std::vector<Kel::COMPtr<IDocFileDescr>> list, size_t position = 0)
        : m_list(std::move(list)), m_position(position)
    {
    }

    HRESULT Next(ULONG count, IDocFileDescr** descriptors, ULONG* fetched) override
    {
        // A null array is accepted only for a count of 0, which then succeeds with nothing
        // fetched.
        if (!descriptors && count > 0)
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_position < m_list.size(); ++n, ++m_position)
            m_list[m_position].CopyTo(&descriptors[n]);
        if (fetched)
            *fetched = n;
        // S_FALSE tells the caller that the list ran out. With five entries and position 3,
        // Next(4) hands out two and sets fetched to 2.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        const size_t left = m_list.size() - m_position;
        // Cutting the step to the remaining entries keeps the subtraction above from wrapping
        // below zero on a later call. At position 3 of 5, Skip(4) moves to 5 and answers S_FALSE.
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    // The copy starts at the current position, not at the beginning, and the two then move
    // independently.
    HRESULT Clone(IEnumDocFileDescr** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new DescriptorEnumerator(m_list, m_position);
        return S_OK;
    }

private:
    std::vector<Kel::COMPtr<IDocFileDescr>> m_list;
    size_t m_position;
};

// Class objects that do not answer the wanted interface are left out quietly. Entries already in
// the list stay, so repeated calls with one category add its classes again.
template <typename I>
void CollectInto(const GUID& category, std::vector<Kel::COMPtr<I>>& list)
{
    for (const Kel::COMPtr<IQuonClassObject>& object : ClassObjectsOf(category)) {
        if (auto wanted = Kel::Query<I>(object.get()))
            list.push_back(wanted);
    }
}

} // namespace

TQuonId SaveFormatId(SaveFormat format)
{
    // The family id is asked for once and kept for the process, so every id built here shares it.
    // With a family of 5, Text gives 0x00050001.
    static const DynId family = QueryDynamicId(Quon::kSaveFormatFamily);
    return Quon::MakeQuonId(family, static_cast<uint16_t>(format));
}

Kel::String FileTypeText(UINT id)
{
    // Registers the table on the first call, ahead of the load that needs it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kFileTypeTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

Kel::COMPtr<IDocFileDescr> NewFileDescriptor(TQuonId formatId, const Kel::String& extension,
                                             const Kel::String& description, int32_t capabilities, int32_t scopes)
{
    Kel::COMPtr<IDocFileDescr> descriptor;
    // Attach takes over the new object's initial reference, so no extra one is left behind to
    // leak.
    descriptor.Attach(new QuonFileDesriptor(formatId, extension, description, capabilities, scopes));
    return descriptor;
}

Kel::String ExtensionOf(IDocFileDescr* descriptor)
{
    Kel::COMPtr<IAutoKelString> text;
    // A null descriptor, a failed call and a successful call that hands out no text all end as an
    // empty string, so callers need only one test.
    if (!descriptor || FAILED(descriptor->GetExtension(text.ClearForOutput())) || !text)
        return Kel::String();
    return Kel::String(text.get());
}

Kel::String DescriptionOf(IDocFileDescr* descriptor)
{
    Kel::COMPtr<IAutoKelString> text;
    if (!descriptor || FAILED(descriptor->GetDescription(text.ClearForOutput())) || !text)
        return Kel::String();
    return Kel::String(text.get());
}

// 0 stands for "no id", whether the descriptor is null or its call failed.
TQuonId FormatIdOf(IDocFileDescr* descriptor)
{
    TQuonId id = 0;
    if (!descriptor || FAILED(descriptor->GetFormatClassId(&id)))
        return 0;
    return id;
}

int32_t CapabilitiesOf(IDocFileDescr* descriptor)
{
    int32_t value = 0;
    if (!descriptor || FAILED(descriptor->GetCapabilities(&value)))
        return 0;
    return value;
}

int32_t ScopesOf(IDocFileDescr* descriptor)
{
    int32_t value = 0;
    if (!descriptor || FAILED(descriptor->GetScopes(&value)))
        return 0;
    return value;
}

DocumentGlobals& TheDocumentGlobals()
{
    // Created on first use, which spares callers any dependence on the order in which static
    // objects are constructed.
    static DocumentGlobals globals;
    return globals;
}

std::vector<Kel::COMPtr<IQuonClassObject>> ClassObjectsOf(const GUID& category)
{
    std::vector<Kel::COMPtr<IQuonClassObject>> objects;
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<IEnumClassObjects> found;
    // No factory or no enumerator gives an empty list, so callers simply find no classes.
    if (!factory || FAILED(factory->EnumCategory(&category, found.ClearForOutput())) || !found)
        return objects;
    for (;;) {
        IQuonClassObject* object = nullptr;
        ULONG fetched = 0;
        // Objects are fetched one at a time, and anything but a full S_OK answer ends the walk,
        // keeping what was found so far.
        if (found->Next(1, &object, &fetched) != S_OK || fetched != 1 || !object)
            break;
        Kel::COMPtr<IQuonClassObject> held;
        // Next hands the object over with a reference. Attach adopts it, and a second AddRef here
        // would leak the object.
        held.Attach(object);
        objects.push_back(held);
    }
    return objects;
}

// The overloads let callers outside use the template above; the type of the list decides which
// interface is asked for.
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IGlobalSingleton>>& list) { CollectInto(category, list); }
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<ICustomDocClass>>& list) { CollectInto(category, list); }
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IViewClass>>& list) { CollectInto(category, list); }
void CollectClasses(const GUID& category, std::vector<Kel::COMPtr<IDocFileDescr>>& list) { CollectInto(category, list); }

void AddBuiltInFileDescriptors()
{
    struct BuiltIn {
        SaveFormat format;
        const char16_t* extension;
        UINT description;
        int32_t capabilities;
        int32_t scopes;
    };
    // The data format has to stay first, because the loop below keeps the first descriptor it
    // makes as the data-file descriptor.
    static constexpr BuiltIn kBuiltIn[] = {
        {SaveFormat::Data, u"kelkym", kIdsKymarDataFile, kDataFileCapabilities, kWholeAndSelectionScopes},
        {SaveFormat::Text, u"txt", kIdsTextFile, kOtherCapabilities, kWholeAndSelectionScopes},
        {SaveFormat::Settings, u"kelset", kIdsKymarSettingsFile, kOtherCapabilities, kWholeScope},
        {SaveFormat::DataPadText, u"txt", kIdsDataPadText, kOtherCapabilities, kWholeScope},
        {SaveFormat::DataPadWorkbook, u"xls", kIdsDataPadWorkbook, kOtherCapabilities, kWholeScope},
    };
    DocumentGlobals& globals = TheDocumentGlobals();
    for (const BuiltIn& entry : kBuiltIn) {
        Kel::COMPtr<IDocFileDescr> descriptor =
            NewFileDescriptor(SaveFormatId(entry.format), Kel::String(entry.extension), FileTypeText(entry.description),
                              entry.capabilities, entry.scopes);
        if (!globals.dataFileDescriptor)
            globals.dataFileDescriptor = descriptor;
        // Appends without looking for duplicates, so a second call would list each built-in type
        // twice.
        globals.fileDescriptors.push_back(descriptor);
    }
}

// The first match wins, so a descriptor registered earlier hides a later one with the same id. The
// pointer is borrowed from the list and must not be used after ReleaseDocumentGlobals unless the
// caller holds its own reference.
IDocFileDescr* FindFileDescriptor(TQuonId formatId)
{
    for (const Kel::COMPtr<IDocFileDescr>& descriptor : TheDocumentGlobals().fileDescriptors)
        if (FormatIdOf(descriptor.get()) == formatId)
            return descriptor.get();
    return nullptr;
}

IDocFileDescr* GetDataFileDescriptor() { return TheDocumentGlobals().dataFileDescriptor.get(); }

// The host's own classes are compared by stored id first; only then are the collected classes
// asked. A class that fails to give its id counts as no match.
bool IsKnownViewClass(TQuonId viewClassId)
{
    const DocumentGlobals& globals = TheDocumentGlobals();
    if (std::find(globals.builtInViewClasses.begin(), globals.builtInViewClasses.end(), viewClassId) !=
        globals.builtInViewClasses.end())
        return true;
    return std::any_of(globals.viewClasses.begin(), globals.viewClasses.end(), [&](const Kel::COMPtr<IViewClass>& c) {
        TQuonId id = 0;
        return SUCCEEDED(c->GetClassId(&id)) && id == viewClassId;
    });
}

Kel::COMPtr<IEnumDocFileDescr> NewDescriptorEnumerator(const std::vector<Kel::COMPtr<IDocFileDescr>>& list)
{
    Kel::COMPtr<IEnumDocFileDescr> enumerator;
    enumerator.Attach(new DescriptorEnumerator(list));
    return enumerator;
}

Kel::COMPtr<IEnumDocFileDescr> EnumSaveFormats(IDocument* document)
{
    // Works on a copy, so the providers found for this document do not enter the global list.
    std::vector<Kel::COMPtr<IDocFileDescr>> list = TheDocumentGlobals().fileDescriptors;
    for (const Kel::COMPtr<IQuonClassObject>& object : ClassObjectsOf(Quon::kStorageProviderCategory)) {
        Kel::COMPtr<IStorageProvider> provider;
        if (FAILED(object->QueryInterface(IStorageProvider::iid, provider.ClearForOutputVoid())) || !provider)
            continue;
        ULONG flags = 0;
        // A provider is offered only if it answers for this document and does not set the bit that
        // keeps it out of saving.
        if (FAILED(provider->QueryAvailability(document, &flags)) || (flags & kProviderNotForSaving))
            continue;
        Kel::COMPtr<IDocFileDescr> descriptor;
        // The provider itself has to act as the file descriptor; one without that interface is
        // passed over.
        if (SUCCEEDED(provider->QueryInterface(IDocFileDescr::iid, descriptor.ClearForOutputVoid())) && descriptor)
            list.push_back(descriptor);
    }
    return NewDescriptorEnumerator(list);
}

void ReleaseDocumentGlobals()
{
    DocumentGlobals& globals = TheDocumentGlobals();
    // Every singleton shuts down before any list is emptied, so the collected classes are still
    // there while ShutDown runs. The built-in view class ids remain, as they hold no references.
    for (const Kel::COMPtr<IGlobalSingleton>& singleton : globals.singletons)
        singleton->ShutDown();
    globals.singletons.clear();
    globals.documentClasses.clear();
    globals.viewClasses.clear();
    globals.fileDescriptors.clear();
    globals.dataFileDescriptor.Reset();
    globals.documentClass.Reset();
}

} // namespace Kymar
