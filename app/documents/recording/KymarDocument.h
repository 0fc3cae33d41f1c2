#pragma once
// The document of one recording: a data file that is open, or a new recording not saved
// yet. It keeps itself in an own compound file (data file kelkym, settings file kelset),
// holds its recording, its settings child document and the block stream from which
// blocks not in memory are read, and saves through a new file that is moved into place.
#include <functional>
#include <memory>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/compound/BlkIStream.h"
#include "app/editing/Executor.h"
#include "app/documents/recording/DataFileFormat.h"
#include "app/documents/recording/DocManAccess.h"
#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/SetSelectionFace.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/SettingsChildDoc.h"
#include "app/documents/storage/StorageDocument.h"
#include "base/persist/StorageStreams.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/interfaces/UnitLibraryInterfaces.h"
#include "framework/windows/OwnedWindow.h"
#include "platform/ole/Moniker.h"
#include "platform/ole/RunningObjectTable.h"

namespace Kymar {

// Flags of LoadRecording.
inline constexpr uint32_t kLoadNewDocument = 0x80000000;
inline constexpr uint32_t kLoadDataOptional = 0x20000000;
inline constexpr uint32_t kLoadNothing = 0x08000000;
// Added to the view flags of a document recovered from the disk buffer.
inline constexpr uint32_t kLoadRecovered = 0x10000000;
inline constexpr uint32_t kLoadAsSettings = kLoadNewDocument | kLoadDataOptional;

class Marker;

// Part selectors of a save.
inline constexpr ULONG kSaveSettingsPart = 0;
inline constexpr ULONG kSaveDataPart = 1;

// The most channels a document shows.
inline constexpr int32_t kMaxDisplayChannels = 16;
// The highest total sampling rate at which printing is offered while units sample.
inline constexpr double kMaxPrintSamplingRate = 3201.0;

// Makes the channel's calculation of a set-channel-calculation message by its class over the
// recording (or removes it); a class no module offers leaves the channel as it is.
void ApplyChannelCalculationMessage(KymarMemData* recording, IMessage* message);
// Where the document keeps a channel's set-channel-calculation message.
Kel::COMPtr<ISettingsRegistrarKey> ChannelCalculationKey(uint32_t channel);
// Where the document keeps the recording's number of calculation slots.
Kel::COMPtr<ISettingsRegistrarKey> CalculationSlotCountKey();

class DKymarDocument;

// The face by which a document tells its automation wrapper which document it stands for;
// null when the document goes, so that the wrapper never holds a dead document.
struct IKymarDocumentBinding : IUnknown {
    static constexpr IID iid = MakeGuid("0B8E6C1D-5E27-4F5A-9C33-7D2E4A61B905");
    virtual HRESULT BindDocument(DKymarDocument* document) = 0;

protected:
    ~IKymarDocumentBinding() = default;
};

// Makes the undoable action that appends the data read through a block stream (the
// editing layer installs it); null makes appending data refuse.
using AppendDataFileMaker = std::function<Kel::COMPtr<IAction>(DKymarDocument& document, Kel::BlkIStream* blocks)>;
void SetAppendDataFileMaker(AppendDataFileMaker maker);

// The event number of a save that writes the data: {its id, 0, end position, partial}.
inline constexpr uint16_t kSaveEventNumber = 28;
// The message that saves the document as File Save does (recorded in macros).
inline constexpr TQuonId kSaveDocumentMessageId = 0x800C004F;
// Events on the framework document's subject.
inline constexpr TQuonId kEventTitleChanged = 0x80050000;
inline constexpr TQuonId kEventSavedUnderNewName = 0x80050001;
inline constexpr TQuonId kEventSaveEnded = 0x80050002;
inline constexpr TQuonId kEventViewsChanging = 0x80050004;
inline constexpr TQuonId kEventViewsChanged = 0x80050005;
inline constexpr TQuonId kEventDocumentDestroyed = 0x80050008;
inline constexpr TQuonId kEventDirtyChanged = 0x80050009;
inline constexpr TQuonId kEventCanClose = 0x8005000A;
// On the application's subject: a document is about to close.
inline constexpr TQuonId kEventDocumentClosing = 0x80000004;
// The settings messages replayed when settings are applied, in this order.
inline constexpr TQuonId kMarkerMessageId = 0x800C0045;
inline constexpr TQuonId kSelectionMessageId = 0x800C0001;
// The family of the stored window messages.
inline constexpr GUID kWindowSettingsFamily = MakeGuid("43059510-E8DD-11D3-80EB-005004AD3C53");
// The family of the stored channel-calculation messages.
inline constexpr GUID kChannelCalcFamily = MakeGuid("08CDA763-E581-11D3-80EC-00A0C9E26433");
// No value of a comment placed from code (the float sentinel).
inline constexpr uint32_t kNoCommentValueBits = 0xF7800000;
// The message id of the Data Pad options (dynamic id of its family << 16 | 0x0B).
TQuonId DataPadOptionsMessageId();
// The message that adds the selection to the active document's Data Pad (its family << 16 | 1).
TQuonId AddToDataPadMessageId();

class DKymarDocument : public KelStorageDoc, public QuonEventHandlerT<1> {
    QUON_DECLARE_EVENT_TABLE()

public:
    explicit DKymarDocument(KymarDocManAccess* manager, TDocument* parent = nullptr);
    ~DKymarDocument() override;

