#pragma once
// The program's one document manager: it creates, finds, saves and closes the documents over
// the window layer's manager, refuses new ones while a unit samples or when too many are
// open, asks before a changed document closes, is the framework's IDocManager, and keeps
// the program-wide buffer heap with the disk buffer from which the recordings of a crashed
// run are recovered at the next start.
#include <functional>
#include <memory>
#include <vector>

#include "app/data/heaps/PersistentHeap.h"
#include "app/documents/automation/AutomationFaces.h"
#include "app/documents/compound/BlkIStream.h"
#include "app/documents/manager/DocManFace.h"
#include "app/documents/recording/DocManAccess.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/time/TimeDate.h"
#include "framework/client/QuonSubject.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "framework/interfaces/FileFormatInterfaces.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/crash/FatalSignal.h"
#include "platform/storage/Storage.h"
#include "platform/ui/docview/DocManager.h"

namespace Kymar {

class DKymarDocument;
class KymarDataDocTemplate;

// Texts of the manager.
inline constexpr UINT kIdsStopSamplingFirst = 18850;
inline constexpr UINT kIdsNoFilesWhileSampling = 18849;
inline constexpr UINT kIdsTooManyFiles = 18664;
inline constexpr UINT kIdsFileManager = 18665;
inline constexpr UINT kIdsCannotCreateFile = 18873;
inline constexpr UINT kIdsAppendFile = 18574;
inline constexpr UINT kIdsImportMacros = 18917;
inline constexpr UINT kIdsSaveSelectionTitle = 18575;
inline constexpr UINT kIdsSaveAsTitle = 18576;
inline constexpr UINT kIdsFileReadOnly = 18666;
inline constexpr UINT kIdsSaveCaption = 18667;
inline constexpr UINT kIdsOverwrite = 18633;
inline constexpr UINT kIdsOverwriteCaption = 18634;
inline constexpr UINT kIdsFileInUse = 18649;
inline constexpr UINT kIdsFileInUseCaption = 18650;
inline constexpr UINT kIdsUseAnotherName = 18651;
inline constexpr UINT kIdsUseAnotherNameCaption = 18654;
inline constexpr UINT kIdsDataRecovery = 18622;
inline constexpr UINT kIdsSearchingFiles = 18623;
inline constexpr UINT kIdsDiskBufferFailed = 18655;
inline constexpr UINT kIdsRecoverFile = 18656;
inline constexpr UINT kIdsRecoveryCaption = 18657;
inline constexpr UINT kIdsUnknownReason = 18658;
inline constexpr UINT kIdsNotRecovered = 18659;
inline constexpr UINT kIdsRecoveryErrorCaption = 18660;
inline constexpr UINT kIdsOneRecovered = 18661;
inline constexpr UINT kIdsSomeRecovered = 18662;
inline constexpr UINT kIdsRecoveryFailed = 18663;
inline constexpr UINT kIdsRecovering = 18730;
inline constexpr UINT kIdsBufferHeldElsewhere = 18731;
Kel::String ManagerText(UINT id);

// Box ids of the refusals.
inline constexpr uint32_t kTooManyDocumentsBox = 0x800B0002;
inline constexpr uint32_t kTooManyWindowsBox = 0x800B0003;
inline constexpr size_t kMaxDocuments = 32;
inline constexpr int kMaxRecordingWindows = 8;
// Save and Save As stay while the sampling units' total rate is at most this.
inline constexpr double kMaxSamplingRateForSaving = 16001.0;

// Creation flags.
inline constexpr DWORD kCreateNew = 0x80000000;
inline constexpr DWORD kCreateNoWrapper = 0x00020000;
inline constexpr DWORD kCreateNoView = 0x20000000;
// Observer events.
inline constexpr TQuonId kEventRecordingInitialised = 0x80000000;
inline constexpr TQuonId kEventRecordingViewsMade = 0x80000002;

inline constexpr char16_t kDiskBufferFileName[] = u"KymarDiskBufW.KelBuf";
inline constexpr char16_t kRootInfoName[] = u"RootInfo";
inline constexpr char16_t kDocStoragePrefix[] = u"DocStg";
inline constexpr DWORD kBufferOpenMode = 0x110012;
inline constexpr DWORD kBufferCreateMode = 0x111012;

// The disk buffer preferences (the registry's "DiskBufDrive" and "DiskBufUpdate").
struct DiskBufferPrefs {
    Kel::String mostFreeDrive;
    Kel::String drive;
    bool update = true;
};

// The options of the macro save dialog: bit 0 selection, 1 number, 2 time, 3 date.
struct MacroSaveChoice {
    Kel::String path;
    TQuonId formatId = 0;
    ULONG options = 0;
};

// What the manager asks of the application, the acquisition units, the recording window
// and the shell's dialogs; each answer has the default the program has without them.
class KymarDocManHost : public DocumentHostAccess {
public:
    bool ApplicationCanPrint() override { return false; }
    bool IsAnyUnitSampling() override { return false; }
    double TotalSamplingRate() override { return 0; }
    // The number of recording windows; -1 counts the views of the open recordings.
    virtual int RecordingWindowCount() { return -1; }
    virtual bool IsApplicationVisible() { return true; }
    virtual bool IsMacroRecording() { return false; }
    // The new-document question over the active document: false when cancelled.
    virtual bool AskNewDocument(const Kel::String& title, int32_t& settingsSource, bool& closeActive) { return true; }
    // The recovery question: 1 recover, 2 delete the buffer.
    virtual int QueryRecover() { return 2; }
    virtual bool RunDiskBufferingDialog(const Kel::String& folder, uint32_t usedKiB, DiskBufferPrefs& prefs)
    {
        return false;
    }
    virtual DiskBufferPrefs ReadDiskBufferPrefs() { return {}; }
    // The folder on the drive where this user's buffer heap file can go; empty for none.
    virtual Kel::String BufferFolderOn(const Kel::String& drive);
    virtual void WriteDiskBufferPrefs(const DiskBufferPrefs&) {}
    // Closes the main window, which ends the program.
    virtual void CloseMainWindow() {}
    // The application as the documents' automation objects see it; null without one.
    virtual Kel::AutomationApplication* AutomationApplication() { return nullptr; }
    // The largest buffer heap file; 0 lets the heap choose.
    virtual uint32_t BufferHeapMaximum() { return 0; }
    // Whether file names show their extensions.
    virtual bool ShellShowsExtensions() { return true; }
};

// The File command group: its family, and the numbers of its commands.
inline constexpr GUID kFileCommandGroup = MakeGuid("00668B09-832A-497D-A112-A01EF02CB23C");
inline constexpr uint16_t kFileNewNumber = 0;
inline constexpr uint16_t kFileSaveNumber = 1;
inline constexpr uint16_t kFileSaveAsNumber = 3;
inline constexpr uint16_t kFileCloseNumber = 4;
inline constexpr uint16_t kFileOpenNumber = 6;

class KymarDocMan : public TDocManager,
                    public IDocManager,
                    public IAboutInfo,
                    public QuonEventHandlerT<1>,
                    public QuonSubject,
                    public KymarDocManAccess,
                    public KymarDocManFace,
                    public Kel::AutomationDocManager {
    QUON_DECLARE_EVENT_TABLE()
public:
    explicit KymarDocMan(KymarDocManHost* host = nullptr, TApplication* app = nullptr);
    ~KymarDocMan() override;

    // IUnknown: a plain count that never deletes the manager.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return --m_references; }

    // ---- the window layer's operations, replaced ----
    void FileNew() override { NewDocument(); }
    void FileSave() override { SaveActiveDocument(); }
    void FileSaveAs() override { SaveActiveDocumentAs(); }
    void FileRevert() override { RevertActiveDocument(); }
    void FileClose() override { CloseActiveDocument(); }
    TDocument* CreateAnyDoc(const char16_t* path, DWORD flags = 0) override;
    TDocument* CreateDoc(TDocTemplate* tpl, const char16_t* path, TDocument* parent = nullptr,
                         DWORD flags = 0) override
    {
        return CreateDocument(tpl, path, parent, flags);
    }
    TDocument* InitDoc(TDocument* doc, const char16_t* path, DWORD flags) override
    {
        return InitialiseDocument(doc, path, flags);
    }
    bool CreatingDoc(TDocTemplate* tpl) override { return CreatingDoc(tpl, 0); }
    // A closed document's handler goes with it.
    void PostEvent(int id, TDocument& doc) override;
    using TDocManager::PostEvent;
    bool FlushDoc(TDocument& doc) override { return QuerySaveOnClose(doc); }
    TDocument* FindDocument(const char16_t* path) override;
    TDocTemplate* MatchTemplate(const char16_t* path) override { return MatchTemplateByPath(path); }
    int GetNewTemplates(TDocTemplate** list, int size, bool newDoc) override
    {
        return ListNewTemplates(list, size, newDoc);
    }
    int SelectDocPath(TDocTemplate** list, int count, char16_t* path, int bufferLength, DWORD flags, bool save = false,
                      TDocument* doc = nullptr) override
    {
        return ChooseOpenPath(list, count, path, bufferLength, flags, save, doc, nullptr);
    }

    // ---- the manager's own operations ----
    int ListNewTemplates(TDocTemplate** list, int capacity, bool forNewDocument);
    TDocTemplate* MatchTemplateByPath(const char16_t* path);
    int MatchTemplateInList(const char16_t* path, TDocTemplate** list, int count);
    TDocument* CreateDocument(TDocTemplate* tpl, const char16_t* path, TDocument* parent, DWORD flags);
    TDocument* InitialiseDocument(TDocument* doc, const char16_t* path, DWORD flags);
    bool CreatingDoc(TDocTemplate* tpl, DWORD flags);
    int ChooseOpenPath(TDocTemplate** list, int count, char16_t* path, int bufferLength, DWORD flags, bool forSave,
                       TDocument* doc, const char16_t* title);
    bool QuerySaveOnClose(TDocument& doc);
    void NewDocument();
    void CloseActiveDocument() { CloseDocumentOf(GetCurrentDoc()); }
    bool CloseDocumentOf(TDocument* doc);
    void RevertActiveDocument();
    void SaveActiveDocument();
    DKymarDocument* GetActiveKymarDocument();
    int GetDocumentCount() const { return static_cast<int>(GetDocuments().size()); }
    void DiscardAll();
    void AppendOrImport(bool importMacros);
    TDocTemplate* ChooseTemplateAndPath(std::u16string& path, int maximumCount, const char16_t* title);
    void SetNormalEnd() override { m_closingNormally = true; }
    void SetEndedByException() override { m_closingWithoutCancel = true; }
    bool IsClosingWithoutCancel() const { return m_closingWithoutCancel; }
    // Whether the File commands are available now.
    bool CanCreateOrOpen();
    bool CanSave();
    // The framework's File commands, by their number in the group.
    IQuonCommand* FileCommand(uint16_t number) const;
    // Their handlers and enablers (event table).
    void OnFileNew() { CmFileNew(); }
    void OnFileOpen() { CmFileOpen(); }
    void OnFileSave() { CmFileSave(); }
    void OnFileSaveAs() { CmFileSaveAs(); }
    void OnFileClose() { CmFileClose(); }
    void EnableCreateOrOpen(IQuonCommandEnabler* enabler);
    void EnableSave(IQuonCommandEnabler* enabler);
    void EnableClose(IQuonCommandEnabler* enabler);

    int32_t NewDocumentSettingsSource() const { return m_settingsSource; }
    bool CloseActiveAfterNew() const { return m_closeActiveAfterNew; }
    // The window of a document's last view is brought to the top (the window layer's job).
    using WindowActivator = std::function<void(TDocument& document, bool bringToTop)>;
    void SetWindowActivator(WindowActivator activator) { m_activator = std::move(activator); }

    // ---- saving ----
    HRESULT SaveDocument(DKymarDocument& document, bool interactive) override;
    HRESULT SaveDocumentAs(DKymarDocument& document, int32_t kind, bool selection);
    void SaveActiveDocumentAs();
    void SaveSelection();
    void SaveDocumentAsForMacro(DKymarDocument& document, int32_t kind, bool selection);
    bool IsNativePath(TDocument& document);
    // Whether the save naming component asks for a numbered name.
    bool AsksForNumberedName(DKymarDocument* document, const Kel::String& path, IDocFileDescr* type);
    // The file types offered for a document (the document data object's list).
    std::vector<Kel::COMPtr<IDocFileDescr>> SaveFileTypes(DKymarDocument& document);

    // ---- the disk buffer ----
    Kel::String NextDocStorageName();
    bool SetUpDiskBuffer(bool force);
    // Normal context: the heap's file is deleted after a normal close, else cut at its used
    // size and kept for the recovery.
    void CloseDiskBuffer() override;
    // From a fatal-signal handler: only cuts the heap's file at its used size.
    void CloseDiskBufferFromSignal();
    static LONG FatalSignalFilter(CrashContext& context);
    int32_t RecoverDiskBuffers() override;
    void ShowDiskBufferingDialog();
    const Kel::String& DiskBufferPath() const { return m_diskBufferPath; }
    // The private folder of the disk buffer file.
    static Kel::String DiskBufferFolder();
    KelUtil::PersistentHeap& BufferHeap() { return *m_heap; }
    int32_t NextDocStorageNumber() const { return m_nextStorageNumber; }

    // ---- KymarDocManAccess ----
    DocTemplateKind TemplateKindOf(const Kel::String& path) override;
    IStorage* RecoveryStorage(Kel::String& name) override;
    IStorage* BufferRootStorage() override { return m_bufferRoot.get(); }
    Kel::String NewBufferStorageName() override { return NextDocStorageName(); }
    int NextUntitledNumber() override { return NextUntitledIndex(); }
    bool ClosingNormally() override { return m_closingNormally; }
    void SavedUnderNewName(DKymarDocument& document) override;

    // ---- KymarDocManFace ----
    // The document root handler: every recording document's handler hangs below it.
    IMessageHandler* GetMessageHandler() override { return m_rootHandler->HandlerFace(); }
    // Made for a recording document when first asked; it goes with the document.
    DocumentMessageHandler* GetDocumentHandler(TDocument& document) override;
    void DataBufferingCommand() override { ShowDiskBufferingDialog(); }

    // ---- IDocManager ----
    HRESULT ManagerSlot3() override { return E_NOTIMPL; }
    HRESULT ManagerSlot4() override { return E_NOTIMPL; }
    HRESULT GetActiveDocument(IDocument** document) override;
    HRESULT ManagerSlot6() override { return E_NOTIMPL; }
    HRESULT ManagerSlot7() override { return E_NOTIMPL; }
    HRESULT ManagerSlot8() override { return E_NOTIMPL; }
    HRESULT ManagerSlot9() override { return E_NOTIMPL; }
    HRESULT ManagerSlot10() override { return E_NOTIMPL; }
    HRESULT ManagerSlot11() override { return E_NOTIMPL; }
    HRESULT ManagerSlot12() override { return E_NOTIMPL; }
    HRESULT CreateNewDocument(IDocument** document) override;
    HRESULT OpenDocument(const char16_t* path, ULONG flags, int32_t mode, IDocument** document) override;
    HRESULT ManagerSlot15() override { return E_NOTIMPL; }
    HRESULT ManagerSlot16() override { return E_NOTIMPL; }
    HRESULT ManagerSlot17() override { return E_NOTIMPL; }
    HRESULT ManagerSlot18() override { return E_NOTIMPL; }
    HRESULT GetDocumentCount(int32_t* count) override;
    HRESULT EnumDocuments(IEnumDocuments** documents) override;
    HRESULT ManagerSlot21() override { return E_NOTIMPL; }
    HRESULT FindDocument(const char16_t* path, IDocument** document) override;
    HRESULT AddTopLevelDocument(IDocument* document) override;
    HRESULT DocumentClosing(IDocument* document) override;
    HRESULT CloseDocument(IUnknown* document) override;
    HRESULT IsClosing(VARIANT_BOOL* closing) override;
    HRESULT CreateNewDocumentEx(ULONG flags, IDocument** document) override;

    // ---- IAboutInfo ----
    HRESULT GetAboutText(IAutoKelString** text) override;

    // ---- AutomationDocManager ----
    Kel::AutomationApplication* Application() override { return Host().AutomationApplication(); }
    Kel::AutomationDocument* CreateNewDocument(uint32_t flags) override;
    bool MatchTemplateByPath(const Kel::String& path, uint32_t& templateFlags) override;
    Kel::AutomationDocument* CreateDocument(const Kel::String& path, uint32_t flags) override;
    bool CloseDocumentOf(Kel::AutomationDocument& document) override;
    Kel::AutomationDocument* FaceOf(DKymarDocument* document) override;
    void MarkAllDiscarded() override { DiscardAll(); }
    HRESULT ActiveDocumentAutomation(IDispatch** document) override;


protected:
    void CeFileNew(TCommandEnabler& ce) override;
    void CeFileOpen(TCommandEnabler& ce) override;
    void CeFileSave(TCommandEnabler& ce) override;
    void CeFileSaveAs(TCommandEnabler& ce) override;

private:
    KymarDocManHost& Host() { return *m_host; }
    void MakeFileCommands();
    void Refuse(UINT text, UINT caption, UINT style);
    void RefuseTooMany(int limit, uint32_t box);
    int RecordingWindowCount();
    void NotifyRecordingEvent(TQuonId event, DKymarDocument& document);
    bool OpenThroughTemplate(TDocument& doc, DWORD flags);
    IDocument* FrameworkDocument(DKymarDocument& document);
    TDocument* CreateNewWith(int32_t settingsSource, bool closeActive, DWORD flags);
    void PointDocumentsAtHeap();
    void ReleaseOldStreams(bool deleteFiles);
    void FreshBuffer();
    bool WriteRootInfo();
    void ListOldHeapFiles();
    void RecoverElements(std::vector<std::u16string>& names, int32_t& recovered, bool& anyLeft);
    int32_t RecoverOne(const std::u16string& name, uint64_t& highestEnd, bool& left);
    void CloseBufferRoot();
    static bool IsOwnHeapFile(const Kel::String& path);

    std::unique_ptr<KymarDocManHost> m_ownHost;
    KymarDocManHost* m_host;
    ULONG m_references = 1;
    int32_t m_settingsSource = 1;
    bool m_closeActiveAfterNew = true;
    bool m_closingNormally = false;
    bool m_closingWithoutCancel = false;
    bool m_openWithoutActivation = false;
    IDocument* m_activeDocument = nullptr;
    // Its sender's target is itself.
    std::unique_ptr<MessageHandler> m_rootHandler = std::make_unique<MessageHandler>(nullptr, nullptr);
    // In the order the documents were made; the documents are not owned.
    std::vector<std::pair<TDocument*, std::unique_ptr<DocumentMessageHandler>>> m_documentHandlers;
    WindowActivator m_activator;

    Kel::COMPtr<IQuonCommandGroup> m_fileCommands;
    std::vector<std::pair<uint16_t, Kel::COMPtr<IQuonCommand>>> m_fileCommandList;
    std::unique_ptr<KelUtil::PersistentHeap> m_heap;
    int m_heapDescriptor = -1;
    Kel::String m_diskBufferPath;
    Kel::String m_currentElementName;
    Kel::COMPtr<IStorage> m_bufferRoot;
    Kel::COMPtr<IStorage> m_recoveryStorage;
    int32_t m_nextStorageNumber = 0;
    std::vector<Kel::String> m_rootInfoPaths;
    std::vector<Kel::BlkIStreamRef> m_oldStreams;
    bool m_signalClosed = false;
};

} // namespace Kymar
