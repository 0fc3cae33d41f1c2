#include "app/documents/recording/KymarDocument.h"

#include <algorithm>

#include "app/documents/compound/KelStg.h"
#include "app/documents/settings/DocumentClass.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"

namespace Kymar {

namespace {

using namespace DataFile;

constexpr DWORD kReadWriteExclusive = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateExclusive = STGM_CREATE | kReadWriteExclusive;
// A selection or settings file: created anew, others may read it meanwhile.
constexpr DWORD kNewFileMode = STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
constexpr int32_t kRecordingCapacity = 200;
constexpr HRESULT kAborted = ToHResult(0x80004004);
constexpr HRESULT kSilentSaveFailure = ToHResult(0x80048211);
constexpr UINT kMbIconExclamation = 0x30;
constexpr UINT kMbOkCancel = 0x1;
constexpr UINT kMbIconQuestion = 0x20;
constexpr int kIdOk = 1;

void BootLog(std::u16string_view text) { BootLogLine(text); }

int ShowBox(const Kel::String& text, UINT style)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = Kel::String(u"Kymar");
    call.style = style;
    call.defaultAnswer = kIdOk;
    return Kel::AppMessageBox(call);
}

Kel::String FolderOf(const Kel::String& path)
{
    std::u16string text(path.View());
    const size_t slash = text.find_last_of(u"/\\");
    return Kel::String(std::u16string_view(slash == std::u16string::npos ? u"." : text.substr(0, slash)));
}

HRESULT CommitTwice(IStorage* storage)
{
    HRESULT hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr))
        hr = storage->Commit(STGC_OVERWRITE);
    return hr;
}

// A temporary name in the folder, its file created and kept; empty when none can be made.
Kel::String TemporaryNameIn(const Kel::String& folder)
{
    char16_t name[MAX_PATH] = {};
    if (GetTempFileNameW(folder.c_str(), u"KYM", 0, name) == 0)
        return Kel::String();
    return Kel::String(name);
}

AppendDataFileMaker& TheAppendDataFileMaker()
{
    static AppendDataFileMaker maker;
    return maker;
}

} // namespace

void SetAppendDataFileMaker(AppendDataFileMaker maker) { TheAppendDataFileMaker() = std::move(maker); }

DKymarDocument::DKymarDocument(KymarDocManAccess* manager, TDocument* parent)
    : KelStorageDoc(parent), m_manager(manager)
{
    // A commit saves both the settings and the data.
    m_partSelector = kRootPartSelector;
    m_blockStream = Kel::BlkIStreamRef(Kel::BlkIStream::Empty());
    m_blockStream->AddRef();
    CreateRecording();
}

DKymarDocument::~DKymarDocument()
{
    RevokeFromRunningObjectTable();
    // The wrapper must not keep a document that is gone.
    if (m_wrapper) {
        BindWrapper(nullptr);
        CoDisconnectObject(m_wrapper.get(), 0);
        m_wrapper.Reset();
    }
    m_blockStream = Kel::BlkIStreamRef();
    if (m_bufferStorage) {
        m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
        m_fullMap.reset();
        m_incMap.reset();
        IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
        const bool drop = (m_manager && m_manager->ClosingNormally()) || !IsDirty() || IsDiscarded();
        if (drop) {
            m_bufferStorage.Reset();
            if (root)
                root->DestroyElement(m_bufferName.c_str());
        } else {
            // Unsaved data stays in the disk buffer for the recovery at the next start.
            m_bufferStorage->Commit(STGC_DEFAULT);
            m_bufferStorage.Reset();
        }
        if (root)
            root->Commit(STGC_DEFAULT);
    }
    if (m_data)
        m_data->Clear();
}

void DKymarDocument::CreateRecording()
{
    m_data = Kel::COMPtr<KymarMemData>(new KymarMemData(0, kRecordingCapacity, 0));
}

Kel::String DKymarDocument::DocumentName() const
{
    if (!GetDocPath().empty())
        return Kel::String(GetDocPath().c_str());
    return Kel::String(GetTitle().c_str());
}

// ---- opening -------------------------------------------------------------------------------

bool DKymarDocument::InitDoc()
{
    if (!KelStorageDoc::InitDoc())
        return false;
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    SettingsChildDoc* defaults = documentClass->GetDefaultSettings();
    m_settings = defaults ? SettingsChildDoc::Copy(*defaults, nullptr) : documentClass->NewSettingsDocument();
    if (!GetDocPath().empty())
        return true;
    CreateRecording();
    LoadRecording(kLoadNewDocument, false);
    ApplySettings();
    return true;
}