    // One count for every face, which only counts: the document manager owns the document.
    // Interfaces other than the message handler are the data object's.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }

    bool InitDoc() override;
    bool Open(int mode, const char16_t* path = nullptr) override;
    bool Close() override;
    bool Commit(bool force = false) override;
    bool Revert(bool clear = false) override;
    void SetTitle(const char16_t* title) override;
    bool CanClose() override;
    using KelStorageDoc::IsDirty;
    bool IsDirty() override;
    bool StorageIsDocumentFile() override;
    bool SwitchToNewFullySavedFile(const Kel::String& newFile) override;
    void ReopenOnBlockFile(bool succeeded) override;

    // IPersistStorageDocument save: the document's own save into a storage.
    HRESULT Save(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags) override;
    HRESULT SaveToStorage(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags);
    HRESULT SaveCompleted(IStorage* storage, ULONG partSelector) override;
    HRESULT HandsOffStorage(ULONG partSelector) override;

    bool LoadRecording(uint32_t flags, bool hasMap);
    bool LoadFromStorage(IStorage* bufferStorage, bool dataOnly, bool& fullMapRead);
    void OpenBufferMaps();
    // Writes the selection, or the whole document, to another file.
    bool SaveAsFile(const Kel::String& path, bool selectionOnly, uint32_t start, uint32_t end);
    HRESULT SaveRangeToStorage(IStorage* storage, uint32_t start, uint32_t end);
    bool SaveSettingsFile(const Kel::String& path);
    // Writes the data, or the selection, as a text file: S_OK, E_ABORT when cancelled,
    // E_FAIL when writing failed, 0x8004820F when the file could not be made (the user was
    // told); throws Kel::XCompleteExceptionDescription for an empty range or text that
    // cannot be converted. The previous file stays unless the export succeeds.
    HRESULT SaveAsText(const Kel::String& path, bool selectionOnly, bool quiet);
    // Appends the settings of a settings file, or the data of a data file as an undoable
    // action; false when the file's data cannot be read.
    bool AppendFile(const Kel::String& path, IStorageProvider* provider, uint32_t flags);
    // Reads the settings of another file into the document; its code.
    HRESULT LoadSettingsFromFile(const Kel::String& path, IStorageProvider* provider);
    // A new recording read from the storage's "Map" and "Blocks_0", or null.
    Kel::COMPtr<KymarMemData> ReadRecordingFromStorage(IStorage* storage);
    bool HasDataPadStorage();
    // What of its file the document could not read when it opened (empty: read whole); a
    // save over that file then replaces it with less than it held.
    const Kel::String& PartlyReadReason() const { return m_partlyRead; }
    // What other programs are told of the document: while a save runs (its boxes let them
    // ask) it is still what it was before, its name and its unsaved changes.
    std::u16string ShownPath() const { return m_saving ? m_beforeSave.path : GetDocPath(); }
    std::u16string ShownTitle() const { return m_saving ? m_beforeSave.title : GetTitle(); }
    bool ShownDirty() { return m_saving ? m_beforeSave.dirty : IsDirty(); }
    DataPadDocument* GetDataPadDoc(bool quiet);
    DataPadDocument* DataPad() const { return m_dataPad; }
    HRESULT ExportDataPad(const Kel::String& path, uint32_t flags);
    // Empties the recording, asking first when it has unsaved changes; false when the user
    // keeps the data.
    bool ClearData();
    HRESULT LoadSettingsDoc(IStorage* parent, SettingsChildDoc* settings);

