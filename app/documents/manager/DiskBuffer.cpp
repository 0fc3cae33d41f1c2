// The disk buffer: the compound file with "RootInfo" and one "DocStg<n>" storage per open
// recording, the buffer heap file whose samples those storages reference, their set-up for
// a run, what becomes of them at the end of a run, and the recovery at the next start.
#include <algorithm>
#include <atomic>
#include <memory>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/recording/DiskBufferSetting.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/persist/StorageStreams.h"
#include "base/progress/Progress.h"
#include "base/text/FormatStream.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/SpecialFolders.h"

namespace Kymar {

namespace {

constexpr uint32_t kHeapUnitSize = 32020;
constexpr uint32_t kHeapUnitCount = 64;
constexpr uint8_t kHeapFormatVersion = 3;
constexpr uint32_t kBlobStepBytes = 32024;
constexpr ULONG kMaxElements = 33;
// Room left after the last block in use when the old heap file is cut, 262000 bytes.
constexpr uint64_t kKeptBehindHighestBlock = 2ull * 131000ull;
constexpr DWORD kDocStorageMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr char16_t kPrivateStem[] = u"KymarBuffer";
// Takes the third byte of the file out of the comparison in IsOwnHeapFile; the other three must
// match the heap's header word.
constexpr uint32_t kHeapHeaderMask = 0xFF00FFFF;
constexpr UINT kIconQuestion = 0x20;
constexpr UINT kIconExclamation = 0x30;
constexpr int kWrap = 70;

// The manager whose heap file the crash filter cuts. The filter is static and gets no object, so
// SetUpDiskBuffer stores the manager here once its heap is open and CloseDiskBuffer takes it out.
std::atomic<KymarDocMan*> g_signalManager{nullptr};
// Makes the cut happen once per process, also when several threads fail at the same time.
std::atomic<bool> g_filterRan{false};

Kel::String FilledText(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(ManagerText(id));
    text << argument;
    return text.WrappedStr(kWrap);
}

int AskBox(const Kel::String& text, const Kel::String& caption, UINT style, int answer)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = caption;
    call.style = style;
    call.defaultAnswer = answer;
    return Kel::AppMessageBox(call);
}

// Answers 0 for an empty file and for one that can't be opened, so a caller that must tell them
// apart asks OpensForReading first.
uint64_t FileSizeOf(const Kel::String& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size{};
    const bool known = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return known ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool OpensForReading(const Kel::String& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The number after "DocStg", or -1.
int32_t StorageNumberOf(const std::u16string& name)
{
    // The prefix may stand anywhere in the name. "DocStg12" gives 12, "DocStg7x" gives 7, and
    // "DocStg" without digits gives -1.
    const size_t at = name.find(kDocStoragePrefix);
    if (at == std::u16string::npos)
        return -1;
    const std::u16string digits = name.substr(at + std::char_traits<char16_t>::length(kDocStoragePrefix), 31);
    int64_t number = 0;
    size_t used = 0;
    for (; used < digits.size() && digits[used] >= u'0' && digits[used] <= u'9'; ++used) {
        number = number * 10 + (digits[used] - u'0');
        // Checked after each digit, so the 64-bit value can't overflow in the next multiplication.
        // "2147483648" is one too large and gives -1.
        if (number > INT32_MAX)
            return -1;
    }
    return used == 0 ? -1 : static_cast<int32_t>(number);
}

struct Element {
    std::u16string name;
    DWORD type = 0;
};

// Takes a snapshot of the names and types, at most the given number. A root that is null or can't
// be enumerated gives an empty list, the same as an empty root.
std::vector<Element> ElementsOf(IStorage* root, ULONG most)
{
    std::vector<Element> elements;
    Kel::COMPtr<IEnumSTATSTG> found;
    if (!root || FAILED(root->EnumElements(0, nullptr, 0, found.ClearForOutput())) || !found)
        return elements;
    STATSTG stat{};
    ULONG fetched = 0;
    while (elements.size() < most && found->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        elements.push_back({stat.pwcsName ? std::u16string(stat.pwcsName) : std::u16string(), stat.type});
        // The enumerator allocates the name and the caller must free it, after the copy above has
        // been made.
        CoTaskMemFree(stat.pwcsName);
    }
    return elements;
}

// The type is tested too, so a stream with such a name doesn't count as a document.
bool IsDocStorage(const Element& element)
{
    return element.type == STGTY_STORAGE && element.name.find(kDocStoragePrefix) != std::u16string::npos;
}

// Whether a document's storage holds anything its file does not: changes logged in its maps,
// or an untitled document, which has no file. A document of a file without maps was unchanged
// when the run ended (also when it ended during a save): its file holds it all.
bool NeedsRecovery(IStorage* root, const Element& element)
{
    if (!IsDocStorage(element))
        return false;
    Kel::COMPtr<IStorage> storage;
    // Opened exclusively, as a child storage must be. The pointer closes it on return, so
    // RecoverOne can open the same storage again.
    if (FAILED(root->OpenStorage(element.name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                 storage.ClearForOutput())))
        return true; // not readable here: left to the recovery, which tells the user
    if (DataFile::HasStream(storage.get(), DataFile::kFullMap) || DataFile::HasStream(storage.get(), DataFile::kIncMap))
        return true;
    Kel::StorageBinInStream docInfo(storage.get(), DataFile::kDocInfo);
    Kel::String path;
    // An unreadable path counts like an empty one: the storage is offered for recovery rather than
    // dropped.
    return docInfo.OpenResult() != S_OK || FAILED(docInfo.ReadString(path)) || path.IsEmpty();
}

// Whether another process has the buffer file open: the buffer is opened for writing only
// by one process at a time, which holds its lock for the whole run.
bool IsHeldByAnotherRun(const Kel::String& path)
{
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    Kel::COMPtr<IStorage> root;
    // Other failures, such as a damaged file, answer false, and RecoverDiskBuffers then replaces
    // the file. When the open succeeds, the root is released on return and doesn't block the real
    // open later.
    return StgOpenStorage(path.c_str(), nullptr, kBufferOpenMode, nullptr, 0, root.ClearForOutput()) ==
           STG_E_SHAREVIOLATION;
}

// The folder part of a path, without its separator.
std::u16string ParentOf(const std::u16string& path)
{
    // "/a/b" gives "/a", while "b" and "/b" both give an empty string, which IsOwnHeapFile turns
    // down.
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

} // namespace

Kel::String KymarDocManHost::BufferFolderOn(const Kel::String& drive)
{
    return Kel::String(std::u16string_view(kernel::UserFolderOnVolume(drive.View())));
}

Kel::String KymarDocMan::DiskBufferFolder()
{
    // A user who never ran a program that caches anything has no cache folder yet.
    const std::u16string parent = kernel::UserCacheFolder();
    std::u16string folder;
    // An empty result means failure; RecoverDiskBuffers throws on it with the last system error.
    if (!kernel::CreateFolderPath(parent) || !kernel::PrivateFolderIn(parent, kPrivateStem, folder))
        return Kel::String();
    return Kel::String(std::u16string_view(folder));
}

// Only a heap file in a private buffer folder of this user is ever deleted or cut: a
// "RootInfo" path names any file the buffer file says.
bool KymarDocMan::IsOwnHeapFile(const Kel::String& path)
{
    // The folder is not judged by its look: the private folder is worked out anew from the parent
    // directory and must equal the file's folder exactly. Only then is the file opened and its
    // header compared.
    const std::u16string text(path.View());
    const std::u16string folder = ParentOf(text);
    std::u16string expected;
    const std::u16string parent = ParentOf(folder);
    if (parent.empty() || !kernel::PrivateFolderIn(parent, kPrivateStem, expected) || expected != folder)
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint8_t bytes[4] = {};
    DWORD read = 0;
    // A file shorter than four bytes fails here, since the read count must match.
    const bool got = ReadFile(file, bytes, sizeof bytes, &read, nullptr) && read == sizeof bytes;
    CloseHandle(file);
    // The header word is stored low byte first. Bytes 01 02 03 04 give 0x04030201, and the mask
    // makes that 0x04000201 before the comparison.
    const uint32_t word = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
    return got && (word & kHeapHeaderMask) == KelUtil::PersistentHeap::kHeaderWordBase;
}

// Each call uses up a number. RecoverDiskBuffers first moves the counter past the storages still
// in the buffer, so that a new name doesn't meet an old one.
Kel::String KymarDocMan::NextDocStorageName()
{
    Kel::String name(kDocStoragePrefix);
    name += Kel::String(std::to_string(m_nextStorageNumber++).c_str());
    return name;
}

// The pointer is borrowed, with no reference added, and is null when RecoverOne has no storage
// open. The name is filled in either way.
IStorage* KymarDocMan::RecoveryStorage(Kel::String& name)
{
    name = m_currentElementName;
    return m_recoveryStorage.get();
}

// Must run after the heap is opened anew, so that recordings read from the current block stream.
// Documents of other kinds are passed over, and a closed heap gives a null source.
void KymarDocMan::PointDocumentsAtHeap()
{
    for (TDocument* doc : GetDocuments())
        if (auto* recording = dynamic_cast<DKymarDocument*>(doc))
            recording->GetMemData()->SetSampleHeapSource(m_heap->IsOpen() ? m_heap->BlockStream() : nullptr);
}

bool KymarDocMan::WriteRootInfo()
{
    if (!m_bufferRoot)
        return false;
    {
        // The stream is truncated and the whole list written again, so m_rootInfoPaths must be
        // complete before the call. The block closes the stream before the root is committed.
        Kel::StorageBinOutStream out(m_bufferRoot.get(), kRootInfoName,
                                     Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary);
        for (const Kel::String& path : m_rootInfoPaths)
            out.WriteString(path);
        out.Flush();
    }
    return SUCCEEDED(m_bufferRoot->Commit(STGC_DEFAULT));
}

// Chooses the folder from the preferences and moves the heap there if it can. True means the run
// can go on, not that the heap moved; false means that opening the heap failed.
bool KymarDocMan::SetUpDiskBuffer(bool force)
{
    const DiskBufferPrefs prefs = Host().ReadDiskBufferPrefs();
    if (!m_heap) {
        SetDiskBufferUpdateFlag(prefs.update);
        return true;
    }
    // The drive chosen gives this user's folder on it; without one the buffer stays where
    // it is, or goes to the cache folder when it is nowhere yet.
    const Kel::String drive = !prefs.drive.IsEmpty() ? prefs.drive : prefs.mostFreeDrive;
    Kel::String target;
    if (!drive.IsEmpty())
        target = Host().BufferFolderOn(drive);
    Kel::String current;
    m_heap->GetFolder(&current);
    // A drive is named but gives no folder for this user: the heap stays in its current folder if
    // it has one.
    if (target.IsEmpty() && !drive.IsEmpty() && !current.IsEmpty())
        target = current;
    if (target.IsEmpty())
        target = Kel::String(std::u16string_view(kernel::UserCacheFolder()));
    // An open heap already in the right folder is left alone unless the caller forces a new file.
    const bool reopen = current == target ? (current.IsEmpty() || force) : true;
    // Closing with true gives up the file, so it must wait until no block is allocated. Otherwise
    // the heap stays where it is and a later call can move it.
    if (reopen && m_heap->AllocationCount() == 0) {
        m_heap->Close(true);
        // If Open fails below, the negative value keeps the crash filter from cutting a descriptor
        // that is no longer the heap's.
        m_heapDescriptor = -1;
        if (!m_heap->Open(target.c_str(), nullptr, kHeapUnitSize, kHeapUnitCount, kHeapFormatVersion,
                          Host().BufferHeapMaximum(), true, false))
            return false;
        // Looked up now, so that the signal path needs just a plain read.
        m_heapDescriptor = kernel::FileDescriptorOf(m_heap->FileHandle());
        g_signalManager.store(this);
        PointDocumentsAtHeap();
        // On the first call of a start the root is not open yet. FreshBuffer or ListOldHeapFiles
        // then enters the heap's path.
        if (m_bufferRoot) {
            m_rootInfoPaths.push_back(m_heap->FilePath());
            WriteRootInfo();
        }
    }
    SetDiskBufferUpdateFlag(prefs.update);
    return true;
}

void KymarDocMan::CloseDiskBuffer()
{
    if (!m_heap || !m_heap->IsOpen())
        return;
    // The flag decides the file's fate: a normal end gives it up, any other end keeps it for
    // recovery.
    m_heap->Close(m_closingNormally);
    m_heapDescriptor = -1;
    if (g_signalManager.load() == this)
        g_signalManager.store(nullptr);
}

void KymarDocMan::CloseDiskBufferFromSignal()
{
    // Async-signal-safe: plain reads and one ftruncate, nothing else.
    if (m_signalClosed || m_heapDescriptor < 0 || !m_heap)
        return;
    // Set before the cut, so a second entry returns at once.
    m_signalClosed = true;
    // Cuts off the unused tail behind the high-water mark; the samples below it stay for the next
    // start's recovery.
    kernel::TruncateDescriptor(m_heapDescriptor, m_heap->HighWaterOffset());
}

LONG KymarDocMan::FatalSignalFilter(CrashContext&)
{
    if (!g_filterRan.exchange(true))
        if (KymarDocMan* manager = g_signalManager.load())
            manager->CloseDiskBufferFromSignal();
    // The filter doesn't handle the crash. It lets the search go on to the next handler.
    return EXCEPTION_CONTINUE_SEARCH;
}

// ListOldHeapFiles marked the program's own files as temporary, so dropping the references is
// enough to let them go with their last reader. Passing false clears that mark first and the files
// stay on disk.
void KymarDocMan::ReleaseOldStreams(bool deleteFiles)
{
    for (const Kel::BlkIStreamRef& stream : m_oldStreams)
        if (!deleteFiles && stream)
            stream->SetTemporary(false);
    m_oldStreams.clear();
}

void KymarDocMan::CloseBufferRoot()
{
    if (!m_bufferRoot)
        return;
    if (!m_closingNormally) {
        // After an abnormal end the document storages are what the next start recovers from, so
        // the file is committed and kept.
        m_bufferRoot->Commit(STGC_DEFAULT);
        m_bufferRoot.Reset();
        return;
    }
    // Buffers kept from an earlier run (started invisibly, or declined) stay for the next.
    const std::vector<Element> elements = ElementsOf(m_bufferRoot.get(), kMaxElements);
    const bool kept = std::any_of(elements.begin(), elements.end(), IsDocStorage);
    if (kept) {
        // A normal end gives up this run's heap file, so its path must not stay in the list. The
        // paths of older heap files remain, because the kept storages refer to their samples.
        std::erase(m_rootInfoPaths, m_heap ? m_heap->FilePath() : Kel::String());
        WriteRootInfo();
    }
    // The root holds the file open and is released before the deletion.
    m_bufferRoot.Reset();
    if (!kept && !m_diskBufferPath.IsEmpty())
        DeleteFileW(m_diskBufferPath.c_str());
}

// Starts over with an empty buffer file that lists just the current heap. The old root must be
// released first, since the new file is created on the same path, and a failed creation throws.
void KymarDocMan::FreshBuffer()
{
    ReleaseOldStreams(true);
    m_bufferRoot.Reset();
    m_rootInfoPaths.clear();
    if (FAILED(StgCreateDocfile(m_diskBufferPath.c_str(), kBufferCreateMode, 0, m_bufferRoot.ClearForOutput())))
        throw XKel(HRESULT_FROM_WIN32(GetLastError()));
    if (m_heap->IsOpen())
        m_rootInfoPaths.push_back(m_heap->FilePath());
    WriteRootInfo();
}

void KymarDocMan::ListOldHeapFiles()
{
    std::vector<Kel::String> paths;
    {
        // All paths are read before anything is written, and this block closes the stream, because
        // WriteRootInfo below rewrites the same one. Reading stops at the first failure or empty
        // path.
        Kel::StorageBinInStream in(m_bufferRoot.get(), kRootInfoName, Kel::OpenMode::in | Kel::OpenMode::binary);
        Kel::String path;
        while (in.OpenResult() == S_OK && in.ReadString(path) == S_OK && in.StreamState() == S_OK && !path.IsEmpty()) {
            paths.push_back(path);
            path = Kel::String();
        }
    }
    m_oldStreams.clear();
    m_rootInfoPaths.clear();
    for (const Kel::String& path : paths) {
        // The current heap is not an old file; it is added once at the end. With A and B stored
        // and C open, the new list is A, B, C.
        if (path.IsEmpty() || path == m_heap->FilePath())
            continue;
        Kel::BlkIStreamRef stream((new Kel::FileBlkIStream(path, nullptr))->Intern());
        // Gone with its last reader only when it is the program's own heap file.
        stream->SetTemporary(IsOwnHeapFile(path));
        m_oldStreams.push_back(stream);
        m_rootInfoPaths.push_back(path);
    }
    if (m_heap->IsOpen())
        m_rootInfoPaths.push_back(m_heap->FilePath());
    WriteRootInfo();
}

// Asks about one storage and rebuilds its document, answering 1 or 0. It sets left whenever the
// storage is still needed: it couldn't be opened, the user declined, or the rebuilding failed.
// highestEnd grows to the furthest block end found so far.
int32_t KymarDocMan::RecoverOne(const std::u16string& name, uint64_t& highestEnd, bool& left)
{
    m_currentElementName = Kel::String(std::u16string_view(name));
    m_recoveryStorage.Reset();
    if (FAILED(m_bufferRoot->OpenStorage(name.c_str(), nullptr, kDocStorageMode, nullptr, 0,
                                         m_recoveryStorage.ClearForOutput()))) {
        left = true;
        return 0;
    }
    Kel::String path;
    {
        Kel::StorageBinInStream docInfo(m_recoveryStorage.get(), DataFile::kDocInfo);
        if (docInfo.OpenResult() != S_OK || FAILED(docInfo.ReadString(path)))
            path = Kel::String();
    }
    Kel::String title = path;
    DWORD flags = 0;
    if (path.IsEmpty()) {
        title = DataFile::Text(DataFile::kIdsUntitled);
        // The index counts from zero, so index 0 gives a title ending in 1.
        title += Kel::String(std::to_string(GetUntitledIndex() + 1).c_str());
        flags = kCreateNew;
    }
    if (AskBox(FilledText(kIdsRecoverFile, title), ManagerText(kIdsRecoveryCaption), MB_YESNO | kIconQuestion, IDYES) !=
        IDYES) {
        left = true;
        m_recoveryStorage.Reset();
        return 0;
    }
    int32_t recovered = 0;
    Kel::String failure;
    bool failed = false;
    // Errors end as a message here, so one damaged document doesn't stop the recovery of the
    // others.
    try {
        TDocTemplate* tpl = path.IsEmpty() ? static_cast<TDocTemplate*>(RecordingDataTemplate())
                                           : MatchTemplateByPath(path.c_str());
        // The storage and its name are set at this point, and RecoveryStorage hands them out while
        // the document is being created.
        TDocument* doc = CreateDocument(tpl, path.IsEmpty() ? nullptr : path.c_str(), nullptr, flags);
        if (!doc)
            throw XKel(Kel::String(u"document creation failed during recovery"), DataFile::kDamagedData);
        if (auto* recording = dynamic_cast<DKymarDocument*>(doc)) {
            std::pair<uint64_t, uint32_t> extent{0, 0};
            // RecoverDiskBuffers has put the main old file first, and block ends are measured in
            // that file alone.
            Kel::BlkIStream* main = m_oldStreams.empty() ? nullptr : m_oldStreams.front().get();
            if (main)
                recording->GetMemData()->GetHighestBlockEnd(main, extent);
            // The maximum over all documents is kept, because the file may be cut only behind the
            // last block that one of them uses.
            highestEnd = std::max(highestEnd, extent.first);
        }
        // Set last, so an error while looking for the highest block also counts as a failed
        // recovery.
        recovered = 1;
    } catch (const XKel& error) {
        failed = true;
        failure = error.Message();
    } catch (const std::exception& error) {
        failed = true;
        failure = Kel::String(error.what());
    }
    if (failed) {
        left = true;
        Kel::String text;
        if (failure.IsEmpty()) {
            text = ManagerText(kIdsUnknownReason);
        } else {
            text = ManagerText(kIdsNotRecovered);
            text += u"\n";
            text += failure;
        }
        AskBox(text, ManagerText(kIdsRecoveryErrorCaption), MB_OK | kIconExclamation, IDOK);
    }
    m_recoveryStorage.Reset();
    m_currentElementName = Kel::String();
    return recovered;
}

// Works in a fixed order: find out whether another run holds the buffer, open this run's heap,
// open the old buffer file, list its heap files, then ask and rebuild. Besides the count it
// answers -1 when the heap can't be set up.
int32_t KymarDocMan::RecoverDiskBuffers()
{
    if (!m_heap)
        return 0;
    const Kel::String folder = DiskBufferFolder();
    if (folder.IsEmpty())
        throw XKel(HRESULT_FROM_WIN32(GetLastError()));
    m_diskBufferPath = folder;
    m_diskBufferPath += u"/";
    m_diskBufferPath += kDiskBufferFileName;
    // A start that did not find the running one (its hand-off socket out of reach) must not
    // take that run's buffer: it ends before it makes a file of its own.
    if (IsHeldByAnotherRun(m_diskBufferPath)) {
        // The text takes the path before the member is cleared.
        const Kel::String text = FilledText(kIdsBufferHeldElsewhere, m_diskBufferPath);
        m_diskBufferPath = Kel::String();
        AskBox(text, Kel::String(u"Kymar"), MB_OK | kIconExclamation, IDOK);
        return kDiskBufferHeldElsewhere;
    }
    if (!SetUpDiskBuffer(false))
        return -1;

    // A file that is missing or can't be opened as a compound file is replaced by an empty one.
    if (GetFileAttributesW(m_diskBufferPath.c_str()) == INVALID_FILE_ATTRIBUTES ||
        FAILED(StgOpenStorage(m_diskBufferPath.c_str(), nullptr, kBufferOpenMode, nullptr, 0,
                              m_bufferRoot.ClearForOutput()))) {
        FreshBuffer();
        return 0;
    }
    std::vector<Element> elements = ElementsOf(m_bufferRoot.get(), kMaxElements);
    ListOldHeapFiles();
    // New documents never take the name of a storage that is still there.
    for (const Element& element : elements)
        if (IsDocStorage(element))
            m_nextStorageNumber = std::max(m_nextStorageNumber, StorageNumberOf(element.name) + 1);
    const bool anyToRecover = std::any_of(elements.begin(), elements.end(),
                                          [this](const Element& element) { return NeedsRecovery(m_bufferRoot.get(), element); });
    // "RootInfo" alone makes one element, so fewer than two means no document. Storages that need
    // no recovery go with the old file.
    if (elements.size() < 2 || !anyToRecover) {
        FreshBuffer();
        return 0;
    }
    if (!Host().IsApplicationVisible()) {
        // An automation start leaves the old buffer for the next start that a user sees.
        ReleaseOldStreams(false);
        return 0;
    }
    // Any answer but 1 replaces the whole old buffer, without a question for each document.
    if (Host().QueryRecover() != 1) {
        FreshBuffer();
        return 0;
    }

    // Both settings are cleared while the recovery creates its documents and put back after the
    // loop, so they don't act on those documents.
    const int32_t source = std::exchange(m_settingsSource, 0);
    const bool close = std::exchange(m_closeActiveAfterNew, false);
    std::unique_ptr<Kel::ShowProgress> progress;
    Kel::BlkIStreamRef mainOld;
    uint64_t mainSize = 0;
    for (const Kel::BlkIStreamRef& stream : m_oldStreams) {
        if (!OpensForReading(stream->GetPath()))
            continue;
        const uint64_t size = FileSizeOf(stream->GetPath());
        // The largest readable file becomes the main one. On a tie the earlier stays: sizes 10, 40
        // and 40 choose the second.
        if (!mainOld || size > mainSize) {
            mainOld = stream;
            mainSize = size;
        }
    }
    // The main old file first, where the recovered documents' highest block is looked for.
    if (mainOld) {
        std::stable_partition(m_oldStreams.begin(), m_oldStreams.end(),
                              [&](const Kel::BlkIStreamRef& s) { return s.get() == mainOld.get(); });
    }
    // The range is the file size in steps of 32024 bytes: 3202400 bytes make 100 steps.
    if (mainSize > 0)
        progress = std::make_unique<Kel::ShowProgress>(static_cast<unsigned>(mainSize / kBlobStepBytes),
                                                       ManagerText(kIdsDataRecovery), ManagerText(kIdsSearchingFiles));

    int32_t recovered = 0;
    bool anyLeft = false;
    uint64_t highestEnd = 0;
    // Goes from the last element to the first. The list is a copy, so destroying an element
    // doesn't disturb the loop.
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        if (!IsDocStorage(*element))
            continue;
        if (!NeedsRecovery(m_bufferRoot.get(), *element)) {
            m_bufferRoot->DestroyElement(element->name.c_str());
            continue;
        }
        bool left = false;
        recovered += RecoverOne(element->name, highestEnd, left);
        anyLeft = anyLeft || left;
    }
    m_settingsSource = source;
    m_closeActiveAfterNew = close;
    progress.reset();

    if (recovered == 0)
        AskBox(ManagerText(kIdsRecoveryFailed), ManagerText(kIdsRecoveryCaption), MB_OK, IDOK);
    else if (recovered == 1)
        AskBox(ManagerText(kIdsOneRecovered), ManagerText(kIdsRecoveryCaption), MB_OK, IDOK);
    else
        AskBox(FilledText(kIdsSomeRecovered, Kel::String(std::to_string(recovered).c_str())),
               ManagerText(kIdsRecoveryCaption), MB_OK, IDOK);

    if (anyLeft) {
        // A storage that stays in the buffer still needs every old heap file whole.
        ReleaseOldStreams(false);
    } else {
        // With a highest end of 5000000 the file is cut to 5262000 bytes. A highest end of 0 means
        // no block was found, and the file is left uncut.
        auto* file = mainOld ? dynamic_cast<Kel::FileBlkIStream*>(mainOld.get()) : nullptr;
        if (file && IsOwnHeapFile(file->GetPath()) && highestEnd > 0)
            file->Truncate(highestEnd + kKeptBehindHighestBlock);
        // This reference would otherwise keep the file alive after the list has let go of it.
        mainOld = Kel::BlkIStreamRef();
        // Heap files no recovered document reads go now; the others with their last reader.
        std::erase_if(m_rootInfoPaths, [&](const Kel::String& path) { return !(path == m_heap->FilePath()); });
        // The old files are listed again ahead of the current heap, because recovered documents
        // may still read them and a later recovery must find them. The paths are taken before the
        // streams are released.
        for (const Kel::BlkIStreamRef& stream : m_oldStreams)
            m_rootInfoPaths.insert(m_rootInfoPaths.begin(), stream->GetPath());
        ReleaseOldStreams(true);
        WriteRootInfo();
    }
    // Forced, so the heap gets a new file even in the same folder, provided that nothing is
    // allocated in it.
    SetUpDiskBuffer(true);
    return recovered;
}

void KymarDocMan::ShowDiskBufferingDialog()
{
    if (!m_heap)
        return;
    Kel::String folder;
    m_heap->GetFolder(&folder);
    DiskBufferPrefs prefs = Host().ReadDiskBufferPrefs();
    // Whole KiB, rounded down: 1536000 bytes show as 1500.
    const auto usedKiB = static_cast<uint32_t>(m_heap->HighWaterOffset() >> 10);
    if (!Host().RunDiskBufferingDialog(folder, usedKiB, prefs))
        return;
    // Must come before the set-up, which reads the preferences back from the host.
    Host().WriteDiskBufferPrefs(prefs);
    if (SetUpDiskBuffer(false))
        return;
    // The set-up fails when the heap can't be opened, so the user is told and the main window
    // closes.
    AskBox(ManagerText(kIdsDiskBufferFailed), Kel::String(u"Kymar"), MB_OK, IDOK);
    Host().CloseMainWindow();
}

} // namespace Kymar
