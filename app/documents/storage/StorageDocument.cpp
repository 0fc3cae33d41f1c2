#include "app/documents/storage/StorageDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <ctime>
#include <span>

#include "app/documents/compound/CompoundFormat.h"
#include "app/documents/compound/KelInterfaces.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/compound/StorageStreamBuf.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/TemporaryFiles.h"
#include "platform/resource/Resource.h"

namespace {

using namespace StorageDocumentTexts;

constexpr HRESULT kDamagedData = static_cast<HRESULT>(0x80048210);
constexpr UINT kQuestionYesNo = 0x24;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kAccessMask = 3;
constexpr DWORD kFlagMask = 0x70000;
constexpr int kModeFlagMask = 0x7000;
constexpr int kDocumentShareMask = 0xE00;
constexpr DWORD kSaveCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// A document's file is read, never mapped: another program may cut or rewrite it while it is
// open, and a read past its new end must fail as a read, not fault. A writable mapping would
// also lengthen the file to whole granules until it is closed cleanly.
DWORD OpenFlagsFor(DWORD)
{
    return 0;
}

constexpr resource::StringResource kTexts[] = {
    {kReadOnly, u"The file %1 is read-only. Save it under another name."},
    {kCannotReplace, u"The file %1 could not be replaced. It may be open in another program. The file was left as it is."},
    {kCannotCreate, u"The file %1 could not be created. Check that the folder exists and that you may write there."},
    {kSaveAsTitle, u"Save As"},
    {kCommitFailed, u"The document could not be written completely."},
    {kSwitchFailed, u"The saved document could not be moved into place. The previous file was kept."},
    {kIsFolder, u"%1 is a folder, not a file."},
    {kIsEmpty, u"The file is empty: it holds no bytes."},
    {kNotOwnFile, u"This is not a Kymar file."},
    {kCutShort, u"The file is damaged or cut short: it holds %1 bytes, but its contents say it has at least %2 bytes."},
    {kNotAFile, u"%1 is not a file but a device or a pipe. Nothing was read from it or written to it."},
    {kPathTooLong, u"The name %1 is longer than the system allows."},
    {kChangedUnderUs, u"%1 was cut or rewritten by another program after it was opened here, so the data of this "
                      u"document still read from it cannot be trusted. Nothing was saved."},
    {kReplacedUnderUs, u"%1 was replaced by another program after it was opened here. Do you want to overwrite "
                       u"that file with this document?"},
    {kDamagedInside, u"The file is damaged inside: the directory or cluster map that finds its contents cannot be "
                     u"read. The file is not opened and stays as it is."},
};

// A byte count with its thousands apart, as a person reads it.
Kel::String Grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return Kel::String(std::u16string(digits.begin(), digits.end()).c_str());
}

// The first bytes of the file, up to count; fewer at its end or when it does not open.
size_t ReadHead(const Kel::String& path, uint8_t* bytes, size_t count)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD got = 0;
    if (!ReadFile(file, bytes, static_cast<DWORD>(count), &got, nullptr))
        got = 0;
    CloseHandle(file);
    return got;
}

void EnsureTexts()
{
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
}

constexpr const char16_t* kStoragePropertyNames[] = {u"Create Time", u"Modify Time", u"Access Time",
                                                     u"Storage Size", u"IStorage Instance"};
constexpr int kStoragePropertyFlags[] = {pfGetText | pfGetBinary, pfGetText | pfGetBinary, pfGetText | pfGetBinary,
                                         pfGetText | pfGetBinary, pfGetBinary};

int CopyText(const std::u16string& text, void* dest, int length)
{
    if (!dest || length <= 0)
        return 0;
    const int n = std::min<int>(int(text.size()), length - 1);
    auto* out = static_cast<char16_t*>(dest);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return n;
}

std::u16string Widen(const char* text)
{
    std::u16string wide;
    for (; *text; ++text)
        wide += char16_t(static_cast<unsigned char>(*text));
    return wide;
}