bool DKymarDocument::Open(int mode, const char16_t* path)
{
    if (path)
        SetDocPath(path);
    if (!m_storage && !KelTStorageDocument::Open(mode, nullptr))
        return false;
    try {
        const bool hasMap = HasStream(m_storage.get(), kMap);
        const Kel::String docPath(GetDocPath().c_str());
        const bool asSettings = m_manager && m_manager->TemplateKindOf(docPath) == DocTemplateKind::Settings;
        ReadVersionInfo();
        if (asSettings && hasMap)
            CheckMapHeader(m_storage.get());
        LoadSettings(asSettings);
        if (GetDocPath().empty())
            return false;
        const bool loaded = LoadRecording(asSettings ? kLoadAsSettings : 0, hasMap);
        if (asSettings) {
            // The document is no longer tied to the file it came from.
            SetDocPath(nullptr);
            ReleaseStorages();
            Kel::String title = Text(kIdsUntitled);
            const int number = m_manager ? m_manager->NextUntitledNumber() : 0;
            if (number > 0)
                title += Kel::String(std::u16string_view(u" " + std::u16string(Kel::String(std::to_string(number).c_str()).View())));
            SetTitle(title.c_str());
        }
        ApplySettings();
        return loaded;
    } catch (const XKel& error) {
        if (error.Code() != kNewerFormat || m_version.lastWriter.IsEmpty())
            throw;
        Kel::OFormatStringStream text(Text(kIdsWrittenByNewer));
        text << m_version.lastWriter;
        throw XKel(text.str(), kDamagedData);
    }
}

void DKymarDocument::ReadVersionInfo()
{
    m_version = VersionInfo{};
    ReadVersion(m_storage.get(), m_version);
}

void DKymarDocument::LoadSettings(bool asSettings)
{
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    Kel::COMPtr<SettingsChildDoc> settings = documentClass->NewSettingsDocument();
    const HRESULT hr = KymarDocumentClass::LoadSettingsDoc(m_storage.get(), settings.get());
    const bool failed = FAILED(hr) && hr != STG_E_FILENOTFOUND;
    if (failed) {
        Kel::String text = Text(kIdsSettingsUnreadable);
        text += u"\n";
        const Kel::String reason = Kel::ErrorText(nullptr, hr);
        if (!reason.IsEmpty()) {
            text += reason;
            text += u"\n";
        }
        text += Text(kIdsOnlyDataRead);
        ShowBox(text, kMbIconExclamation);
    }
    if (failed) {
        SettingsChildDoc* defaults = documentClass->GetDefaultSettings();
        settings = defaults ? SettingsChildDoc::Copy(*defaults, nullptr) : documentClass->NewSettingsDocument();
    } else if (asSettings) {
        settings = SettingsChildDoc::Copy(*settings, nullptr);
    }
    m_settings = settings;
}

bool DKymarDocument::LoadRecording(uint32_t flags, bool hasMap)
{
    m_data->Clear();
    Kel::String recoveryName;
    IStorage* recovery = m_manager ? m_manager->RecoveryStorage(recoveryName) : nullptr;
    if (recovery) {
        m_bufferStorage = recovery;
        m_bufferName = recoveryName;
        bool fullMapRead = false;
        if (!LoadFromStorage(recovery, (flags & kLoadNewDocument) != 0, fullMapRead))
            throw XKel(Kel::String(u"an error occurred while attempting to recover map info"), kDamagedData);
        SetDirty(true);
        return true;
    }
    const bool newDocument = (flags & kLoadNewDocument) != 0;
    const bool optional = (flags & kLoadDataOptional) != 0;
    const bool skip = (newDocument && !optional) || (flags & kLoadNothing) != 0;
    if (!skip) {
        if (hasMap) {
            Kel::BlkIStreamRef source;
            if (m_data->ReadFromStorage(m_storage.get(), source))
                m_blockStream = std::move(source);
            else if (!optional)
                throw XKel(kUnreadableMap);
        } else if (!optional) {
            // Without a map the blocks are still there to be read.
            Kel::BlkIStream* blocks = (new Kel::KelBlkIStream(m_storage.get(), Kel::String(kBlocks)))->Intern();
            m_blockStream = Kel::BlkIStreamRef(blocks);
        }
    }
    SetDirty(false);
    IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
    if (root) {
        m_bufferName = m_manager->NewBufferStorageName();
        m_bufferStorage.Reset();
        if (SUCCEEDED(root->CreateStorage(m_bufferName.c_str(), kCreateExclusive, 0, 0,
                                          m_bufferStorage.ClearForOutput())))
            WriteDocInfo(skip ? Kel::String() : Kel::String(GetDocPath().c_str()));
    }
    if (m_data->ChannelCount() > 0)
        SetMaxDisplayChannels(m_data->ChannelCount(), true);
    return true;
}

