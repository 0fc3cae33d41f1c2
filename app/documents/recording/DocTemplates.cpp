/*
 * Makes the templates through which recording documents are created, opened and appended to, and
 * completes their list once the modules are loaded. EnsureStartUpTemplates makes a fixed set that
 * the accessors hand out; BuildDocTemplates calls it first, then starts and connects the module
 * classes and adds a template for each usable storage provider and import class. An import
 * template reads a file into separate data and appends that to the recording, while a provider
 * template lets the document open the file itself through the provider. Both sets are owned by
 * function-local statics until exit.
 */
#include "app/documents/recording/DocTemplates.h"

#include <memory>

#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/KymarDocument.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/ui/docview/DocManager.h"

namespace Kymar {

namespace {

// Compared without regard to case in IsSettingsTemplate, so it must match the default extension
// given to the settings template.
constexpr char16_t kSettingsExtension[] = u"kelset";
// The all-files template comes after every other in the sorted lists as well.
constexpr int32_t kLastSortOrder = 0x7FFFFFFF;

// The maker is empty until SetRecordingViewMaker installs one, and ConstructView then answers
// null. Being a local static it exists from the first call, however early that comes.
RecordingViewMaker& TheViewMaker()
{
    static RecordingViewMaker maker;
    return maker;
}

// Owns the start-up templates. All four pointers are null until EnsureStartUpTemplates has run,
// and so are the results of the accessors that read them.
struct StartUpTemplates {
    std::unique_ptr<KymarDataDocTemplate> kymarFiles;
    std::unique_ptr<KymarDataDocTemplate> dataFile;
    std::unique_ptr<TDocTemplate> dataPad;
    std::unique_ptr<KymarDataDocTemplate> settingsFile;
};

StartUpTemplates& TheStartUpTemplates()
{
    static StartUpTemplates templates;
    return templates;
}

// Owns the templates made by BuildDocTemplates. The manager is handed references to these objects,
// so entries must not be removed while it still uses them.
std::vector<std::unique_ptr<TDocTemplate>>& TheBuiltTemplates()
{
    static std::vector<std::unique_ptr<TDocTemplate>> templates;
    return templates;
}

// The Data Pad's documents come from the Data Pad (not built into this template yet): the
// template is there for the dialogs and is never offered.
class DataPadDocTemplate final : public TDocTemplate {
public:
    DataPadDocTemplate()
        : TDocTemplate(FileTypeText(kIdsDataPadData).c_str(), u"", nullptr, u"", kDataPadFlags)
    {
    }
    TDocument* ConstructDoc(TDocument*) override { return nullptr; }
    TView* ConstructView(TDocument&) override { return nullptr; }
    TDocument* IsMyKindOfDoc(TDocument&) override { return nullptr; }
    TView* IsMyKindOfView(TView&) override { return nullptr; }
    const char16_t* GetViewName() override { return u"DataPadView"; }
};

// Writes all eight digits, highest first, with leading zeros. For 0x4C240006 the shift of 28 gives
// 4 and the shift of 24 gives C, ending as "0x4C240006"; 5 would become "0x00000005".
std::u16string Hex(DWORD value)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    return text;
}

// Looks at the root document, so a child document leads to the recording it belongs to. Null when
// the root is not a recording; callers must check.
DKymarDocument* RecordingOf(TDocument& document) { return dynamic_cast<DKymarDocument*>(&document.RootDocument()); }

// Takes over the caller's reference: the string is made while the text is still alive, then the
// text is released. The caller must not use or release the pointer afterwards.
Kel::String TextOf(IAutoKelString* text)
{
    Kel::String result(text);
    if (text)
        text->Release();
    return result;
}

void AttachToManager(TDocTemplate& tpl)
{
    if (TDocManager* manager = GetDocManagerObject())
        manager->AttachTemplate(tpl);
}

// Objects that do not answer IObserver are passed over silently, and either subject may be null.
// The local pointer drops its own reference on return.
template <typename I>
void AttachObserver(I* object, ISubject* application, ISubject* documentManager)
{
    Kel::COMPtr<IObserver> observer;
    if (FAILED(object->QueryInterface(IObserver::iid, observer.ClearForOutputVoid())) || !observer)
        return;
    if (application)
        application->AttachObserver(observer.get());
    if (documentManager)
        documentManager->AttachObserver(observer.get());
}

} // namespace