    // The data object and what it holds; null before the first open.
    DocumentDataInfo* GetDocDataInfo() const { return m_dataInfo; }
    KymarMemData* GetMemData() const;
    Marker* GetMarker() const;
    IDocument* GetIDocument() const;
    IAutoKymarSelection* GetDocumentSelection() const;
    int32_t GetRecordingChannelCount() const;
    HRESULT GetMessageHandler(IMessageHandler** handler);
    IMessageHandler* MessageHandler() const { return m_messageHandler.get(); }

    // Settings.
    SettingsChildDoc* GetSettingsDoc() const { return m_settings.get(); }
    KymarSettingsRep* GetSettingsRep() const;
    ISettingsRegistrar* GetSettingsRegistrar() const;
    MacroStore* GetMacroLibrary() const;
    DocumentUnit* GetUnit() const;
    int32_t GetNumChannels() const;
    bool IsSampling() const;
    void MarkSettingsModified(bool modified);
    bool IsApplyingSettings() const { return m_applyingSettings; }
    int32_t SetMaxDisplayChannels(int32_t count, bool apply);
    int32_t DisplayChannels() const { return GetNumChannels(); }
    HRESULT StopSampling();
    IUnitLibrary* GetApplicationUnitLibrary();

    // Undo.
    HRESULT ExecuteAction(IAction* action);
    void ClearUndoHistory(int flag);
    bool CanUndo() const;
    bool CanRedo() const;
    Kel::String GetUndoText() const;
    Kel::String GetRedoText() const;
    HRESULT RecordSampling(double seconds);
    Executor* GetUndoHistory();

    // Observers and messages.
    HRESULT NotifyObservers(TQuonId eventId, void* data = nullptr);
    void NotifyViewsChanged();
    using QuonMessageSender::SendMessage;
    HRESULT SendMessage(IMessage* message);

    // Views and printing.
    bool ShowView(TQuonId viewClassId, ULONG instance);
    void SetHostAccess(DocumentHostAccess* host) { m_host = host; }
    DocumentHostAccess* HostAccess() const { return m_host; }
    // False without data, and while units sample faster than printing can keep up with.
    bool CanPrint();
    Kel::String GetPrintStampText();
    // Called on every idle pass of the application; always false.
    bool IdleAction(bool noRefresh);
    // Keeps the dirty state while the settings are applied again.
    void ApplySettings();
    // The channels' calculations of the stored settings, made again.
    void ReplayChannelCalculations();

    // Marker, comments and channels.
    bool SetMarker(int32_t channel, uint32_t position);
    void ClearMarker();
    void AppendComment(const Kel::String& text, int32_t channel);
    HRESULT AddCommentAtSelection(const Kel::String& text, int32_t channel);
    void SetChannelName(int32_t channel, const Kel::String& name);
    void ResetSelection();
    void ReapplyChannelCalculations();

    // The set-selection dialog, one per document: the holder keeps it (its window clears the
    // holder when it goes); the lock query is false without a dialog.
    OwnedWindowHolder& SetSelectionDialog() { return m_setSelectionDialog; }
    bool IsSelectionDurationLocked() const
    {
        auto* dialog = m_setSelectionDialog.As<SetSelection::ISetSelectionDialog>();
        return dialog && dialog->IsDurationLocked();
    }

    // Macros.
    bool PlayMacro(const Kel::String& pathAndName, uint32_t flags);
    DocumentMacroController* MacroController() const { return m_macroController.get(); }

    // Running object table.
    void AttachWrapper(IUnknown* wrapper);
    IUnknown* GetWrapper() const { return m_wrapper.get(); }
    void RegisterInRunningObjectTable(const char16_t* previousName);
    void RevokeFromRunningObjectTable();
    void RefreshRunningObjectTable();
    // The moniker of the document's file: the registered one, else one made from the path;
    // E_FAIL while the document has no file.
    HRESULT GetFileMoniker(IMoniker** moniker);
    void NoteChangeTime(bool useFileTime);
    HRESULT GetLastWriteTime(FILETIME* time);