bool DKymarDocument::LoadFromStorage(IStorage* bufferStorage, bool dataOnly, bool& fullMapRead)
{
    fullMapRead = false;
    {
        Kel::StorageBinInStream docInfo(bufferStorage, kDocInfo, Kel::OpenMode::in | Kel::OpenMode::binary);
        Kel::String path;
        if (docInfo.OpenResult() != S_OK || FAILED(docInfo.ReadString(path)))
            return false;
        ULONG version = 0;
        docInfo.GetVersion(&version);
        LONG ignored = 0;
        if (version < 8)
            docInfo.ReadInt32(&ignored);
        CheckDataHeader(&docInfo);
    }
    const bool hasFullMap = HasStream(bufferStorage, kFullMap);
    if (!hasFullMap) {
        if (!dataOnly) {
            Kel::BlkIStreamRef source;
            if (!m_data->ReadFromStorage(m_storage.get(), source))
                throw XKel(kUnreadableMap);
            m_blockStream = std::move(source);
        }
    } else {
        // Its records name their block sources, as the journal's do: no default source.
        Kel::StorageMapIStream full(bufferStorage, kFullMap, Kel::OpenMode::in | Kel::OpenMode::binary,
                                    Kel::StorageStreamBuf::kNeverCreate, nullptr);
        ULONG version = 0;
        full.GetVersion(&version);
        ULONG word = 0;
        if (version > 7 && SUCCEEDED(full.ReadWord32(&word)) && word > 1)
            throw XKel(kNewerFormat);
        if (!dataOnly) {
            Kel::BlkIStreamRef blocks = BlockStreamOver(Kel::String(GetDocPath().c_str()));
            if (!blocks)
                return false;
            m_blockStream = std::move(blocks);
        }
        if (word != 0 && FAILED(m_data->ReadMap(&full)))
            throw XKel(kUnreadableMap);
        fullMapRead = word != 0;
    }
    if (HasStream(bufferStorage, kIncMap)) {
        // What was sampled or edited after the full map; its records name their block
        // sources (the buffer heap's file), so the stream has no default one.
        Kel::StorageMapIStream log(bufferStorage, kIncMap, Kel::OpenMode::in | Kel::OpenMode::binary,
                                   Kel::StorageStreamBuf::kNeverCreate, nullptr);
        ULONG version = 0;
        log.GetVersion(&version);
        ULONG word = 0;
        if (version > 7 && SUCCEEDED(log.ReadWord32(&word)) && word > 1)
            throw XKel(kNewerFormat);
        bool namesChanged = false;
        if (!m_data->ReplayJournal(&log, namesChanged)) {
            Kel::MessageBoxCall call;
            call.text = Text(kIdsRecoveryPartial);
            call.caption = Kel::String(u"Kymar");
            call.style = Kel::MB_TASKMODAL;
            Kel::AppMessageBox(call);
        }
    }
    if (m_data->ChannelCount() > 0)
        SetMaxDisplayChannels(m_data->ChannelCount(), true);
    return true;
}

void DKymarDocument::WriteDocInfo(const Kel::String& path)
{
    if (!m_bufferStorage)
        return;
    {
        Kel::StorageBinOutStream out(m_bufferStorage.get(), kDocInfo,
                                     Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary);
        out.WriteString(path);
        WriteDataHeader(&out);
        out.Flush();
    }
    CommitBufferStorages();
}

void DKymarDocument::CommitBufferStorages()
{
    if (m_bufferStorage)
        m_bufferStorage->Commit(STGC_DEFAULT);
    IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
    if (root)
        root->Commit(STGC_DEFAULT);
}

void DKymarDocument::OpenBufferMaps()
{
    IStorage* root = m_manager ? m_manager->BufferRootStorage() : nullptr;
    if (!m_bufferStorage || !root)
        return;
    constexpr unsigned kNewStream = Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary;
    m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    m_fullMap = std::make_unique<Kel::StorageBinOutStream>(m_bufferStorage.get(), kFullMap, kNewStream);
    const bool existed = m_incMap != nullptr || HasStream(m_bufferStorage.get(), kIncMap);
    if (existed) {
        // The complete map of what was logged so far belongs in "FullMap"; the recording
        // has no map writer without blocks yet, so "FullMap" keeps only its header (read as
        // absent: the map then comes from the document's file) and the log restarts.
        m_incMap.reset();
    }
    m_fullMap->Flush();
    if (!m_incMap)
        m_incMap = std::make_unique<Kel::StorageBinOutStream>(m_bufferStorage.get(), kIncMap, kNewStream);
    m_incMap->WriteWord32(1);
    m_incMap->Flush();
    m_data->SetChangeLog(root, m_bufferStorage.get(), m_fullMap.get(), m_incMap.get());
}