void SetRecordingViewMaker(RecordingViewMaker maker) { TheViewMaker() = std::move(maker); }

// ---- KymarDataDocTemplate --------------------------------------------------------------------

KymarDataDocTemplate::KymarDataDocTemplate(const char16_t* description, const char16_t* filter,
                                           const char16_t* directory, const char16_t* defaultExt, DWORD flags,
                                           const RegistrationList* registration, bool listed)
    : TDocTemplate(description, filter, directory, defaultExt, flags, nullptr, listed), m_registration(registration)
{
}

// A parent's manager comes before the template's own, and the global one is used when the chosen
// one is null. The cast yields null for a manager without KymarDocManAccess, so the document can
// be constructed with null access.
TDocument* KymarDataDocTemplate::ConstructDoc(TDocument* parent)
{
    TDocManager* manager = parent ? parent->GetDocManager() : GetDocManager();
    if (!manager)
        manager = GetDocManagerObject();
    return new DKymarDocument(dynamic_cast<KymarDocManAccess*>(manager), parent);
}

// Null for a document of another class or while no maker is installed; CreateView checks for this
// before it calls InitView.
TView* KymarDataDocTemplate::ConstructView(TDocument& doc)
{
    DKymarDocument* document = dynamic_cast<DKymarDocument*>(&doc);
    const RecordingViewMaker& maker = TheViewMaker();
    return document && maker ? maker(*document) : nullptr;
}

TDocument* KymarDataDocTemplate::IsMyKindOfDoc(TDocument& doc) { return dynamic_cast<DKymarDocument*>(&doc); }

// Compares the characters, not the pointers, and goes by name alone: a view of another class that
// answers the same name is accepted too.
TView* KymarDataDocTemplate::IsMyKindOfView(TView& view)
{
    const char16_t* name = view.GetViewName();
    return name && std::u16string_view(name) == kViewName ? &view : nullptr;
}

TDocument* KymarDataDocTemplate::CreateDoc(const char16_t* path, DWORD flags)
{
    return InitDoc(ConstructDoc(nullptr), path, flags);
}

TView* KymarDataDocTemplate::CreateView(TDocument& doc, DWORD)
{
    TView* view = ConstructView(doc);
    return view ? InitView(view) : nullptr;
}

HRESULT KymarDataDocTemplate::OpenDocument(TDocument& document, int mode)
{
    return document.Open(mode, nullptr) ? S_OK : E_FAIL;
}

// The null argument stands where KymarDocTemplateLockBytes passes its storage provider. A document
// that is not a recording gives E_FAIL, the same as a failed append.
HRESULT KymarDataDocTemplate::AppendFile(TDocument& document, const Kel::String& path, DWORD flags)
{
    DKymarDocument* recording = RecordingOf(document);
    return recording && recording->AppendFile(path, nullptr, flags) ? S_OK : E_FAIL;
}

// Decided by the default extension and not by the filter: the Kymar files template also lists
// *.kelset, yet its extension is kelkym, so it answers false.
bool KymarDataDocTemplate::IsSettingsTemplate()
{
    return Kel::String(GetDefaultExt().c_str()).EqualsNoCase(Kel::String(kSettingsExtension));
}

// ---- ImportDocTemplate -------------------------------------------------------------------

namespace {

struct ImportFacts {
    Kel::String description;
    Kel::String filter;
    Kel::String extension;
    int32_t sortOrder = kImportSortOrder;
};

// Gathers what the base constructor needs before the template exists. The sort order stays at 100
// for a class without IFileImportFilter, and an empty filter is built from the extension: "txt"
// gives "*.txt".
ImportFacts FactsOf(IUnknown* importClass)
{
    ImportFacts facts;
    Kel::COMPtr<IDocFileDescr> descriptor;
    if (importClass)
        importClass->QueryInterface(IDocFileDescr::iid, descriptor.ClearForOutputVoid());
    facts.description = DescriptionOf(descriptor.get());
    facts.extension = ExtensionOf(descriptor.get());
    Kel::COMPtr<IFileImportFilter> filter;
    if (importClass && SUCCEEDED(importClass->QueryInterface(IFileImportFilter::iid, filter.ClearForOutputVoid())) &&
        filter) {
        IAutoKelString* text = nullptr;
        if (SUCCEEDED(filter->GetFilter(&text)))
            facts.filter = TextOf(text);
        filter->GetSortOrder(&facts.sortOrder);
    }
    if (facts.filter.IsEmpty()) {
        facts.filter = Kel::String(u"*.");
        facts.filter += facts.extension;
    }
    return facts;
}

} // namespace

