#pragma once
// Documents kept in a structured storage. KelTStorageDocument is a window-layer document
// that holds an IStorage and maps the document open modes to storage modes; KelStorageDoc
// adds the program's own file format, a storage provider for foreign formats, child
// documents as sub-storages of their parent's storage, and saving through a new file
// that is moved into place at the end, so that a document never writes into the file it
// reads and a failed save leaves the old file as it was.
#include "base/containers/SmartPtr.h"
#include "base/files/DocumentStorage.h"
#include "base/string/KelString.h"
#include "platform/kernel/SafeFiles.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/storage/Storage.h"
#include "platform/ui/docview/Document.h"

namespace Kel {
class StorageStreamBuf;
}

namespace StaticOWL {

// Storage mode (STGM) of a document open mode, and the document mode of a storage mode.
DWORD StorageModeOf(int documentMode);
int DocumentModeOf(DWORD storageMode);

class KelTStorageDocument : public TDocument {
public:
    enum {
        PrevProperty = TDocument::NextProperty - 1,
        CreateTime,
        ModifyTime,
        AccessTime,
        StorageSize,
        IStorageInstance,
        NextProperty,
    };

    explicit KelTStorageDocument(TDocument* parent = nullptr);
    ~KelTStorageDocument() override;

    bool Open(int mode, const char16_t* path = nullptr) override;
    bool Close() override;
    bool Commit(bool force = false) override;
    bool Revert(bool clear = false) override;
    bool SetDocPath(const char16_t* path) override;
    bool IsOpen() override { return m_storage != nullptr; }
    int FindProperty(const char16_t* name) override;
    int PropertyFlags(int index) override;
    const char16_t* PropertyName(int index) override;
    int PropertyCount() override { return NextProperty - 1; }
    int GetProperty(int index, void* dest, int textLength = 0) override;
    void DetachStream(TStream& stream) override;

    virtual bool ReleaseAndClose();
    virtual bool AttachStorage(IStorage* storage, bool releaseOld);
    virtual bool RestorePreviousStorage();
    virtual IStorage* ReopenStorage();
    virtual bool CreateOnHGlobal(int mode, HGLOBAL memory);
    virtual bool OpenOnHGlobal(int mode, HGLOBAL memory, bool create, bool releaseOld);
    virtual HGLOBAL GetHGlobal();
    virtual HRESULT CreateStorageFile(const char16_t* name, DWORD mode, IStorage** storage);
    virtual HRESULT OpenStorageFile(const char16_t* name, DWORD mode, IStorage** storage);

    IStorage* GetStorage() const { return m_storage.get(); }
    IStorage* GetPreviousStorage() const { return m_previousStorage.get(); }
    int GetStorageMode() const { return m_storageMode; }
    const Kel::String& GetStorageFileName() const { return m_storageFileName; }
    bool UsesSystemStorage() const { return m_systemStorage; }
    void SetSystemStorage(bool system) { m_systemStorage = system; }
    DWORD GetClusterShift() const { return m_clusterShift; }
    void SetClusterShift(DWORD shift) { m_clusterShift = shift; }
    bool OpenedExisting() const { return m_openedExisting; }
    int OpenCount() const { return m_openCount; }

protected:
    // The storage the document's parent hands to its children, or null.
    IStorage* ParentStorage();
    // The storage of a parent document, null when it has none or is not a storage document.
    static IStorage* StorageOfDocument(TDocument* document);
    void ReleaseStorages();
    void SetStorageFileName(const Kel::String& name) { m_storageFileName = name; }
    void SetOpenedExisting(bool existing) { m_openedExisting = existing; }
    void ClearPreviousStorage() { m_previousStorage.Reset(); }
    void NoteKnownFile(const Kel::String& path);
    // Before a save: throws XKel with why when the document's own file was cut or rewritten by
    // another program since it was opened (what is still read from it may be lost); asks
    // before a file another program put under the target's name is replaced.
    void CheckKnownFile(const Kel::String& target);