void DKymarDocument::DestroyBufferMaps()
{
    if (!m_bufferStorage)
        return;
    m_data->SetChangeLog(nullptr, nullptr, nullptr, nullptr);
    m_fullMap.reset();
    m_incMap.reset();
    m_bufferStorage->DestroyElement(kFullMap);
    m_bufferStorage->DestroyElement(kIncMap);
}

bool DKymarDocument::Close()
{
    if (!KelStorageDoc::Close())
        return false;
    m_blockStream = Kel::BlkIStreamRef(Kel::BlkIStream::Empty());
    m_blockStream->AddRef();
    m_data->Clear();
    return true;
}

// The framework side of the document has no changes of its own yet: the document's flag.
bool DKymarDocument::IsDirty() { return KelStorageDoc::IsDirty(); }

void DKymarDocument::OnActionRun(bool, IAction*, ActionStep, HRESULT, const Kel::String&) {}

void DKymarDocument::SetModified()
{
    SetDirty(true);
}

void DKymarDocument::OnHistoryCleared() { OpenBufferMaps(); }

int32_t DKymarDocument::SetMaxDisplayChannels(int32_t count, bool apply)
{
    const int32_t clamped = std::min(count, kMaxDisplayChannels);
    if (apply)
        m_displayChannels = clamped;
    return clamped;
}

bool DKymarDocument::CanPrint()
{
    if (m_data->Segments().empty() || !m_host)
        return false;
    if (m_host->IsAnyUnitSampling() && m_host->TotalSamplingRate() > kMaxPrintSamplingRate)
        return false;
    return m_host->ApplicationCanPrint();
}

void DKymarDocument::ApplySettings()
{
    const bool dirty = IsDirty();
    SetMaxDisplayChannels(m_displayChannels, true);
    // Applying settings never changes whether the document needs saving.
    SetDirty(dirty);
}

// ---- saving --------------------------------------------------------------------------------

bool DKymarDocument::Commit(bool force)
{
    BootLog(u"Commit entered");
    HRESULT code = E_FAIL;
    Kel::String text;
    bool failed = false;
    try {
        int32_t ticks = 0;
        m_data->GetTotalTicks(&ticks);
        m_clusterShift = ClusterShiftFor(ticks);
        KelStorageDoc::Commit(force);
        if (m_partialSave) {
            WriteDocInfo(Kel::String(GetDocPath().c_str()));
        } else if (m_bufferStorage) {
            DestroyBufferMaps();
            WriteDocInfo(Kel::String(GetDocPath().c_str()));
            // The next action reopens the map streams for what changes after this save.
            m_history.SetClearPending(true);
        }
        m_history.Clear(0);
        code = S_OK;
    } catch (const Kel::XCompleteExceptionDescription& error) {
        failed = true;
        code = error.Code();
        text = error.Message();
    } catch (const XKel& error) {
        failed = true;
        code = error.Code();
        if (code == STG_E_DOCFILETOOLARGE) {
            text = error.Message();
        } else {
            text = Text(kIdsWriteError);
            text += u"\n\n";
            text += error.Message();
        }
    } catch (const std::exception& error) {
        failed = true;
        code = E_FAIL;
        text = Text(kIdsWriteError);
        text += u"\n\n";
        text += Kel::String(error.what());
    }
    if (failed && code == 0)
        code = kDamagedData;
    const bool dirty = failed || m_partialSave;
    SetDirty(dirty);
    m_partialSave = false;
    if (!failed)
        return true;
    if (code == kReported || code == kSilentSaveFailure || code == kAborted)
        throw XKel(kReported);
    if (text.IsEmpty())
        text = XKel(code).Message();
    BootLog(u"DKymarDocument::Commit failure: " + std::u16string(text.View()));
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = Kel::String(GetTitle().c_str());
    call.style = kMbIconExclamation;
    Kel::AppMessageBox(call);
    throw XKel(kReported);
}

HRESULT DKymarDocument::Save(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags)
{
    return SaveToStorage(storage, sameAsLoad, partSelector, flags);
}