// The c_str() pointers come from temporaries that live until the base constructor has returned, so
// they must not be kept beyond it. Each argument asks the class object afresh.
ImportDocTemplate::ImportDocTemplate(IUnknown* importClass, bool listed)
    : KymarDataDocTemplate(FactsOf(importClass).description.c_str(), FactsOf(importClass).filter.c_str(), nullptr,
                           FactsOf(importClass).extension.c_str(), kKymarFilesFlags, nullptr, listed)
{
    SetSortOrderNumber(FactsOf(importClass).sortOrder);
    if (!importClass)
        return;
    // A class that does not answer an interface leaves its pointer null; ImportInto tests m_import
    // before using it.
    importClass->QueryInterface(IFileImport::iid, m_import.ClearForOutputVoid());
    importClass->QueryInterface(IDocFileDescr::iid, m_descriptor.ClearForOutputVoid());
    m_preferred = m_descriptor && FormatIdOf(m_descriptor.get()) == SaveFormatIdData();
}

// Goes by the descriptor's format id instead of the default extension the base class compares.
bool ImportDocTemplate::IsSettingsTemplate() { return FormatIdOf(m_descriptor.get()) == SaveFormatIdSettings(); }

// The 0 returned without a recording or import interface equals S_OK, so a caller that must tell
// the cases apart has to check the document itself, as OpenDocument does.
HRESULT ImportDocTemplate::ImportInto(TDocument& document, const Kel::String& path, DWORD flags)
{
    DKymarDocument* recording = RecordingOf(document);
    if (!recording || !m_import)
        return 0;
    // The recording's count starts at 0: the pointer takes the first reference.
    const Kel::COMPtr<KymarMemData> data(new KymarMemData(recording->GetMemData()->ChannelCount(), 200, 0));
    // The import fills separate data, so a failure returns before anything has been appended to
    // the recording.
    const HRESULT hr = m_import->Import(path.c_str(), static_cast<IKymarData2*>(data.get()), nullptr, flags);
    if (FAILED(hr))
        return hr;
    // One undoable step where the editing layer makes it; else the segments as they are.
    ActionRequest request;
    request.kind = ActionKind::AppendImportedData;
    request.object = Kel::COMPtr<IUnknown>(static_cast<IKymarData2*>(data.get()));
    request.text = path;
    // A failed action returns its own code. Otherwise the import's code is passed on, which keeps
    // a success code other than S_OK.
    if (Kel::COMPtr<IAction> action = DocServices().MakeAction(*recording, request)) {
        const HRESULT appended = recording->ExecuteAction(action.get());
        return FAILED(appended) ? appended : hr;
    }
    // Reached only when no action could be made, so there is no undo step here and the document is
    // marked dirty by hand. The segment info is rebuilt once, after the last segment is in.
    for (const AllChanRef& segment : data->Segments())
        recording->GetMemData()->AppendSegment(segment);
    recording->GetMemData()->RebuildSegmentInfo();
    recording->SetDirty(true);
    return hr;
}

// The mode is not used: the document's path is imported rather than opened. The template is
// switched and the settings applied only after the import has succeeded.
HRESULT ImportDocTemplate::OpenDocument(TDocument& document, int)
{
    DKymarDocument* recording = RecordingOf(document);
    if (!recording)
        return E_FAIL;
    constexpr DWORD kImportFlags = 0x80000000;
    const HRESULT hr = ImportInto(document, Kel::String(document.GetDocPath().c_str()), kImportFlags);
    if (FAILED(hr))
        return hr;
    // The imported recording is a recording like any other from now on.
    if (KymarDataDocTemplate* data = RecordingDataTemplate())
        recording->SetTemplate(data);
    recording->ApplySettings();
    return S_OK;
}