// "YYYY-MM-DD hh:mm:ss" of a file time (UTC).
std::u16string FileTimeText(const FILETIME& time)
{
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr uint64_t kEpochDifference = 11644473600ull;
    const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const uint64_t seconds = ticks / kTicksPerSecond;
    const std::time_t unixTime = seconds >= kEpochDifference ? std::time_t(seconds - kEpochDifference) : 0;
    std::tm parts{};
    gmtime_r(&unixTime, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return Widen(text);
}

std::u16string DecimalText(uint64_t value)
{
    std::u16string text;
    do {
        text.insert(text.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return text;
}

bool FileExists(const Kel::String& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool FileIsReadOnly(const Kel::String& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

Kel::String FolderOf(const Kel::String& path)
{
    const std::u16string_view view = path.View();
    const size_t cut = view.find_last_of(u"/\\");
    if (cut == std::u16string_view::npos)
        return Kel::String(u".");
    return Kel::String(view.substr(0, cut == 0 ? 1 : cut));
}

HRESULT CommitStorage(IStorage* storage)
{
    HRESULT hr = storage->Commit(STGC_DEFAULT);
    if (FAILED(hr))
        hr = storage->Commit(STGC_OVERWRITE);
    return hr;
}

Kel::String FormatText(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(StorageDocumentText(id));
    text << argument;
    return text.str();
}

} // namespace

Kel::String StorageDocumentText(UINT id)
{
    EnsureTexts();
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

// ---- mode conversion -------------------------------------------------------------------

namespace StaticOWL {

DWORD StorageModeOf(int documentMode)
{
    DWORD mode = DWORD((documentMode & 3) - 1) & kAccessMask;
    if (documentMode & kDocumentShareMask)
        mode |= DWORD(((documentMode & kDocumentShareMask) - 0x5E1) >> 5);
    mode |= DWORD(documentMode & kModeFlagMask) << 4;
    if (documentMode & ofTemporary)
        mode |= DWORD(ofTemporary) << 11;
    return mode;
}

int DocumentModeOf(DWORD storageMode)
{
    int mode = int(storageMode & kAccessMask) + 1;
    mode |= int((storageMode & kShareMask) + 0x30) << 5;
    mode |= int((storageMode & kFlagMask) >> 4);
    if (storageMode & STGM_DELETEONRELEASE)
        mode |= ofTemporary;
    return mode;
}

// ---- KelTStorageDocument -------------------------------------------------------------------

KelTStorageDocument::KelTStorageDocument(TDocument* parent) : TDocument(parent) {}

KelTStorageDocument::~KelTStorageDocument() { ReleaseStorages(); }

void KelTStorageDocument::ReleaseStorages()
{
    m_storage.Reset();
    m_previousStorage.Reset();
    m_lockBytes.Reset();
}

IStorage* KelTStorageDocument::StorageOfDocument(TDocument* document)
{
    if (!document)
        return nullptr;
    const int index = document->FindProperty(u"IStorage Instance");
    IStorage* storage = nullptr;
    if (index <= 0 || document->GetProperty(index, &storage, 0) != int(sizeof storage))
        return nullptr;
    return storage;
}

IStorage* KelTStorageDocument::ParentStorage() { return StorageOfDocument(GetParentDoc()); }

bool KelTStorageDocument::Open(int mode, const char16_t* path)
{
    if (m_storage)
        return true;
    if (mode == ofParent)
        mode = GetOpenMode();
    TDocument* parent = GetParentDoc();
    if (parent && !ParentStorage()) {
        const int parentMode = parent->GetOpenMode() ? parent->GetOpenMode() : mode;
        if (!parent->Open(parentMode, nullptr) || !ParentStorage())
            return false;
    }
    ++m_openCount;
    if (mode == ofParent && parent)
        mode = parent->GetOpenMode();
    if (!(mode & ofReadWrite)) {
        --m_openCount;
        if (parent)
            return false;
        throw XKel(STG_E_INVALIDFLAG);
    }
    if (!(mode & shMask)) {
        const bool writing = (mode & ofWrite) != 0;
        if (!parent && !(mode & ofTransacted))
            mode |= writing ? (shNone | ofRead) : shRead;
        else
            mode |= writing ? shRead : shReadWrite;
    }
    SetOpenMode(mode);
    Kel::String target = path ? Kel::String(path) : Kel::String(GetDocPath().c_str());
    if (path)
        TDocument::SetDocPath(path);
    const DWORD storageMode = StorageModeOf(mode);
    if (!parent)
        RefuseWhatIsNoFile(target);
    const HRESULT hr = parent ? OpenChildStorage(mode, storageMode, target) : OpenRootStorage(mode, storageMode, target);
    if (FAILED(hr)) {
        --m_openCount;
        if (parent)
            return false;
        if (hr == kDamagedData)
            throw XKel(StorageDocumentText(kDamagedInside), hr);
        throw XKel(hr);
    }
    m_storageMode = mode;
    m_releasable = true;
    NotifyViews(vnDocOpened, mode);
    return true;
}

HRESULT KelTStorageDocument::OpenRootStorage(int mode, DWORD storageMode, const Kel::String& path)
{
    auto open = [&](IStorage** storage) {
        return m_systemStorage
                   ? StgOpenStorage(path.c_str(), nullptr, storageMode, nullptr, 0, storage)
                   : OpenStorageFile(path.c_str(), storageMode, storage);
    };
    auto create = [&](DWORD createMode, IStorage** storage) {
        return m_systemStorage ? StgCreateDocfile(path.c_str(), createMode, 0, storage)
                               : CreateStorageFile(path.c_str(), createMode, storage);
    };
    IStorage* storage = nullptr;
    HRESULT hr = E_FAIL;
    bool existing = false;
    if (!(mode & ofWrite)) {
        hr = open(&storage);
        existing = true;
    } else if (mode & ofNoReplace) {
        hr = create(storageMode, &storage);
    } else if (mode & ofNoCreate) {
        hr = open(&storage);
        existing = true;
    } else if ((mode & (ofAtEnd | ofAppend)) && !(mode & ofTruncate)) {
        hr = open(&storage);
        existing = SUCCEEDED(hr);
        if (FAILED(hr))
            hr = create(storageMode | STGM_CREATE, &storage);
    } else {
        hr = create(storageMode | STGM_CREATE, &storage);
    }
    if (FAILED(hr))
        return hr;
    m_storage.Attach(storage);
    m_openedExisting = existing;
    m_storageFileName = path;
    if (existing)
        NoteKnownFile(path);
    return S_OK;
}

void KelTStorageDocument::NoteKnownFile(const Kel::String& path)
{
    m_knownFile = path;
    m_knownIdentity = kernel::IdentityOf(path.View());
}

void KelTStorageDocument::CheckKnownFile(const Kel::String& target)
{
    if (!m_knownIdentity.Known())
        return;
    const kernel::FileIdentity now = kernel::IdentityOf(m_knownFile.View());
    if (now == m_knownIdentity)
        return;
    // The same file with other bytes: blocks not yet read may be gone or others.
    if (now.SameFile(m_knownIdentity))
        throw XKel(FormatText(kChangedUnderUs, PathForMessage(m_knownFile)), kDamagedData);
    // Another file under the name (the document still reads its own, open one): replacing it
    // would lose that file.
    if (now.Known() && target.EqualsNoCase(m_knownFile)) {
        Kel::MessageBoxCall call;
        call.text = FormatText(kReplacedUnderUs, PathForMessage(m_knownFile));
        call.caption = StorageDocumentText(kSaveAsTitle);
        call.style = kQuestionYesNo;
        call.defaultAnswer = kAnswerNo;
        if (Kel::AppMessageBox(call) != kAnswerYes)
            throw XKel(E_ABORT);
        m_knownIdentity = now;
    }
}

HRESULT KelTStorageDocument::OpenChildStorage(int mode, DWORD storageMode, const Kel::String& name)
{
    IStorage* parent = ParentStorage();
    if (!parent)
        return STG_E_INVALIDPOINTER;
    const DWORD childMode = (storageMode & ~kShareMask) | STGM_SHARE_EXCLUSIVE;
    IStorage* storage = nullptr;
    HRESULT hr = E_FAIL;
    const bool openOnly = !(mode & ofWrite) || (mode & ofNoCreate);
    if (openOnly) {
        hr = parent->OpenStorage(name.c_str(), nullptr, childMode, nullptr, 0, &storage);
    } else if (mode & ofNoReplace) {
        hr = parent->CreateStorage(name.c_str(), childMode, 0, 0, &storage);
    } else {
        hr = parent->OpenStorage(name.c_str(), nullptr, childMode, nullptr, 0, &storage);
        if (FAILED(hr))
            hr = parent->CreateStorage(name.c_str(), childMode | STGM_CREATE, 0, 0, &storage);
    }
    if (FAILED(hr))
        return hr;
    m_storage.Attach(storage);
    m_openedExisting = openOnly;
    return S_OK;
}

bool KelTStorageDocument::Close()
{
    if (!TDocument::Close())
        return false;
    if (m_storage && m_releasable) {
        m_storage.Reset();
        m_lockBytes.Reset();
        NotifyViews(vnDocClosed, GetOpenMode());
        SetDirty(false);
        m_releasable = false;
    }
    return true;
}

bool KelTStorageDocument::Commit(bool force)
{
    if (!TDocument::Commit(force))
        return false;
    if (m_storage && FAILED(CommitStorage(m_storage)))
        return false;
    SetDirty(false);
    return true;
}

bool KelTStorageDocument::Revert(bool clear)
{
    if (!m_storage)
        return true;
    if (!TDocument::Revert(clear))
        return false;
    if (FAILED(m_storage->Revert()))
        return false;
    SetDirty(false);
    return true;
}

bool KelTStorageDocument::SetDocPath(const char16_t* path) { return TDocument::SetDocPath(path); }

void KelTStorageDocument::DetachStream(TStream& stream)
{
    TDocument::DetachStream(stream);
    if (m_storage && m_releasable && GetStreams().empty())
        Close();
}

bool KelTStorageDocument::ReleaseAndClose()
{
    m_releasable = true;
    return Close();
}

bool KelTStorageDocument::AttachStorage(IStorage* storage, bool releaseOld)
{
    if (storage == m_storage.get())
        return true;
    if (releaseOld)
        m_storage.Reset();
    else
        m_previousStorage = std::move(m_storage);
    m_storage = storage;
    if (!storage)
        return true;
    STATSTG stat;
    if (SUCCEEDED(storage->Stat(&stat, STATFLAG_DEFAULT))) {
        m_storageMode = DocumentModeOf(stat.grfMode);
        SetOpenMode(m_storageMode);
        if (releaseOld) {
            const Kel::String name = stat.pwcsName && *stat.pwcsName ? Kel::String(stat.pwcsName) : Kel::String(u"  ");
            TDocument::SetDocPath(name.c_str());
        }
        CoTaskMemFree(stat.pwcsName);
    } else if (releaseOld) {
        TDocument::SetDocPath(u"  ");
    }
    m_releasable = true;
    return true;
}

bool KelTStorageDocument::RestorePreviousStorage()
{
    if (!m_previousStorage)
        return false;
    m_storage = std::move(m_previousStorage);
    return true;
}

IStorage* KelTStorageDocument::ReopenStorage()
{
    const DWORD mode = StorageModeOf(m_storageMode ? m_storageMode : GetOpenMode()) | STGM_CREATE;
    const Kel::String path(GetDocPath().c_str());
    IStorage* storage = nullptr;
    HRESULT hr = m_systemStorage ? StgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, &storage)
                                 : OpenStorageFile(path.c_str(), mode, &storage);
    if (FAILED(hr))
        hr = m_systemStorage ? StgCreateDocfile(path.c_str(), mode, 0, &storage)
                             : CreateStorageFile(path.c_str(), mode, &storage);
    if (FAILED(hr))
        return nullptr;
    m_storage.Attach(storage);
    return storage;
}

bool KelTStorageDocument::OpenOnLockBytes(int mode, bool create, bool releaseOld)
{
    DWORD storageMode = StorageModeOf(mode);
    IStorage* storage = nullptr;
    HRESULT hr = create ? StgCreateDocfileOnILockBytes(m_lockBytes, storageMode | STGM_CREATE, 0, &storage)
                        : StgOpenStorageOnILockBytes(m_lockBytes, nullptr, storageMode, nullptr, 0, &storage);
    if (FAILED(hr))
        return false;
    AttachStorage(storage, releaseOld);
    storage->Release();
    return true;
}

bool KelTStorageDocument::CreateOnHGlobal(int mode, HGLOBAL memory)
{
    if (mode == ofParent)
        mode = GetOpenMode();
    if (!(mode & ofReadWrite))
        return false;
    if (!(mode & shMask))
        mode |= shNone;
    ILockBytes* lockBytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(memory, (mode & ofTemporary) != 0, &lockBytes)))
        return false;
    m_lockBytes.Attach(lockBytes);
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfileOnILockBytes(lockBytes, StorageModeOf(mode & ~ofTemporary) | STGM_CREATE, 0, &storage))) {
        m_lockBytes.Reset();
        return false;
    }
    m_storage.Attach(storage);
    m_storageMode = mode;
    SetOpenMode(mode);
    m_releasable = true;
    NotifyViews(vnDocOpened, mode);
    return true;
}

bool KelTStorageDocument::OpenOnHGlobal(int mode, HGLOBAL memory, bool create, bool releaseOld)
{
    if (mode == ofParent)
        mode = GetOpenMode();
    if (!(mode & ofReadWrite))
        return false;
    if (!(mode & shMask))
        mode |= shNone;
    ILockBytes* lockBytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(memory, (mode & ofTemporary) != 0, &lockBytes)))
        return false;
    m_lockBytes.Attach(lockBytes);
    if (OpenOnLockBytes(mode & ~ofTemporary, false, releaseOld))
        return true;
    return create && OpenOnLockBytes(mode & ~ofTemporary, true, releaseOld);
}