HRESULT DKymarDocument::SaveToStorage(IStorage* storage, BOOL sameAsLoad, ULONG partSelector, BOOL flags)
{
    if (!storage)
        return E_POINTER;
    const bool settingsPart = partSelector == kSaveSettingsPart || partSelector == kRootPartSelector;
    const bool dataPart = partSelector == kSaveDataPart || partSelector == kRootPartSelector;
    if (settingsPart && m_settings) {
        Kel::COMPtr<IStorage> settings;
        HRESULT hr = storage->CreateStorage(kSettings, kCreateExclusive, 0, 0, settings.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = m_settings->Save(settings.get(), sameAsLoad, 0, flags);
        if (SUCCEEDED(hr))
            hr = settings->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    if (!dataPart)
        return S_OK;
    uint32_t end = 0;
    m_data->GetEndPosition(&end);
    m_segmentsWritten = m_data->Segments().empty() ? 0 : static_cast<int32_t>(end >> 16) + ((end & 0xFFFF) ? 1 : 0);
    if (!WriteVersionInfo(storage, true))
        return STG_E_WRITEFAULT;
    // Without a Data Pad of its own the document keeps the one its file holds.
    IStorage* previous = GetPreviousStorage();
    if (previous && HasStorage(previous, kDataPad)) {
        Kel::COMPtr<IStorage> from;
        Kel::COMPtr<IStorage> to;
        HRESULT hr = previous->OpenStorage(kDataPad, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           from.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = storage->CreateStorage(kDataPad, kCreateExclusive, 0, 0, to.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = from->CopyTo(0, nullptr, nullptr, to.get());
        if (SUCCEEDED(hr))
            hr = to->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT framework = KelStorageDoc::Save(storage, sameAsLoad, partSelector, flags);
    if (FAILED(framework))
        return framework;
    return m_data->WriteToStorage(storage, 0, end);
}

bool DKymarDocument::WriteVersionInfo(IStorage* storage, bool withDocumentVersion)
{
    VersionInfo info;
    info.lastWriter = ProgramVersionText();
    info.creator = withDocumentVersion ? m_version.creator : Kel::String();
    if (info.creator.IsEmpty() && (!withDocumentVersion || !OpenedExisting()))
        info.creator = info.lastWriter;
    if (withDocumentVersion && m_version.creator.IsEmpty())
        m_version.creator = info.creator;
    return WriteVersion(storage, info);
}

HRESULT DKymarDocument::SaveCompleted(IStorage* storage, ULONG partSelector)
{
    if (m_settings && (partSelector == kRootPartSelector || partSelector == kSaveSettingsPart) && storage) {
        Kel::COMPtr<IStorage> settings;
        if (SUCCEEDED(storage->OpenStorage(kSettings, nullptr, kReadWriteExclusive, nullptr, 0,
                                           settings.ClearForOutput())))
            m_settings->SaveCompleted(settings.get(), 0);
    }
    if (partSelector == kRootPartSelector || partSelector == kSaveDataPart)
        return KelStorageDoc::SaveCompleted(storage, partSelector);
    return S_OK;
}

HRESULT DKymarDocument::HandsOffStorage(ULONG partSelector)
{
    if (m_settings)
        m_settings->HandsOffStorage(0);
    return KelStorageDoc::HandsOffStorage(partSelector);
}

Kel::BlkIStreamRef DKymarDocument::BlockStreamOver(const Kel::String& path)
{
    Kel::BlkIStream* stream = (new Kel::KelBlkIStream(path, Kel::String(kBlocks), GetFormatClassId()))->Intern();
    Kel::BlkIStreamRef held(stream);
    if (!stream->Open(0))
        return Kel::BlkIStreamRef();
    return held;
}

void DKymarDocument::RepointWrittenBlocks(Kel::BlkIStream* source)
{
    const auto& segments = m_data->Segments();
    int32_t count = std::min<int32_t>(m_segmentsWritten, static_cast<int32_t>(segments.size()));
    if (m_partialSave && count > 0)
        --count;
    for (int32_t s = 0; s < count; ++s)
        segments[static_cast<size_t>(s)]->SwitchBlockSource(source, true);
}

bool DKymarDocument::SwitchToNewFullySavedFile(const Kel::String& newFile)
{
    const Kel::String path(GetDocPath().c_str());
    if (newFile.IsEmpty() || newFile.EqualsNoCase(path)) {
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - Save As");
        Kel::BlkIStreamRef blocks = BlockStreamOver(path);
        if (!blocks) {
            BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - failure");
            return false;
        }
        RepointWrittenBlocks(blocks.get());
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
        m_blockStream = std::move(blocks);
        return true;
    }
    BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - resaving existing file");
    Kel::BlkIStream* old = m_blockStream.get();
    const bool oldIsOwnFile = old && old != Kel::BlkIStream::Empty() && old->IsSameFile(path);
    Kel::String kept;
    bool linked = false;
    bool moved = false;
    bool replaced = false;
    auto fail = [&]() {
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - failure");
        // The previous file comes back under its own name before anything else goes.
        bool back = true;
        if (replaced)
            back = MoveFileExW(kept.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        if (back && linked)
            back = old->FollowFile(path, false);
        if (back && moved)
            back = old->RenameFile(path, false);
        if (!back) {
            // Under its temporary name it would go with its last reader: it must stay.
            old->SetTemporary(false);
            BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - the previous file stays as " +
                    std::u16string(kept.View()));
        } else if (linked && !replaced) {
            // Only the second name goes; the file keeps its own.
            DeleteFileW(kept.c_str());
        }
        return false;
    };
    if (oldIsOwnFile) {
        kept = TemporaryNameIn(FolderOf(newFile));
        if (kept.IsEmpty())
            return fail();
        // The placeholder is empty and ours: the link and the move refuse to replace a file.
        DeleteFileW(kept.c_str());
        // A second name keeps the old file readable while one rename puts the new file in
        // its place, so that the path always names a complete file.
        linked = kernel::LinkFile(path.View(), kept.View());
        if (linked) {
            if (!old->FollowFile(kept, true)) {
                linked = false;
                DeleteFileW(kept.c_str());
                return fail();
            }
        } else {
            if (!old->RenameFile(kept, true))
                return fail();
            moved = true;
        }
    }
    if (oldIsOwnFile && !linked) {
        // Without hard links the path is free now: the new file moves in.
        Kel::BlkIStreamRef blocks = BlockStreamOver(newFile);
        if (!blocks || !blocks->RenameFile(path, false))
            return fail();
        RepointWrittenBlocks(blocks.get());
        BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
        m_blockStream = std::move(blocks);
        return true;
    }
    // One rename replaces whatever the path names.
    if (!MoveFileExW(newFile.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail();
    replaced = linked;
    Kel::BlkIStreamRef blocks = BlockStreamOver(path);
    if (!blocks)
        return fail();
    RepointWrittenBlocks(blocks.get());
    BootLog(u"DKymarDocument::SwitchToNewFullySavedFile - now referencing new file");
    m_blockStream = std::move(blocks);
    return true;
}

void DKymarDocument::ReopenOnBlockFile(bool succeeded)
{
    if (!succeeded && !OpenedExisting())
        return;
    Kel::BlkIStream* blocks = m_blockStream.get();
    if (blocks && blocks != Kel::BlkIStream::Empty())
        SetDocPath(blocks->GetPath().c_str());
    // The saved file is only read from now on; it is never created here, which would empty
    // the file just written.
    constexpr DWORD kReopenMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    const Kel::String path(GetDocPath().c_str());
    if (m_storage) {
        // A save into the existing storage keeps it.
        SetOpenedExisting(true);
        return;
    }
    IStorage* storage = nullptr;
    if (FAILED(OpenStorageFile(path.c_str(), kReopenMode, &storage)))
        throw XKel(Text(kIdsReopenFailed), kDamagedData);
    m_storage.Attach(storage);
    m_storageMode = StaticOWL::DocumentModeOf(kReopenMode);
    SetStorageFileName(path);
    if (blocks && blocks != Kel::BlkIStream::Empty())
        blocks->Reattach(storage);
    SetOpenedExisting(true);
}

bool DKymarDocument::StorageIsDocumentFile()
{
    Kel::BlkIStream* blocks = m_blockStream.get();
    return blocks && blocks != Kel::BlkIStream::Empty() &&
           blocks->GetPath().EqualsNoCase(Kel::BlkIStream::NormalizePath(Kel::String(GetDocPath().c_str())));
}

// ---- other files ---------------------------------------------------------------------------

namespace {

// A new file written under a temporary name beside the target and moved over it only when
// complete, so that a failed save leaves the previous file as it was.
class ReplacingFile {
public:
    explicit ReplacingFile(const Kel::String& target) : m_target(target)
    {
        m_temporary = TemporaryNameIn(FolderOf(target));
    }
    ~ReplacingFile()
    {
        m_storage.Reset();
        if (!m_temporary.IsEmpty() && !m_done)
            DeleteFileW(m_temporary.c_str());
    }
    HRESULT Create(DWORD clusterShift)
    {
        if (m_temporary.IsEmpty())
            return STG_E_ACCESSDENIED;
        return KelStgCreateDocfile(m_temporary.c_str(), kNewFileMode, clusterShift, m_storage.ClearForOutput());
    }
    IStorage* Storage() const { return m_storage.get(); }
    bool Finish()
    {
        if (FAILED(CommitTwice(m_storage.get())))
            return false;
        Kel::COMPtr<IKelStorage> kel;
        if (SUCCEEDED(m_storage->QueryInterface(IKelStorage::iid, kel.ClearForOutputVoid())))
            kel->ReservedNotify(0);
        m_storage.Reset();
        m_done = MoveFileExW(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        return m_done;
    }

private:
    Kel::String m_target;
    Kel::String m_temporary;
    Kel::COMPtr<IStorage> m_storage;
    bool m_done = false;
};

} // namespace

bool DKymarDocument::SaveAsFile(const Kel::String& path, bool selectionOnly, uint32_t start, uint32_t end)
{
    if (selectionOnly) {
        int32_t ticks = 0;
        m_data->GetTotalTicks(&ticks);
        ReplacingFile file(path);
        HRESULT hr = file.Create(ClusterShiftFor(ticks));
        if (SUCCEEDED(hr))
            hr = SaveRangeToStorage(file.Storage(), start, end);
        return SUCCEEDED(hr) && file.Finish();
    }
    const std::u16string oldPath = GetDocPath();
    const std::u16string oldTitle = GetTitle();
    try {
        SetDocPath(path.c_str());
        Commit(true);
    } catch (...) {
        SetDocPath(oldPath.empty() ? nullptr : oldPath.c_str());
        SetTitle(oldTitle.c_str());
        throw;
    }
    if (m_manager)
        m_manager->SavedUnderNewName(*this);
    RegisterInRunningObjectTable(oldPath.c_str());
    return true;
}

HRESULT DKymarDocument::SaveRangeToStorage(IStorage* storage, uint32_t start, uint32_t end)
{
    if (m_settings) {
        Kel::COMPtr<IStorage> settings;
        HRESULT hr = storage->CreateStorage(kSettings, kCreateExclusive, 0, 0, settings.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = m_settings->Save(settings.get(), FALSE, 0, FALSE);
        if (SUCCEEDED(hr))
            hr = settings->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = m_data->WriteToStorage(storage, start, end);
    if (FAILED(hr))
        return hr;
    return WriteVersionInfo(storage, false) ? S_OK : STG_E_WRITEFAULT;
}

bool DKymarDocument::SaveSettingsFile(const Kel::String& path)
{
    try {
        ReplacingFile file(path);
        HRESULT hr = file.Create(kSettingsClusterShift);
        if (SUCCEEDED(hr))
            hr = SaveToStorage(file.Storage(), FALSE, kSaveSettingsPart, FALSE);
        if (SUCCEEDED(hr) && !WriteVersionInfo(file.Storage(), true))
            hr = STG_E_WRITEFAULT;
        return SUCCEEDED(hr) && file.Finish();
    } catch (const std::exception& error) {
        BootLog(u"SaveSettingsFile exception :" + std::u16string(Kel::String(error.what()).View()));
        return false;
    }
}

bool DKymarDocument::AppendFile(const Kel::String& path, IStorageProvider* provider, uint32_t flags)
{
    Kel::COMPtr<IStorage> file;
    if (!OpenDataFileStorage(path, file.ClearForOutput(), provider))
        return true;
    constexpr uint32_t kQuietSettings = 0x40000000;
    const bool settings = (flags & kQuietSettings) != 0 ||
                          (m_manager && m_manager->TemplateKindOf(path) == DocTemplateKind::Settings);
    if (!settings) {
        Kel::BlkIStreamRef blocks = BlockStreamOver(path);
        const AppendDataFileMaker& maker = TheAppendDataFileMaker();
        if (!blocks || !maker)
            return false;
        Kel::COMPtr<IAction> action = maker(*this, blocks.get());
        return action && SUCCEEDED(m_history.Execute(action.get()));
    }
    try {
        Kel::COMPtr<SettingsChildDoc> loaded = GetKymarDocumentClass()->NewSettingsDocument();
        if (FAILED(KymarDocumentClass::LoadSettingsDoc(file.get(), loaded.get())))
            return true;
        if (!(flags & kQuietSettings) && ShowBox(Text(kIdsAppendSettings), kMbOkCancel | kMbIconQuestion) != kIdOk)
            return true;
        SetDirty(true);
        return true;
    } catch (const std::exception& error) {
        BootLog(u"AppendFile exception :" + std::u16string(Kel::String(error.what()).View()));
        return false;
    }
}

Kel::COMPtr<KymarMemData> DKymarDocument::ReadRecordingFromStorage(IStorage* storage)
{
    Kel::COMPtr<KymarMemData> recording(new KymarMemData(m_data->ChannelCount(), kRecordingCapacity, 0));
    Kel::BlkIStreamRef source;
    if (!recording->ReadFromStorage(storage, source)) {
        STATSTG stat{};
        Kel::String name(GetDocPath().c_str());
        if (SUCCEEDED(storage->Stat(&stat, 0)) && stat.pwcsName) {
            name = Kel::String(stat.pwcsName);
            CoTaskMemFree(stat.pwcsName);
        }
        Kel::ErrorDescription(nullptr, name, kUnreadableMap).Report();
        return Kel::COMPtr<KymarMemData>();
    }
    return recording;
}

bool DKymarDocument::HasDataPadStorage() { return HasStorage(m_storage.get(), kDataPad); }

// ---- running object table ------------------------------------------------------------------

void DKymarDocument::BindWrapper(DKymarDocument* document)
{
    Kel::COMPtr<IKymarDocumentBinding> binding;
    if (m_wrapper && SUCCEEDED(m_wrapper->QueryInterface(IKymarDocumentBinding::iid, binding.ClearForOutputVoid())))
        binding->BindDocument(document);
}

void DKymarDocument::AttachWrapper(IUnknown* wrapper)
{
    if (wrapper != m_wrapper.get())
        BindWrapper(nullptr);
    m_wrapper = wrapper;
    BindWrapper(this);
    RegisterInRunningObjectTable(nullptr);
}

void DKymarDocument::RegisterInRunningObjectTable(const char16_t* previousName)
{
    const Kel::String name = DocumentName();
    if (previousName && name == Kel::String(previousName) && (m_cookies[0] || m_cookies[1]))
        return;
    RevokeFromRunningObjectTable();
    if (name.IsEmpty() || !m_wrapper)
        return;
    Kel::COMPtr<IRunningObjectTable> table;
    if (FAILED(GetRunningObjectTable(0, table.ClearForOutput())))
        return;
    Kel::COMPtr<IMoniker> item;
    m_fileMoniker.Reset();
    m_itemMoniker.Reset();
    if (FAILED(CreateFileMoniker(name.c_str(), m_fileMoniker.ClearForOutput())) ||
        FAILED(CreateItemMoniker(u"!", u"\\", item.ClearForOutput())) ||
        FAILED(m_fileMoniker->ComposeWith(item.get(), FALSE, m_itemMoniker.ClearForOutput())))
        return;
    IMoniker* monikers[2] = {m_fileMoniker.get(), m_itemMoniker.get()};
    const DWORD flags[2] = {ROTFLAGS_REGISTRATIONKEEPSALIVE, 0};
    for (int i = 0; i < 2; ++i) {
        DWORD cookie = 0;
        const HRESULT hr = table->Register(flags[i], m_wrapper.get(), monikers[i], &cookie);
        if (hr == MK_S_MONIKERALREADYREGISTERED && m_cookies[i])
            table->Revoke(m_cookies[i]);
        m_cookies[i] = SUCCEEDED(hr) ? cookie : 0;
    }
    NoteChangeTime(true);
}

void DKymarDocument::RevokeFromRunningObjectTable()
{
    if (!m_cookies[0] && !m_cookies[1])
        return;
    Kel::COMPtr<IRunningObjectTable> table;
    if (SUCCEEDED(GetRunningObjectTable(0, table.ClearForOutput()))) {
        for (DWORD& cookie : m_cookies) {
            if (cookie)
                table->Revoke(cookie);
            cookie = 0;
        }
    }
}

void DKymarDocument::NoteChangeTime(bool useFileTime)
{
    FILETIME time{};
    if (!useFileTime || FAILED(GetLastWriteTime(&time)))
        CoFileTimeNow(&time);
    Kel::COMPtr<IRunningObjectTable> table;
    if (FAILED(GetRunningObjectTable(0, table.ClearForOutput())))
        return;
    for (DWORD cookie : m_cookies) {
        if (cookie)
            table->NoteChangeTime(cookie, &time);
    }
}

HRESULT DKymarDocument::GetLastWriteTime(FILETIME* time)
{
    if (!time || GetDocPath().empty())
        return E_FAIL;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(GetDocPath().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return E_FAIL;
    FindClose(search);
    *time = found.ftLastWriteTime;
    return S_OK;
}

} // namespace Kymar