// Turns every success code into S_OK; failures pass through unchanged.
HRESULT ImportDocTemplate::AppendFile(TDocument& document, const Kel::String& path, DWORD flags)
{
    const HRESULT hr = ImportInto(document, path, flags);
    return SUCCEEDED(hr) ? S_OK : hr;
}

// ---- KymarDocTemplateLockBytes -----------------------------------------------------------

KymarDocTemplateLockBytes::KymarDocTemplateLockBytes(IUnknown* providerClass, bool listed)
    : ImportDocTemplate(providerClass, listed)
{
    if (providerClass)
        providerClass->QueryInterface(IStorageProvider::iid, m_provider.ClearForOutputVoid());
}

// The provider must be set before the document opens, since the open reads through it. The call
// goes past ImportDocTemplate straight to KymarDataDocTemplate, so the file is opened as a
// recording and not imported.
HRESULT KymarDocTemplateLockBytes::OpenDocument(TDocument& document, int mode)
{
    if (auto* storageDocument = dynamic_cast<KelStorageDoc*>(&document))
        storageDocument->SetStorageProvider(m_provider.get());
    return KymarDataDocTemplate::OpenDocument(document, mode);
}

HRESULT KymarDocTemplateLockBytes::AppendFile(TDocument& document, const Kel::String& path, DWORD flags)
{
    DKymarDocument* recording = RecordingOf(document);
    return recording && recording->AppendFile(path, m_provider.get(), flags) ? S_OK : E_FAIL;
}

// ---- the templates of the program ---------------------------------------------------------

const RegistrationList& RegistrationListA()
{
    // Built on the first call and kept, so the description text is loaded once and does not follow
    // a later change of the string resources.
    static const RegistrationList list = {
        {u"description", std::u16string(FileTypeText(kIdsKymarDataFile).View())},
        {u"menuname", u"Kymar Data"},
        {u"extension", u"kelkym"},
        {u"docfilter", u"*.kelkym"},
        {u"docflags", Hex(kDataFileFlags)},
        {u" <progid>\\DefaultIcon", u"<path>,-1003"},
        {u"format0", u"KymarData,1,8,3"},
        {u"format1", u"1,1,1,1"},
        {u"format2", u"14,1,64,1"},
    };
    return list;
}

const RegistrationList& RegistrationListB()
{
    static const RegistrationList list = {
        {u"description", std::u16string(FileTypeText(kIdsKymarSettingsFile).View())},
        {u"extension", u"kelset"},
        {u"docfilter", u"*.kelset"},
        {u"docflags", Hex(kSettingsFileFlags)},
        {u" <progid>\\DefaultIcon", u"<path>,-1004"},
    };
    return list;
}

// Repeats the description and format entries of list A without its extension, filter, flags and
// icon; a change to the formats there has to be made here as well.
const RegistrationList& DataFormatsRegistrationList()
{
    static const RegistrationList list = {
        {u"description", std::u16string(FileTypeText(kIdsKymarDataFile).View())},
        {u"format0", u"KymarData,1,8,3"},
        {u"format1", u"1,1,1,1"},
        {u"format2", u"14,1,64,1"},
    };
    return list;
}

// Later calls return at once, judged by the first template alone. These templates are not attached
// to the manager here, unlike those of BuildDocTemplates.
void EnsureStartUpTemplates()
{
    StartUpTemplates& templates = TheStartUpTemplates();
    if (templates.kymarFiles)
        return;
    templates.kymarFiles = std::make_unique<KymarDataDocTemplate>(FileTypeText(kIdsKymarFiles).c_str(),
                                                                  u"*.kelkym;*.kelset", nullptr, u"kelkym",
                                                                  kKymarFilesFlags);
    templates.dataFile = std::make_unique<KymarDataDocTemplate>(FileTypeText(kIdsKymarDataFile).c_str(), u"*.kelkym",
                                                                nullptr, u"kelkym", kDataFileFlags,
                                                                &RegistrationListA());
    templates.dataPad = std::make_unique<DataPadDocTemplate>();
    templates.settingsFile = std::make_unique<KymarDataDocTemplate>(FileTypeText(kIdsKymarSettingsFile).c_str(),
                                                                    u"*.kelset", nullptr, u"kelset",
                                                                    kSettingsFileFlags, &RegistrationListB());
}

