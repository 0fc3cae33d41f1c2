#pragma once
// The faces of file types: the description of a type a document can be saved as, the
// enumeration of such types, the classes that save a document in a type of a module's own,
// the file-import classes of modules, the host's global singletons and the back-and-forward
// list of a document's selections.
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/DocFileDescr.h"
#include "framework/interfaces/ObjectFactory.h"
#include "framework/interfaces/QuonTypes.h"

struct IDocument;
struct IMessage;
struct ISubject;

namespace Quon {
// Categories of class objects that the document set-up collects.
inline constexpr GUID kGlobalSingletonCategory = MakeGuid("1CDB136E-63BD-4778-996B-A1881A30260A");
inline constexpr GUID kDocumentClassCategory = MakeGuid("D6F52E84-B34D-11D3-80C7-005004AD3C53");
inline constexpr GUID kFileSaveAsCategory = MakeGuid("13D86663-7C6C-11D3-A6E1-005004D0F872");
inline constexpr GUID kStorageProviderCategory = MakeGuid("BAC58AA1-411D-4BFE-8FE5-7C306B53E405");
inline constexpr GUID kFileImportCategory = MakeGuid("DDAEAC3D-AAAD-45C4-8F0F-7D6D0DF1B70C");
// The family of the save format ids.
inline constexpr GUID kSaveFormatFamily = MakeGuid("FA80FC3E-8409-4053-BEB7-1ACE168EE24F");
} // namespace Quon

// A module's writer of a file type: saves the document (kind 1 whole, 2 selection).
struct IFileSaveAsClass : IUnknown {
    static constexpr IID iid = MakeGuid("EF9C95C3-7C68-11D3-A6E1-005004D0F872");
    virtual HRESULT SaveAs(ISubject* owner, const char16_t* path, int32_t kind, IDocument* document) = 0;

protected:
    ~IFileSaveAsClass() = default;
};

// The same with flags (0x80000000: no user dialogs).
struct IFileSaveAsClass2 : IUnknown {
    static constexpr IID iid = MakeGuid("E241DFA3-D857-4FAF-9B44-15407C98C013");
    virtual HRESULT SaveAs(ISubject* owner, const char16_t* path, int32_t kind, ULONG flags, IDocument* document) = 0;

protected:
    ~IFileSaveAsClass2() = default;
};

// A class object of the host that lives for the whole run: started with the application
// object, shut down at exit.
struct IGlobalSingleton : IUnknown {
    static constexpr IID iid = MakeGuid("45B88BDF-ECB1-449B-8A7B-6EEEA36DA604");
    virtual HRESULT StartUp(IUnknown* application) = 0;
    virtual HRESULT ShutDown() = 0;

protected:
    ~IGlobalSingleton() = default;
};

// A module's import of a foreign data file into a recording's data.
struct IFileImport : IUnknown {
    static constexpr IID iid = MakeGuid("84D3EBE6-5D0D-4FE1-84B6-F9CAF6B084BE");
    virtual HRESULT Import(const char16_t* path, IUnknown* data, IUnknown* documentInfo, ULONG flags) = 0;

protected:
    ~IFileImport() = default;
};

// The optional filter text and sort order of an import class.
struct IFileImportFilter : IUnknown {
    static constexpr IID iid = MakeGuid("D37E1349-DE8A-4FC9-80BC-A281E82AD2DE");
    virtual HRESULT GetFilter(IAutoKelString** filter) = 0;
    virtual HRESULT GetSortOrder(int32_t* order) = 0;

protected:
    ~IFileImportFilter() = default;
};

// The selections made in a document, to step back and forward through.
struct ISelectionHistory : IUnknown {
    static constexpr IID iid = MakeGuid("BFB68713-E658-4890-935A-48B83283AE29");
    virtual HRESULT Back() = 0;
    virtual HRESULT Forward() = 0;
    virtual HRESULT CanGoBack(VARIANT_BOOL* can) = 0;
    virtual HRESULT CanGoForward(VARIANT_BOOL* can) = 0;
    virtual HRESULT Add(IMessage* selection) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~ISelectionHistory() = default;
};

// The line of the about and configuration text that an object gives.
struct IAboutInfo : IUnknown {
    static constexpr IID iid = MakeGuid("6C1F0B52-3E0A-4D8B-A7B4-1F2C53D9E0A1");
    virtual HRESULT GetAboutText(IAutoKelString** text) = 0;

protected:
    ~IAboutInfo() = default;
};