    Kel::COMPtr<IStorage> m_storage;
    Kel::COMPtr<IStorage> m_previousStorage;
    Kel::COMPtr<ILockBytes> m_lockBytes;
    int m_storageMode = 0;
    Kel::String m_storageFileName;
    bool m_systemStorage = true;
    DWORD m_clusterShift = 10;
    bool m_openedExisting = false;
    bool m_releasable = false;
    int m_openCount = 0;
    // The document's own file as it was opened or last saved, to notice another program's
    // hands on it.
    Kel::String m_knownFile;
    kernel::FileIdentity m_knownIdentity;

private:
    // Opens or creates the storage in the converted mode; the result code.
    HRESULT OpenRootStorage(int mode, DWORD storageMode, const Kel::String& path);
    HRESULT OpenChildStorage(int mode, DWORD storageMode, const Kel::String& name);
    bool OpenOnLockBytes(int mode, bool create, bool releaseOld);
};

} // namespace StaticOWL

// The part selector of a save that hands off the document's own storages.
inline constexpr ULONG kRootPartSelector = 256;

class KelStorageDoc : public StaticOWL::KelTStorageDocument, public IPersistStorageDocument {
public:
    explicit KelStorageDoc(TDocument* parent = nullptr);
    ~KelStorageDoc() override;

    // The document is no COM object of its own: its lifetime is the window layer's.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    bool InitDoc() override;
    bool Open(int mode, const char16_t* path = nullptr) override;
    bool Close() override;
    bool Commit(bool force = false) override;
    bool Revert(bool clear = false) override;
    void SetTitle(const char16_t* title) override;
    bool CanClose() override;
    bool AttachStorage(IStorage* storage, bool releaseOld) override;
    bool RestorePreviousStorage() override;
    IStorage* ReopenStorage() override;
    HRESULT CreateStorageFile(const char16_t* name, DWORD mode, IStorage** storage) override;
    HRESULT OpenStorageFile(const char16_t* name, DWORD mode, IStorage** storage) override;

    virtual bool ReadDocument() { return true; }
    virtual void SetDefaultOpenMode();
    virtual bool StorageIsDocumentFile();
    virtual bool BeginSave(DWORD clusterShift);
    virtual void EndSave(bool succeeded);
    virtual bool SwitchToNewFullySavedFile(const Kel::String& savedFile);
    virtual void ReopenOnBlockFile(bool /*succeeded*/) {}
    virtual bool CheckStorageFile();
    virtual TQuonId GetFormatClassId() { return 0; }

    // IPersistStorageDocument: the framework side's persistence, through the held
    // interface; the derived document replaces what it saves itself.
    HRESULT GetClassID(GUID* classId) override;
    using StaticOWL::KelTStorageDocument::IsDirty;
    HRESULT IsDirty(ULONG index) override;
    HRESULT InitNew(IStorage* storage, ULONG index) override;
    HRESULT Load(IStorage* storage, ULONG index, ULONG value) override;
    HRESULT Save(IStorage* storage, BOOL sameAsLoad, ULONG index, BOOL clearDirty) override;
    HRESULT SaveCompleted(IStorage* storage, ULONG index) override;
    HRESULT HandsOffStorage(ULONG index) override;

    // A stream buffer on a named stream of the current storage for reading, null when the
    // stream cannot be opened. Mode 0 is the storage's or the document's mode.
    Kel::StorageStreamBuf* OpenStreamBuffer(int mode, const char16_t* name);
    // Sends the notification to every view but except; false when one of them answers false.
    bool NotifyOtherViews(UINT event, LPARAM item, TView* except) { return NotifyViews(event, item, except); }