    Kel::BlkIStream* GetBlockStream() const { return m_blockStream.get(); }
    const DataFile::VersionInfo& GetVersionInfo() const { return m_version; }
    int32_t SegmentsWritten() const { return m_segmentsWritten; }
    IStorage* GetBufferStorage() const { return m_bufferStorage.get(); }
    // Settings messages are not stored and nothing is marked modified in a read-only
    // document.
    bool IsReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void SetSaveOnClose(bool save) { m_saveOnClose = save; }
    bool GetSaveOnClose() const { return m_saveOnClose; }
    KymarDocManAccess* Manager() const { return m_manager; }
    void SetRecordingWindow(void* window) { m_recordingWindow = window; }
    void* RecordingWindow() const { return m_recordingWindow; }
    // The data object forgets the document when its framework document closes.
    void ForgetDataInfo();

    // The handler of the save message: the manager's interactive save.
    HRESULT OnSaveDocument();

protected:
    // Observer events of the attached unit and the data object reach the event table.
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

private:
    void CreateDataInfo();
    void ReleaseDataInfo();
    void ReadVersionInfo();
    bool WriteVersionInfo(IStorage* storage, bool withDocumentVersion);
    void LoadSettings(bool asSettings);
    void AddPartlyRead(const Kel::String& what);
    // Checks that every block the map lists lies whole in the file; tells the user of those
    // that do not, and marks the document as partly read.
    void CheckListedBlocks();
    // Tells the user that the map was read only up to damage, and marks the document so.
    void ReportDamagedMap();
    void WriteDocInfo(const Kel::String& path);
    void ShowSaveFailure(const Kel::String& text);
    void CommitBufferStorages();
    void DestroyBufferMaps();
    // Builds a block stream over "Blocks_0" of the path, interned; null when it cannot open.
    Kel::BlkIStreamRef BlockStreamOver(const Kel::String& path);
    void RepointWrittenBlocks(Kel::BlkIStream* source);
    Kel::String DocumentName() const;
    void BindWrapper(DKymarDocument* document);
    void AttachUnit();
    void DetachUnit();
    void ReplaySetting(TQuonId messageId);
    bool AddCommentAction(const Kel::String& text, int32_t channel, uint32_t position);

    int32_t m_refs = 0;
    KymarDocManAccess* m_manager = nullptr;
    DocumentHostAccess* m_host = nullptr;
    DocumentDataInfo* m_dataInfo = nullptr; // one reference, on its identity
    Kel::COMPtr<IMessageHandler> m_messageHandler;
    Kel::COMPtr<SettingsChildDoc> m_settings;
    Kel::BlkIStreamRef m_blockStream;
    DataPadDocument* m_dataPad = nullptr; // a child document
    DataFile::VersionInfo m_version;
    int32_t m_segmentsWritten = 0;
    int32_t m_displayChannels = 8;
    bool m_partialSave = false;
    bool m_saveOnClose = false;
    bool m_readOnly = false;
    bool m_applyingSettings = false;
    bool m_closeConfirmed = false;
    bool m_settingsUnreadable = false;
    // What of its file the document could not read when it opened; empty when it read whole.
    Kel::String m_partlyRead;
    struct BeforeSave {
        std::u16string path;
        std::u16string title;
        bool dirty = false;
    };
    // Set while a save runs, from its start until it ends either way.
    bool m_saving = false;
    BeforeSave m_beforeSave;
    class SavingScope;
    bool m_lastDirty = false;
    uint32_t m_lastUnitPoll = 0;
    Kel::COMPtr<IStorage> m_bufferStorage;
    Kel::String m_bufferName;
    std::unique_ptr<Kel::StorageBinOutStream> m_fullMap;
    std::unique_ptr<Kel::StorageBinOutStream> m_incMap;
    Kel::COMPtr<IUnknown> m_wrapper;
    Kel::COMPtr<IMoniker> m_fileMoniker;
    Kel::COMPtr<IMoniker> m_itemMoniker;
    DWORD m_cookies[2] = {0, 0};
    std::unique_ptr<DocumentMacroController> m_macroController;
    // The unit of the applied settings, observed by the document.
    Kel::COMPtr<IUnknown> m_attachedUnit;
    Kel::COMPtr<ISubject> m_observedDataSubject;
    IUnitLibrary* m_unitLibrary = nullptr;
    void* m_recordingWindow = nullptr;
    Kel::String m_printStamp;
    OwnedWindowHolder m_setSelectionDialog;
};

} // namespace Kymar