HGLOBAL KelTStorageDocument::GetHGlobal()
{
    HGLOBAL memory = nullptr;
    if (m_lockBytes && SUCCEEDED(GetHGlobalFromILockBytes(m_lockBytes, &memory)))
        return memory;
    return nullptr;
}

HRESULT KelTStorageDocument::CreateStorageFile(const char16_t* name, DWORD mode, IStorage** storage)
{
    return KelStgCreateDocfile(name, mode, m_clusterShift & KELSTG_SHIFT_MASK, storage);
}

HRESULT KelTStorageDocument::OpenStorageFile(const char16_t* name, DWORD mode, IStorage** storage)
{
    return KelStgOpenStorage(name, nullptr, mode, nullptr, OpenFlagsFor(mode), storage);
}

int KelTStorageDocument::FindProperty(const char16_t* name)
{
    if (!name)
        return 0;
    for (int i = CreateTime; i < NextProperty; ++i)
        if (std::u16string_view(kStoragePropertyNames[i - CreateTime]) == name)
            return i;
    return TDocument::FindProperty(name);
}

int KelTStorageDocument::PropertyFlags(int index)
{
    if (index >= CreateTime && index < NextProperty)
        return kStoragePropertyFlags[index - CreateTime];
    return TDocument::PropertyFlags(index);
}

