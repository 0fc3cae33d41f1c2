#pragma once
// The document templates of the program: the templates that make recording documents
// (data and settings files), the templates of file-import classes and storage providers of
// the extension modules, and the set-up that completes the list once the modules are
// loaded.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/files/DocumentStorage.h"
#include "framework/interfaces/FileFormatInterfaces.h"
#include "platform/ui/docview/DocTemplate.h"


namespace Kymar {

class DKymarDocument;
class KymarMemData;

// Keeps a template out of the list offered for a new document.
inline constexpr DWORD kNotForNewDocuments = 0x00040000;
// A template that only the program itself uses.
inline constexpr DWORD kTemplateInternal = 0x00080000;
// Append imports only the macros of the file.
inline constexpr DWORD kAppendMacrosOnly = 0x40000000;
// The flags of the recording templates.
inline constexpr DWORD kKymarFilesFlags = 0x4C000005;
inline constexpr DWORD kDataFileFlags = 0x4C200006;
inline constexpr DWORD kSettingsFileFlags = 0x4C240006;
inline constexpr DWORD kDataPadFlags = 0x56000000;
inline constexpr int32_t kImportSortOrder = 100;

// An OWL registration list: key and value, in order.
using RegistrationList = std::vector<std::pair<std::u16string, std::u16string>>;

// The view that shows a recording document; the recording window installs it.
using RecordingViewMaker = std::function<TView*(DKymarDocument& document)>;
void SetRecordingViewMaker(RecordingViewMaker maker);
// Adds imported data to the document as one undoable step; the editing layer installs it.
// Without one the segments are appended as they are.
using ImportedDataAppender = std::function<HRESULT(DKymarDocument& document, KymarMemData* data)>;
void SetImportedDataAppender(ImportedDataAppender appender);

class KymarDataDocTemplate : public TDocTemplate {
public:
    static constexpr const char16_t* kViewName = u"KymarWindowView";

    KymarDataDocTemplate(const char16_t* description, const char16_t* filter, const char16_t* directory,
                         const char16_t* defaultExt, DWORD flags, const RegistrationList* registration = nullptr,
                         bool listed = true);

    TDocument* ConstructDoc(TDocument* parent = nullptr) override;
    TView* ConstructView(TDocument& doc) override;
    TDocument* IsMyKindOfDoc(TDocument& doc) override;
    TView* IsMyKindOfView(TView& view) override;
    const char16_t* GetViewName() override { return kViewName; }
    TDocument* CreateDoc(const char16_t* path, DWORD flags = 0) override;
    TView* CreateView(TDocument& doc, DWORD flags = 0) override;

    // The document's Open with no path: S_OK when it succeeded, else E_FAIL.
    virtual HRESULT OpenDocument(TDocument& document, int mode);
    // The recording document's append of the file (kAppendMacrosOnly: its macros only).
    virtual HRESULT AppendFile(TDocument& document, const Kel::String& path, DWORD flags);
    virtual bool IsSettingsTemplate();
    // Where the template stands in the lists the dialogs offer (ascending).
    virtual int32_t SortOrderNumber() const { return m_sortOrder; }
    void SetSortOrderNumber(int32_t order) { m_sortOrder = order; }
    const RegistrationList* Registration() const { return m_registration; }

private:
    const RegistrationList* m_registration;
    int32_t m_sortOrder = 0;
};

// The template of a module's file-import class: opening a file imports it into a new
// recording document, appending imports it into the active one.
class ImportDocTemplate : public KymarDataDocTemplate {
public:
    // From the class object, which answers the import interface and IDocFileDescr.
    explicit ImportDocTemplate(IUnknown* importClass, bool listed = true);

    HRESULT OpenDocument(TDocument& document, int mode) override;
    HRESULT AppendFile(TDocument& document, const Kel::String& path, DWORD flags) override;
    bool IsSettingsTemplate() override;
    bool IsPreferred() const { return m_preferred; }
    // Imports the file into new data and appends it to the document: the import's result
    // (0 for a document that is not a recording).
    HRESULT ImportInto(TDocument& document, const Kel::String& path, DWORD flags);
    IDocFileDescr* Descriptor() const { return m_descriptor.get(); }

private:
    Kel::COMPtr<IFileImport> m_import;
    Kel::COMPtr<IDocFileDescr> m_descriptor;
    bool m_preferred = false;
};

// An import template whose files are compound files read through a storage provider.
class KymarDocTemplateLockBytes : public ImportDocTemplate {
public:
    explicit KymarDocTemplateLockBytes(IUnknown* providerClass, bool listed = true);

    HRESULT OpenDocument(TDocument& document, int mode) override;
    HRESULT AppendFile(TDocument& document, const Kel::String& path, DWORD flags) override;
    IStorageProvider* Provider() const { return m_provider.get(); }

private:
    Kel::COMPtr<IStorageProvider> m_provider;
};

// The templates that exist from start-up, made once, in their order: Kymar files, data
// file (list A), Data Pad, settings file (list B).
void EnsureStartUpTemplates();
KymarDataDocTemplate* RecordingDataTemplate();
KymarDataDocTemplate* SettingsTemplate();
TDocTemplate* DataPadTemplate();
const RegistrationList& RegistrationListA();
const RegistrationList& RegistrationListB();
const RegistrationList& DataFormatsRegistrationList();

// Completes the template list after the modules are loaded: singletons, document and view
// classes, the built-in save descriptors and the file-save-as classes, one template per
// available storage provider and per file-import class, and last the all-files template.
// The subjects (the application's and its document manager's) get the observers.
void BuildDocTemplates(ISubject* application, ISubject* documentManager);
// The templates BuildDocTemplates made, in order (owned here until exit).
const std::vector<TDocTemplate*>& BuiltTemplates();

} // namespace Kymar
