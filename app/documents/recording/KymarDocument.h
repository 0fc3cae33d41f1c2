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
#include "app/documents/settings/SettingsChildDoc.h"
#include "app/documents/storage/StorageDocument.h"
#include "base/persist/StorageStreams.h"
#include "platform/ole/Moniker.h"
#include "platform/ole/RunningObjectTable.h"

namespace Kymar {

// Flags of LoadRecording.
inline constexpr uint32_t kLoadNewDocument = 0x80000000;
inline constexpr uint32_t kLoadDataOptional = 0x20000000;
inline constexpr uint32_t kLoadNothing = 0x08000000;
inline constexpr uint32_t kLoadAsSettings = kLoadNewDocument | kLoadDataOptional;

// Part selectors of a save.
inline constexpr ULONG kSaveSettingsPart = 0;
inline constexpr ULONG kSaveDataPart = 1;

// The most channels a document shows.
inline constexpr int32_t kMaxDisplayChannels = 16;
// The highest total sampling rate at which printing is offered while units sample.
inline constexpr double kMaxPrintSamplingRate = 3201.0;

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

class DKymarDocument : public KelStorageDoc, private ExecutorOwner {
public:
    explicit DKymarDocument(KymarDocManAccess* manager, TDocument* parent = nullptr);
    ~DKymarDocument() override;

    bool InitDoc() override;
    bool Open(int mode, const char16_t* path = nullptr) override;
    bool Close() override;
    bool Commit(bool force = false) override;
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
    // A new recording read from the storage's "Map" and "Blocks_0", or null.
    Kel::COMPtr<KymarMemData> ReadRecordingFromStorage(IStorage* storage);
    bool HasDataPadStorage();

    int32_t SetMaxDisplayChannels(int32_t count, bool apply);
    void SetHostAccess(DocumentHostAccess* host) { m_host = host; }
    // False without data, and while units sample faster than printing can keep up with.
    bool CanPrint();
    // Keeps the dirty state while the settings are applied again.
    void ApplySettings();

    // Running object table.
    void AttachWrapper(IUnknown* wrapper);
    IUnknown* GetWrapper() const { return m_wrapper.get(); }
    void RegisterInRunningObjectTable(const char16_t* previousName);
    void RevokeFromRunningObjectTable();
    void NoteChangeTime(bool useFileTime);
    HRESULT GetLastWriteTime(FILETIME* time);

    KymarMemData* GetMemData() const { return m_data.get(); }
    SettingsChildDoc* GetSettingsDoc() const { return m_settings.get(); }
    Kel::BlkIStream* GetBlockStream() const { return m_blockStream.get(); }
    const DataFile::VersionInfo& GetVersionInfo() const { return m_version; }
    int32_t SegmentsWritten() const { return m_segmentsWritten; }
    IStorage* GetBufferStorage() const { return m_bufferStorage.get(); }
    void SetSaveOnClose(bool save) { m_saveOnClose = save; }
    bool GetSaveOnClose() const { return m_saveOnClose; }
    int32_t DisplayChannels() const { return m_displayChannels; }
    Executor& GetUndoHistory() { return m_history; }

private:
    void OnActionRun(bool dataChanged, IAction* action, ActionStep step, HRESULT result,
                     const Kel::String& errorText) override;
    void SetModified() override;
    void OnHistoryCleared() override;
    void CreateRecording();
    void ReadVersionInfo();
    bool WriteVersionInfo(IStorage* storage, bool withDocumentVersion);
    void LoadSettings(bool asSettings);
    void WriteDocInfo(const Kel::String& path);
    void CommitBufferStorages();
    void DestroyBufferMaps();
    // Builds a block stream over "Blocks_0" of the path, interned; null when it cannot open.
    Kel::BlkIStreamRef BlockStreamOver(const Kel::String& path);
    void RepointWrittenBlocks(Kel::BlkIStream* source);
    Kel::String DocumentName() const;
    void BindWrapper(DKymarDocument* document);

    KymarDocManAccess* m_manager = nullptr;
    DocumentHostAccess* m_host = nullptr;
    Kel::COMPtr<KymarMemData> m_data;
    Kel::COMPtr<SettingsChildDoc> m_settings;
    Kel::BlkIStreamRef m_blockStream;
    DataFile::VersionInfo m_version;
    int32_t m_segmentsWritten = 0;
    int32_t m_displayChannels = 8;
    bool m_partialSave = false;
    bool m_saveOnClose = false;
    Kel::COMPtr<IStorage> m_bufferStorage;
    Kel::String m_bufferName;
    std::unique_ptr<Kel::StorageBinOutStream> m_fullMap;
    std::unique_ptr<Kel::StorageBinOutStream> m_incMap;
    Kel::COMPtr<IUnknown> m_wrapper;
    Kel::COMPtr<IMoniker> m_fileMoniker;
    Kel::COMPtr<IMoniker> m_itemMoniker;
    DWORD m_cookies[2] = {0, 0};
    Executor m_history{this};
};

} // namespace Kymar