const char16_t* KelTStorageDocument::PropertyName(int index)
{
    if (index >= CreateTime && index < NextProperty)
        return kStoragePropertyNames[index - CreateTime];
    return TDocument::PropertyName(index);
}

int KelTStorageDocument::GetProperty(int index, void* dest, int textLength)
{
    if (index < CreateTime || index >= NextProperty)
        return TDocument::GetProperty(index, dest, textLength);
    if (index == IStorageInstance) {
        if (textLength != 0)
            return 0;
        IStorage* storage = m_storage.get();
        if (dest)
            std::memcpy(dest, &storage, sizeof storage);
        return int(sizeof storage);
    }
    if (!m_storage)
        return 0;
    STATSTG stat;
    if (FAILED(m_storage->Stat(&stat, STATFLAG_NONAME)))
        return 0;
    if (index == StorageSize) {
        const uint64_t size = stat.cbSize.QuadPart;
        if (textLength == 0) {
            const uint32_t low = uint32_t(size);
            if (dest)
                std::memcpy(dest, &low, sizeof low);
            return int(sizeof low);
        }
        return CopyText(DecimalText(size), dest, textLength);
    }
    const FILETIME& time = index == CreateTime ? stat.ctime : index == ModifyTime ? stat.mtime : stat.atime;
    if (textLength == 0) {
        if (dest)
            std::memcpy(dest, &time, sizeof time);
        return int(sizeof time);
    }
    return CopyText(FileTimeText(time), dest, textLength);
}

} // namespace StaticOWL