KymarDataDocTemplate* RecordingDataTemplate() { return TheStartUpTemplates().dataFile.get(); }
KymarDataDocTemplate* SettingsTemplate() { return TheStartUpTemplates().settingsFile.get(); }
TDocTemplate* DataPadTemplate() { return TheStartUpTemplates().dataPad.get(); }

// Each call refills the same vector, so a reference from an earlier call sees the new contents and
// its iterators become invalid. The pointers stay owned by TheBuiltTemplates.
const std::vector<TDocTemplate*>& BuiltTemplates()
{
    static std::vector<TDocTemplate*> view;
    view.clear();
    for (const auto& tpl : TheBuiltTemplates())
        view.push_back(tpl.get());
    return view;
}

// Has no guard against a second call, which would append another set of templates, so it is to be
// called once, after the modules are loaded.
void BuildDocTemplates(ISubject* application, ISubject* documentManager)
{
    EnsureStartUpTemplates();
    DocumentGlobals& globals = TheDocumentGlobals();

    CollectClasses(Quon::kGlobalSingletonCategory, globals.singletons);
    // Each singleton is started before it is attached as an observer, so it receives no events
    // from these subjects through that attachment until StartUp has returned.
    for (const Kel::COMPtr<IGlobalSingleton>& singleton : globals.singletons) {
        singleton->StartUp(application);
        AttachObserver(singleton.get(), application, documentManager);
    }
    CollectClasses(Quon::kDocumentClassCategory, globals.documentClasses);
    for (const Kel::COMPtr<ICustomDocClass>& documentClass : globals.documentClasses)
        AttachObserver(documentClass.get(), application, documentManager);
    CollectClasses(Quon::kViewClassCategory, globals.viewClasses);
    for (const Kel::COMPtr<IViewClass>& viewClass : globals.viewClasses) {
        // Whatever the call hands back is released at the end of each pass.
        Kel::COMPtr<IUnknown> ignored;
        viewClass->ViewClassSlot7(ignored.ClearForOutput());
    }

    AddBuiltInFileDescriptors();
    CollectClasses(Quon::kFileSaveAsCategory, globals.fileDescriptors);

    // Moving the owner into the list does not move the template, so the reference the manager was
    // given stays good. Without a manager the template is still kept in the list.
    auto add = [](std::unique_ptr<TDocTemplate> tpl) {
        AttachToManager(*tpl);
        TheBuiltTemplates().push_back(std::move(tpl));
    };
    // A provider gets a template only if it reports itself available and has a descriptor. Both
    // are only tested here; the constructor queries the class object again for what it keeps.
    for (const Kel::COMPtr<IQuonClassObject>& object : ClassObjectsOf(Quon::kStorageProviderCategory)) {
        Kel::COMPtr<IStorageProvider> provider;
        if (FAILED(object->QueryInterface(IStorageProvider::iid, provider.ClearForOutputVoid())) || !provider)
            continue;
        ULONG flags = 0;
        Kel::COMPtr<IDocFileDescr> descriptor;
        if (FAILED(provider->QueryAvailability(nullptr, &flags)) ||
            FAILED(provider->QueryInterface(IDocFileDescr::iid, descriptor.ClearForOutputVoid())) || !descriptor)
            continue;
        add(std::make_unique<KymarDocTemplateLockBytes>(object.get()));
    }
    // Import classes without a descriptor are left out, since description, extension and format id
    // are all taken from it.
    for (const Kel::COMPtr<IQuonClassObject>& object : ClassObjectsOf(Quon::kFileImportCategory)) {
        Kel::COMPtr<IDocFileDescr> descriptor;
        if (SUCCEEDED(object->QueryInterface(IDocFileDescr::iid, descriptor.ClearForOutputVoid())) && descriptor)
            add(std::make_unique<ImportDocTemplate>(object.get()));
    }
    auto allFiles = std::make_unique<KymarDataDocTemplate>(FileTypeText(kIdsAllFiles).c_str(), u"*.*", nullptr,
                                                           nullptr, kKymarFilesFlags);
    // In ascending order the templates left at the default 0 come first, import classes without an
    // order of their own follow at 100, and this one stands at the largest 32-bit value.
    allFiles->SetSortOrderNumber(kLastSortOrder);
    add(std::move(allFiles));
}

} // namespace Kymar