    void SetStorageProvider(IUnknown* provider);
    IUnknown* GetStorageProvider() const { return m_provider.get(); }
    void SetFrameworkPersistence(IPersistStorageDocument* persistence, ULONG partSelector);
    ULONG GetPartSelector() const { return m_partSelector; }
    const Kel::String& GetSaveFileName() const { return m_saveFileName; }
    void SetSavingIntoExistingStorage(bool existing) { m_saveIntoExisting = existing; }
    // What the derived document's commit hands its save.
    BOOL m_saveSameAsLoad = FALSE;
    BOOL m_saveOptions = TRUE;

protected:
    bool IsRootDocument() const { return GetParentDoc() == nullptr; }
    // The storage documents among the children.
    template <typename Visit>
    void ForEachChildStorageDocument(Visit visit);

    Kel::COMPtr<IStorageProvider> m_provider;
    Kel::COMPtr<IPersistStorageDocument> m_frameworkPersistence;
    ULONG m_partSelector = 0;
    Kel::String m_saveFileName;
    bool m_saveIntoExisting = false;
    bool m_storageIsRootFile = false;
    bool m_rootFileWithoutPrevious = false;
    bool m_previousRestored = false;
    bool m_reinitialising = false;

private:
    IStorageProvider* Provider() const { return m_provider.get(); }
    // The failure message of a save file that could not be created (strings 18651-18653).
    Kel::String SaveFileFailureText(const Kel::String& saveFile) const;
};

// Brackets a save: BeginSave at construction (XKel 0x80048210 "KelCommitBegin failed" when
// it refuses), EndSave with the save's outcome at Finish, which may throw what EndSave
// throws. A scope left without Finish (an exception in the save) ends the save as failed.
class CommitScope {
public:
    CommitScope(KelStorageDoc& document, DWORD clusterShift);
    ~CommitScope();
    CommitScope(const CommitScope&) = delete;
    CommitScope& operator=(const CommitScope&) = delete;

    void Finish(HRESULT result);

private:
    KelStorageDoc& m_document;
    bool m_open = true;
};

// Opens a data file for reading (STGM_SHARE_DENY_WRITE), through the provider when given;
// a failure is reported with the file's name through the file-error reporter.
bool OpenDataFileStorage(const Kel::String& path, IStorage** storage, IStorageProvider* provider);

// What is wrong with a file that cannot be read as a data file, as far as its bytes tell: a
// folder, an empty file, not a file of this program, a file cut short (with the size found and
// the size the file says it has). Empty when nothing of these is found.
Kel::String UnreadableFileReason(const Kel::String& path);
// True when the file holds fewer bytes than its own map says it has.
bool IsTruncatedDataFile(const Kel::String& path);
// The path as a message shows it: one longer than a few lines is cut in the middle.
Kel::String PathForMessage(const Kel::String& path);
// Why the path cannot be opened or saved over without touching what it names: a folder, a
// device, a pipe or a name longer than the system allows; empty for a regular file or none.
Kel::String NotAFileReason(const Kel::String& path);
// Throws XKel 0x80048210 with that reason when there is one.
void RefuseWhatIsNoFile(const Kel::String& path);

namespace StorageDocumentTexts {
inline constexpr UINT kReadOnly = 18651;
inline constexpr UINT kCannotReplace = 18652;
inline constexpr UINT kCannotCreate = 18653;
inline constexpr UINT kSaveAsTitle = 18654;
inline constexpr UINT kCommitFailed = 18860;
inline constexpr UINT kSwitchFailed = 18861;
inline constexpr UINT kIsFolder = 19401;
inline constexpr UINT kIsEmpty = 19402;
inline constexpr UINT kNotOwnFile = 19403;
inline constexpr UINT kCutShort = 19404;
inline constexpr UINT kDamagedInside = 19405;
inline constexpr UINT kNotAFile = 19406;
inline constexpr UINT kPathTooLong = 19407;
inline constexpr UINT kChangedUnderUs = 19408;
inline constexpr UINT kReplacedUnderUs = 19409;
} // namespace StorageDocumentTexts

// The text of one of the storage documents' strings.
Kel::String StorageDocumentText(UINT id);