// ---- KelStorageDoc -------------------------------------------------------------------------

KelStorageDoc::KelStorageDoc(TDocument* parent) : KelTStorageDocument(parent) { m_systemStorage = false; }

KelStorageDoc::~KelStorageDoc() = default;

HRESULT KelStorageDoc::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IPersistStorageDocument::iid) {
        *object = static_cast<IPersistStorageDocument*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

void KelStorageDoc::SetStorageProvider(IUnknown* provider)
{
    m_provider.Reset();
    if (!provider)
        return;
    provider->QueryInterface(IStorageProvider::iid, m_provider.ClearForOutputVoid());
}

void KelStorageDoc::SetFrameworkPersistence(IPersistStorageDocument* persistence, ULONG partSelector)
{
    m_frameworkPersistence = persistence;
    m_partSelector = partSelector;
}

template <typename Visit>
void KelStorageDoc::ForEachChildStorageDocument(Visit visit)
{
    const std::vector<TDocument*> children = GetChildDocs();
    for (TDocument* child : children)
        if (auto* document = dynamic_cast<KelStorageDoc*>(child))
            visit(*document);
}

void KelStorageDoc::SetDefaultOpenMode() { SetOpenMode(m_systemStorage ? (ofReadWrite | ofTransacted) : ofReadWrite); }

bool KelStorageDoc::InitDoc()
{
    if (m_storage)
        return true;
    m_openedExisting = false;
    SetDefaultOpenMode();
    int mode = GetOpenMode();
    if (IsRootDocument()) {
        if (!GetDocPath().empty())
            mode |= ofNoCreate;
        else if (m_systemStorage)
            mode |= ofTemporary;
        SetOpenMode(mode);
    }
    if (m_systemStorage)
        return KelTStorageDocument::Open(mode, GetDocPath().empty() ? nullptr : GetDocPath().c_str());
    if (!IsRootDocument() && ParentStorage()) {
        KelTStorageDocument::Open(mode | ofRead | ofNoCreate, GetDocPath().c_str());
        return true;
    }
    return true;
}

bool KelStorageDoc::Open(int mode, const char16_t* path)
{
    if (path)
        SetDocPath(path);
    if (!m_storage && !KelTStorageDocument::Open(mode, nullptr))
        return false;
    return ReadDocument();
}

bool KelStorageDoc::Close() { return KelTStorageDocument::Close(); }

bool KelStorageDoc::Commit(bool /*force*/)
{
    CommitScope scope(*this, m_clusterShift);
    HRESULT hr = E_FAIL;
    try {
        hr = Save(m_storage, m_saveSameAsLoad, m_partSelector, m_saveOptions);
    } catch (...) {
        scope.Finish(E_FAIL);
        throw;
    }
    scope.Finish(hr);
    if (FAILED(hr))
        throw XKel(hr);
    return true;
}

bool KelStorageDoc::Revert(bool clear)
{
    if (!clear && !m_reinitialising) {
        m_reinitialising = true;
        InitDoc();
        if (IsRootDocument() || m_storage)
            Open(GetOpenMode(), nullptr);
        m_reinitialising = false;
    }
    const std::vector<TDocument*> children = GetChildDocs();
    for (TDocument* child : children)
        child->Revert(clear);
    if (IsRootDocument())
        NotifyViews(vnRevert, clear);
    SetDirty(false);
    return true;
}

void KelStorageDoc::SetTitle(const char16_t* title)
{
    TDocument::SetTitle(title);
    ForEachChildStorageDocument([title](KelStorageDoc& child) {
        for (TView* view : child.GetViews())
            view->SetDocTitle(title, 0);
    });
}

bool KelStorageDoc::CanClose() { return IsEmbedded() || TDocument::CanClose(); }

bool KelStorageDoc::AttachStorage(IStorage* storage, bool releaseOld)
{
    if (storage)
        SetEmbedded(true);
    return KelTStorageDocument::AttachStorage(storage, releaseOld);
}

bool KelStorageDoc::RestorePreviousStorage()
{
    m_previousRestored = true;
    return KelTStorageDocument::RestorePreviousStorage();
}

IStorage* KelStorageDoc::ReopenStorage()
{
    const bool system = m_systemStorage;
    m_systemStorage = false;
    IStorage* storage = KelTStorageDocument::ReopenStorage();
    m_systemStorage = system;
    if (storage)
        SetStorageFileName(Kel::String(GetDocPath().c_str()));
    return storage;
}

HRESULT KelStorageDoc::CreateStorageFile(const char16_t* name, DWORD mode, IStorage** storage)
{
    IStorageProvider* provider = Provider();
    if (!provider)
        return KelStgCreateDocfile(name, mode, m_clusterShift & KELSTG_SHIFT_MASK, storage);
    TQuonId formatClass = GetFormatClassId();
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = provider->CreateLockBytes(&formatClass, name, mode, m_clusterShift, &lockBytes);
    if (FAILED(hr))
        return hr;
    hr = KelStgCreateDocfileOnILockBytes(lockBytes, mode, m_clusterShift & KELSTG_SHIFT_MASK, storage);
    lockBytes->Release();
    return hr;
}

HRESULT KelStorageDoc::OpenStorageFile(const char16_t* name, DWORD mode, IStorage** storage)
{
    IStorageProvider* provider = Provider();
    if (!provider)
        return KelStgOpenStorage(name, nullptr, mode, nullptr, OpenFlagsFor(mode), storage);
    ILockBytes* lockBytes = nullptr;
    HRESULT hr = provider->OpenLockBytes(name, mode, 0, &lockBytes);
    if (FAILED(hr))
        return hr;
    hr = KelStgOpenStorageOnILockBytes(lockBytes, nullptr, mode, nullptr, 0, storage);
    lockBytes->Release();
    return hr;
}

bool KelStorageDoc::StorageIsDocumentFile() { return m_storage && m_storageIsRootFile; }

bool KelStorageDoc::CheckStorageFile()
{
    TDocument& root = RootDocument();
    m_storageIsRootFile = m_storage && !GetStorageFileName().IsEmpty() &&
                          GetStorageFileName().EqualsNoCase(Kel::String(root.GetDocPath().c_str()));
    m_rootFileWithoutPrevious = m_storageIsRootFile && !m_previousStorage;
    if (!m_storageIsRootFile && !IsEmbedded())
        ReopenStorage();
    return m_storage != nullptr;
}

Kel::String KelStorageDoc::SaveFileFailureText(const Kel::String& saveFile) const
{
    if (!FileExists(saveFile))
        return FormatText(kCannotCreate, saveFile);
    if (FileIsReadOnly(saveFile))
        return FormatText(kReadOnly, saveFile);
    // A file that could not be replaced stays as it is: deleting it would lose it.
    return FormatText(kCannotReplace, saveFile);
}

bool KelStorageDoc::BeginSave(DWORD clusterShift)
{
    if (!IsRootDocument()) {
        if (m_storage)
            return true;
        return KelTStorageDocument::Open(ofReadWrite | shNone, GetDocPath().c_str());
    }
    m_saveFileName = Kel::String();
    if (m_saveIntoExisting) {
        CheckStorageFile();
        return m_storage != nullptr;
    }
    m_clusterShift = clusterShift;
    // A link is saved through: the file it leads to is written and the link stays a link.
    if (const std::u16string real = kernel::LinkTarget(GetDocPath()); !real.empty())
        TDocument::SetDocPath(real.c_str());
    const Kel::String target(GetDocPath().c_str());
    // Only a regular file is replaced: a folder, a pipe or a device never is.
    RefuseWhatIsNoFile(target);
    CheckKnownFile(target);
    m_storageIsRootFile = m_storage && GetStorageFileName().EqualsNoCase(target);
    // A read-only target is refused before anything is written: moving a new file over it
    // would replace it.
    if (FileIsReadOnly(target)) {
        const Kel::String message = FormatText(kReadOnly, target);
        throw XKel(message, kDamagedData);
    }
    m_saveFileName = target;
    // The new file is written beside the target whenever there is a file to keep: the
    // document's own file (still read from) or any other file the save would replace.
    if (StorageIsDocumentFile() || FileExists(target)) {
        char16_t name[MAX_PATH] = {};
        // Listed while it exists, so that a run killed during the save leaves nothing behind.
        if (kernel::CreateListedTemporaryFile(FolderOf(target).c_str(), u"KYM", name) == 0) {
            m_saveFileName = Kel::String();
            throw XKel(FormatText(kCannotCreate, target), kDamagedData);
        }
        m_saveFileName = Kel::String(name);
    }
    IStorage* storage = nullptr;
    const HRESULT hr = CreateStorageFile(m_saveFileName.c_str(), kSaveCreateMode, &storage);
    if (FAILED(hr)) {
        const Kel::String message = SaveFileFailureText(m_saveFileName);
        if (!m_saveFileName.EqualsNoCase(target))
            DeleteFileW(m_saveFileName.c_str());
        m_saveFileName = Kel::String();
        throw XKel(message, kDamagedData);
    }
    // The new file takes the place of the old one with its mode, owner and group.
    if (!m_saveFileName.EqualsNoCase(target) && FileExists(target))
        kernel::CopyFileAccess(target.View(), m_saveFileName.View());
    // Keeps the current storage as the previous one while the new one is written.
    KelTStorageDocument::AttachStorage(storage, false);
    storage->Release();
    return m_storage != nullptr;
}

void KelStorageDoc::EndSave(bool succeeded)
{
    const bool root = IsRootDocument();
    Kel::String errorText;
    try {
        if (succeeded && m_storage) {
            if (FAILED(CommitStorage(m_storage))) {
                errorText = StorageDocumentText(kCommitFailed);
                succeeded = false;
            }
            if (root) {
                IKelStorage* kelStorage = nullptr;
                if (SUCCEEDED(m_storage->QueryInterface(IKelStorage::iid, reinterpret_cast<void**>(&kelStorage)))) {
                    kelStorage->ReservedNotify(0);
                    kelStorage->Release();
                }
            }
        }
    } catch (...) {
        if (root)
            EndSave(false);
        throw;
    }
    if (!root)
        return;
    if (!m_saveIntoExisting) {
        HandsOffStorage(kRootPartSelector);
        const ULONG selector = m_partSelector;
        ForEachChildStorageDocument([selector](KelStorageDoc& child) { child.HandsOffStorage(selector); });
        ReleaseStorages();
    }
    const Kel::String saved = m_saveFileName;
    if (succeeded) {
        if (!SwitchToNewFullySavedFile(saved)) {
            errorText = StorageDocumentText(kSwitchFailed);
            succeeded = false;
        }
    }
    if (!succeeded && !saved.IsEmpty()) {
        // Only the new file goes: an existing target is never the file a save writes.
        DeleteFileW(saved.c_str());
    }
    m_saveFileName = Kel::String();
    if (!succeeded && !m_openedExisting && errorText.IsEmpty())
        return;
    ReopenOnBlockFile(succeeded);
    SaveCompleted(m_storage, kRootPartSelector);
    if (!errorText.IsEmpty())
        throw XKel(errorText, kDamagedData);
    if (succeeded) {
        NoteKnownFile(Kel::String(GetDocPath().c_str()));
        SetDirty(false);
    }
}

bool KelStorageDoc::SwitchToNewFullySavedFile(const Kel::String& savedFile)
{
    const Kel::String target(GetDocPath().c_str());
    if (savedFile.IsEmpty() || savedFile.EqualsNoCase(target))
        return true;
    // One rename replaces the target: at every moment either the old or the new file is
    // there under the target's name.
    return MoveFileExW(savedFile.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

HRESULT KelStorageDoc::GetClassID(GUID* classId)
{
    if (classId)
        *classId = GUID{};
    return E_NOTIMPL;
}

HRESULT KelStorageDoc::IsDirty(ULONG) { return E_NOTIMPL; }
HRESULT KelStorageDoc::InitNew(IStorage*, ULONG) { return E_NOTIMPL; }
HRESULT KelStorageDoc::Load(IStorage*, ULONG, ULONG) { return E_NOTIMPL; }

HRESULT KelStorageDoc::Save(IStorage* storage, BOOL sameAsLoad, ULONG, BOOL clearDirty)
{
    if (!m_frameworkPersistence)
        return S_OK;
    return m_frameworkPersistence->Save(storage, sameAsLoad, m_partSelector, clearDirty);
}

HRESULT KelStorageDoc::SaveCompleted(IStorage* storage, ULONG)
{
    if (!m_frameworkPersistence)
        return S_OK;
    return m_frameworkPersistence->SaveCompleted(storage, m_partSelector);
}

HRESULT KelStorageDoc::HandsOffStorage(ULONG)
{
    ReleaseStorages();
    if (!m_frameworkPersistence)
        return S_OK;
    return m_frameworkPersistence->HandsOffStorage(m_partSelector);
}

Kel::StorageStreamBuf* KelStorageDoc::OpenStreamBuffer(int mode, const char16_t* name)
{
    if (mode == ofParent)
        mode = m_storageMode ? m_storageMode : GetOpenMode();
    if (!(mode & ofRead) || !m_storage || !name)
        return nullptr;
    auto* buffer = new Kel::StorageStreamBuf(m_storage, name, std::ios_base::in, Kel::StorageStreamBuf::kNeverCreate);
    if (buffer->IsOpen())
        return buffer;
    delete buffer;
    return nullptr;
}

// ---- CommitScope ---------------------------------------------------------------------------

CommitScope::CommitScope(KelStorageDoc& document, DWORD clusterShift) : m_document(document)
{
    if (!document.BeginSave(clusterShift)) {
        m_open = false;
        throw XKel(Kel::String(u"KelCommitBegin failed"), kDamagedData);
    }
}

CommitScope::~CommitScope()
{
    if (!m_open)
        return;
    m_open = false;
    try {
        m_document.EndSave(false);
    } catch (...) {
        // Already leaving with the save's own failure.
    }
}

void CommitScope::Finish(HRESULT result)
{
    if (!m_open)
        return;
    m_open = false;
    m_document.EndSave(SUCCEEDED(result));
}

// ---- opening data files ----------------------------------------------------------------------

Kel::String PathForMessage(const Kel::String& path)
{
    constexpr size_t kMostShown = 200;
    const std::u16string_view text = path.View();
    if (text.size() <= kMostShown)
        return path;
    std::u16string shown(text.substr(0, kMostShown / 2));
    shown += u"\u2026";
    shown += text.substr(text.size() - kMostShown / 2);
    return Kel::String(std::u16string_view(shown));
}

Kel::String NotAFileReason(const Kel::String& path)
{
    switch (kernel::KindOfFile(path.View())) {
    case kernel::FileKind::Folder: return FormatText(kIsFolder, PathForMessage(path));
    case kernel::FileKind::Other: return FormatText(kNotAFile, PathForMessage(path));
    case kernel::FileKind::TooLong: return FormatText(kPathTooLong, PathForMessage(path));
    default: return Kel::String();
    }
}

void RefuseWhatIsNoFile(const Kel::String& path)
{
    if (const Kel::String why = NotAFileReason(path); !why.IsEmpty())
        throw XKel(why, kDamagedData);
}

bool IsTruncatedDataFile(const Kel::String& path)
{
    uint64_t found = 0, needed = 0;
    return Kel::MeasureCompoundFile(path, found, needed) && found < needed;
}

Kel::String UnreadableFileReason(const Kel::String& path)
{
    // Never opened: a pipe would wait for a writer, a device give bytes without end.
    if (const Kel::String why = NotAFileReason(path); !why.IsEmpty())
        return why;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Kel::String();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FormatText(kIsFolder, path);
    uint64_t found = 0, needed = 0;
    if (Kel::MeasureCompoundFile(path, found, needed)) {
        if (found >= needed)
            return Kel::String(); // whole as far as its map tells: the damage lies inside
        Kel::OFormatStringStream text(StorageDocumentText(kCutShort));
        text << Grouped(found) << Grouped(needed);
        return text.str();
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
        data.nFileSizeLow == 0)
        return StorageDocumentText(kIsEmpty);
    // The own format begins with its name in UTF-16: one that does is damaged inside, which
    // the storage's own words tell.
    const std::u16string_view signature(Kel::compound::kSignature);
    uint8_t head[2 * std::size(Kel::compound::kSignature)] = {};
    const size_t got = ReadHead(path, head, 2 * signature.size());
    bool own = got == 2 * signature.size();
    for (size_t i = 0; own && i < signature.size(); ++i)
        own = std::tolower(head[2 * i]) == std::tolower(static_cast<int>(signature[i])) && head[2 * i + 1] == 0;
    return own ? Kel::String() : StorageDocumentText(kNotOwnFile);
}

bool OpenDataFileStorage(const Kel::String& path, IStorage** storage, IStorageProvider* provider)
{
    if (!storage)
        return false;
    *storage = nullptr;
    if (const Kel::String why = NotAFileReason(path); !why.IsEmpty()) {
        Kel::ErrorDescription error(nullptr, PathForMessage(path), kDamagedData);
        error.SetDetail(why);
        error.Report();
        return false;
    }
    constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;
    HRESULT hr = E_FAIL;
    if (provider) {
        ILockBytes* lockBytes = nullptr;
        hr = provider->OpenLockBytes(path.c_str(), kReadMode, 0, &lockBytes);
        if (SUCCEEDED(hr)) {
            hr = KelStgOpenStorageOnILockBytes(lockBytes, nullptr, kReadMode, nullptr, 0, storage);
            lockBytes->Release();
        }
    } else {
        hr = KelStgOpenStorage(path.c_str(), nullptr, kReadMode, nullptr, 0, storage);
    }
    if (SUCCEEDED(hr))
        return true;
    Kel::ErrorDescription error(nullptr, path, hr);
    if (const Kel::String why = UnreadableFileReason(path); !why.IsEmpty())
        error.SetDetail(why);
    error.Report();
    return false;
}
