/*
 * Sets up the framework's class for recording documents and looks after the default settings that
 * new documents start from. The constructor fills a registrar with built-in values, and
 * NewSettingsDocument hands that registrar and the chosen unit to the settings documents it makes.
 * At start-up SetUnit has to come before LoadDefaultSettings, which tries the user's file, then
 * the program's, and leaves a settings document in m_defaultSettings either way. Both ways of
 * writing the user's file go through WriteUserDefaultsFile. CreateDocument works only after a
 * maker has been installed.
 */
#include "app/documents/settings/DocumentClass.h"

#include <cstring>

#include "app/data/units/UnitLibrary.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/settings/StorageModes.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/kernel/File.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/SafeFiles.h"
#include "platform/kernel/TemporaryFiles.h"

namespace Kymar {

namespace {

using namespace SettingsTexts;

constexpr uint16_t kDocumentClassNumber = 10;
constexpr ULONG kInnerValue = 1;
constexpr DWORD kCreateReadWriteExclusive = STGM_CREATE | kReadWriteExclusive;            // 0x1012
constexpr UINT kYesNoTaskModal = 0x2004;
constexpr int kIdYes = 6;
constexpr ULONG kSettingsMessageFlags = 0x20;
constexpr ULONG kTwoValuesDescriptor = 0x13;
constexpr double kDefaultCompression = 10.0;

RecordingDocumentMaker g_documentMaker;

enum class Kind { Bool, Int32, Uint32 };
// The value is 64 bits wide so that the negative markers stay apart from every unsigned 32-bit
// setting. An Int32 entry of -1 or -2 would still be taken for a marker, because
// WriteProgramDefaults looks at the value before the kind.
struct ProgramDefault {
    TQuonId id;
    Kind kind;
    int64_t value; // -1 and -2: the grid colour index and the channel palette's start
};
constexpr int64_t kGridColourIndex = -1;
constexpr int64_t kChannelPaletteStart = -2;

constexpr ProgramDefault kProgramDefaults[] = {
    {0x800C0005, Kind::Bool, 1},   {0x800C0006, Kind::Bool, 1},   {0x800C0007, Kind::Bool, 1},
    {0x800C004B, Kind::Bool, 1},   {0x800C0009, Kind::Bool, 1},   {0x800C000E, Kind::Int32, 0},
    {0x800C000B, Kind::Bool, 0},   {0x800C000C, Kind::Int32, 1},  {0x800C000A, Kind::Uint32, kGridColourIndex},
    {0x800C000D, Kind::Uint32, kChannelPaletteStart},             {0x800C0011, Kind::Uint32, 2},
    {0x800C0044, Kind::Bool, 1},   {0x800C0049, Kind::Bool, 0},   {0x80130000, Kind::Bool, 1},
};
constexpr TQuonId kCompressionSettings[] = {0x800C0030, 0x800C0031};

void WriteBootLog(const char16_t* prefix, const char* text)
{
    Kel::String line(prefix);
    line += Kel::String(text);
    BootLogWrite(line.c_str());
}

Kel::COMPtr<IStorage> OpenOwnFile(const Kel::String& path, DWORD mode, HRESULT& result)
{
    Kel::COMPtr<IStorage> storage;
    result = KelStgOpenStorage(path.c_str(), nullptr, mode, nullptr, 0, storage.ClearForOutput());
    return storage;
}

int ShowBox(const Kel::String& text, UINT style)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = Services().ApplicationName();
    call.style = style;
    return Kel::AppMessageBox(call);
}

} // namespace

TQuonId KymarDocumentClassId()
{
    static TQuonId id = 0;
    if (!id)
        id = KymarIds::FamilyClassId(KymarIds::KymarClassIdFamily_GUID, kDocumentClassNumber);
    return id;
}

TQuonId KymarDocEventId(uint16_t n)
{
    static TQuonId family = 0;
    if (!family)
        family = QuonIdOf(kKymarDocumentFamily, 0);
    return family | n;
}

void SetRecordingDocumentMaker(RecordingDocumentMaker maker) { g_documentMaker = std::move(maker); }

KymarDocumentClass::KymarDocumentClass()
    : QuonDocumentClassBase(Kel::String(u"Kymar Document"), &kKymarDocumentFamily, nullptr, KymarDocumentClassId(), 0,
                            kInnerValue),
      m_programDefaults(NewSettingsRegistrar()), m_unit(Services().PlaceholderUnit())
{
    // Holds a reference while the object is half built, because MakeCommandGroup receives this: an
    // AddRef and Release pair inside it would otherwise bring the count back to zero and delete
    // the object. The plain decrement at the end, unlike Release, deletes nothing, so the creator
    // has to take its own reference.
    ++m_refs;
    m_documentCommands = MakeCommandGroup(nullptr, static_cast<ICustomDocClass*>(this),
                                          static_cast<ICustomDocClass*>(this));
    WriteProgramDefaults();
    --m_refs;
}

// Releases in the reverse of the declaration order: the command group, which was given pointers to
// this object, goes first, and the registrar, on which the settings document was built, goes last.
KymarDocumentClass::~KymarDocumentClass()
{
    m_documentCommands.Reset();
    m_unit.Reset();
    m_defaultSettings.Reset();
    m_programDefaults.Reset();
}

void KymarDocumentClass::WriteProgramDefaults()
{
    if (!m_programDefaults)
        return;
    const ColourPalettes palettes = Services().Palettes();
    for (const ProgramDefault& entry : kProgramDefaults) {
        // Each key is a counted object that this loop releases after the setter has used it; a key
        // that can't be made costs only its own setting.
        ISettingsRegistrarKey* key = CreatePersistIdKey(entry.id, 0);
        if (!key)
            continue;
        int64_t value = entry.value;
        // The grid colour is stored relative to the start of the second palette: an index of 20
        // with the second palette starting at 16 gives 4.
        if (value == kGridColourIndex)
            value = palettes.gridColourIndex - palettes.secondStart;
        else if (value == kChannelPaletteStart)
            value = palettes.channelStart;
        // Bool entries take the else branch too and are stored as the unsigned values 0 and 1.
        if (entry.kind == Kind::Int32)
            m_programDefaults->SetInt32(key, LONG(value));
        else
            m_programDefaults->SetUint32(key, ULONG(value));
        key->Release();
    }
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    if (!factory)
        return;
    // The record is packed by hand: the descriptor at byte 0, the double at 4 and the long at 12,
    // 16 bytes in all. A plain struct would put the double at 8, so the fields are copied one by
    // one.
    unsigned char record[sizeof(ULONG) + sizeof(double) + sizeof(LONG)];
    const ULONG descriptor = kTwoValuesDescriptor;
    const double compression = kDefaultCompression;
    const LONG zero = 0;
    std::memcpy(record, &descriptor, sizeof descriptor);
    std::memcpy(record + sizeof descriptor, &compression, sizeof compression);
    std::memcpy(record + sizeof descriptor + sizeof compression, &zero, sizeof zero);
    for (TQuonId id : kCompressionSettings) {
        Kel::COMPtr<IMessage> message;
        if (FAILED(factory->CreateMessage(id, kSettingsMessageFlags, Services().RecordingWindowViewClassId(), 1,
                                          nullptr, record, message.ClearForOutput())) ||
            !message)
            continue;
        Kel::COMPtr<ISettingsMessage> settings;
        if (SUCCEEDED(message->QueryInterface(ISettingsMessage::iid, settings.ClearForOutputVoid())))
            m_programDefaults->SetMessage(settings);
    }
}

// A maker that returns null and one that runs out of memory both end as E_OUTOFMEMORY, with the
// result pointer left null.
HRESULT KymarDocumentClass::CreateDocument(IUnknown*, IUnknown* parent, ULONG value, IUnknown** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    if (!g_documentMaker)
        return E_NOTIMPL;
    try {
        *document = g_documentMaker(parent, value, this);
    } catch (const std::bad_alloc&) {
        *document = nullptr;
    }
    return *document ? S_OK : E_OUTOFMEMORY;
}

// Replaces the group made in the constructor, so rows that BuildMenuTable added to the earlier
// group don't carry over.
HRESULT KymarDocumentClass::MakeDocumentCommandGroup(IQuonCommandHandler* handler, ULONG)
{
    m_documentCommands = MakeCommandGroup(&kKymarDocumentFamily, handler, static_cast<ICustomDocClass*>(this));
    return m_documentCommands ? S_OK : E_FAIL;
}

// Reaches only settings documents made afterwards; the existing defaults get the new unit when
// LoadDefaultSettings attaches it.
void KymarDocumentClass::SetUnit(IUnknown* unit) { m_unit = unit; }

Kel::COMPtr<SettingsChildDoc> KymarDocumentClass::NewSettingsDocument() const
{
    Kel::COMPtr<SettingsChildDoc> document;
    document.Attach(new SettingsChildDoc(m_programDefaults, m_unit));
    return document;
}

Kel::String KymarDocumentClass::UserDefaultSettingsPath()
{
    Kel::String path = Services().UserConfigurationFolder();
    path += kDefaultSettingsFileName;
    return path;
}

Kel::String KymarDocumentClass::ProgramDefaultSettingsPath()
{
    Kel::String path = Services().ProgramFolder();
    path += kEssentialFilesFolder;
    path += kDefaultSettingsFileName;
    return path;
}

HRESULT KymarDocumentClass::LoadSettingsDoc(IStorage* file, SettingsChildDoc* document)
{
    if (!file || !document)
        return E_POINTER;
    try {
        Kel::COMPtr<IStorage> settings;
        HRESULT hr = file->OpenStorage(kSettingsStorageName, nullptr, kReadWriteExclusive, nullptr, 0,
                                       settings.ClearForOutput());
        if (FAILED(hr))
            return hr;
        return document->Load(settings, 0, kDefaultSettingsLoadFlags);
    } catch (const XKel& error) {
        WriteBootLog(u"LoadSettingsDoc exception :", error.what());
        // An exception that carries a success code must still count as a failure, or the caller
        // would take a half-loaded document for a complete one.
        return FAILED(error.Code()) ? error.Code() : E_FAIL;
    } catch (const std::exception& error) {
        WriteBootLog(u"LoadSettingsDoc exception :", error.what());
        return E_FAIL;
    }
}

// Loads into a fresh document and puts it in m_defaultSettings only on success, so a failed load
// leaves the earlier defaults untouched. On return there is a document in any case, an empty one
// if nothing was loaded before.
bool KymarDocumentClass::LoadDefaultSettingsFile(const Kel::String& path)
{
    HRESULT result = S_OK;
    Kel::COMPtr<IStorage> file = OpenOwnFile(path, kReadExclusive, result);
    if (SUCCEEDED(result) && file) {
        Kel::COMPtr<SettingsChildDoc> loaded = NewSettingsDocument();
        result = LoadSettingsDoc(file, loaded);
        if (SUCCEEDED(result))
            m_defaultSettings = loaded;
    }
    // The file is open exclusively, so it has to be closed before the deletion offered below.
    file.Reset();
    // The low word of the code is 2 for a missing file, for example 0x80030002, and that is normal
    // and stays silent. A corrupt docfile, 0x80030109, gives 0x109 and brings up the question.
    if (FAILED(result) && (result & 0xFFFF) != 2) {
        // A damaged file is offered for deletion, so that the question does not come back.
        if (ShowBox(SettingsText(kDefaultsFileDamaged), kYesNoTaskModal) == kIdYes)
            DeleteFileW(path.c_str());
    }
    if (!m_defaultSettings)
        m_defaultSettings = NewSettingsDocument();
    if (IUnitLibrary* library = Services().UnitLibrary())
        AddUserUnitsToLibrary(library);
    return result >= 0;
}

void KymarDocumentClass::LoadDefaultSettings()
{
    const bool userLoaded = LoadDefaultSettingsFile(UserDefaultSettingsPath());
    const bool programLoaded = userLoaded || LoadDefaultSettingsFile(ProgramDefaultSettingsPath());
    m_noDefaultsFile = !userLoaded && !programLoaded;
    // m_defaultSettings can't be null here, because LoadDefaultSettingsFile fills it even when it
    // fails.
    UnitSettingsObject* unit = m_defaultSettings->Rep().UnitSettings();
    if (m_noDefaultsFile && unit)
        unit->SetUpForUnit();
    if (unit)
        unit->AttachHardware(m_unit);
}

// Writes the user default settings file through a new file beside it, which replaces the
// old one only when it is complete: a failed or killed save leaves the old file.
static HRESULT WriteUserDefaultsFile(const std::function<HRESULT(IStorage* file)>& write)
{
    // The temporary file lies in the target's own folder, so the final move stays on one volume,
    // which MoveFileExW needs here since it isn't allowed to copy.
    const Kel::String folder = Services().UserConfigurationFolder();
    kernel::CreateFolderPath(folder.View());
    char16_t temporary[MAX_PATH] = {};
    if (kernel::CreateListedTemporaryFile(folder.c_str(), u"KYM", temporary) == 0)
        return E_FAIL;
    HRESULT hr = S_OK;
    {
        // Lives only in this block, so the exclusive storage is closed before the file is moved or
        // deleted.
        Kel::COMPtr<IStorage> file;
        hr = KelStgCreateDocfile(temporary, kCreateReadWriteExclusive, 0, file.ClearForOutput());
        if (SUCCEEDED(hr))
            hr = write(file);
        if (SUCCEEDED(hr))
            hr = file->Commit(STGC_DEFAULT);
    }
    if (SUCCEEDED(hr) &&
        !MoveFileExW(temporary, KymarDocumentClass::UserDefaultSettingsPath().c_str(), MOVEFILE_REPLACE_EXISTING))
        hr = E_FAIL;
    if (FAILED(hr))
        DeleteFileW(temporary);
    return hr;
}

bool KymarDocumentClass::SaveDefaultSettings()
{
    HRESULT result = E_FAIL;
    try {
        result = WriteUserDefaultsFile([this](IStorage* file) {
            Kel::COMPtr<IStorage> settings;
            HRESULT hr = file->CreateStorage(kSettingsStorageName, kCreateReadWriteExclusive, 0, 0,
                                             settings.ClearForOutput());
            if (SUCCEEDED(hr) && m_defaultSettings) {
                hr = m_defaultSettings->Save(settings, FALSE, 0, FALSE);
                // Called whether or not the save worked: after Save a storage object waits for
                // SaveCompleted before it returns to normal use.
                m_defaultSettings->SaveCompleted(nullptr, 0);
            }
            if (SUCCEEDED(hr))
                hr = settings->Commit(STGC_DEFAULT);
            return hr;
        });
    } catch (const std::exception& error) {
        WriteBootLog(u"SaveDefaultSettings exception :", error.what());
        result = E_FAIL;
    }
    if (FAILED(result))
        ShowBox(SettingsText(kDefaultsSaveFailed), Kel::MB_TASKMODAL);
    return SUCCEEDED(result);
}

HRESULT KymarDocumentClass::SetDefaultSettingsFromDocument(IPersistStorageDocument* document)
{
    if (!document)
        return E_POINTER;
    // Set only once the defaults are the document's: a failure leaves nothing for the
    // closing main window to write.
    m_defaultsFromDocument = 0;
    if (m_defaultSettings)
        m_defaultSettings->HandsOffStorage(0);
    const HRESULT result = Kel::GuardedCall([&] {
        HRESULT hr = WriteUserDefaultsFile([document](IStorage* file) {
            const HRESULT saved = document->Save(file, FALSE, 0, FALSE);
            document->SaveCompleted(nullptr, 0);
            return saved;
        });
        if (FAILED(hr))
            return hr;
        // Reads back the file just written instead of copying from the document, so the defaults
        // in memory match the file. The document must have saved a storage named
        // kSettingsStorageName, or the open below fails.
        Kel::COMPtr<IStorage> file = OpenOwnFile(UserDefaultSettingsPath(), kReadExclusive, hr);
        if (FAILED(hr))
            return hr;
        Kel::COMPtr<IStorage> settings;
        hr = file->OpenStorage(kSettingsStorageName, nullptr, kReadExclusive, nullptr, 0, settings.ClearForOutput());
        if (FAILED(hr))
            return hr;
        if (!m_defaultSettings)
            m_defaultSettings = NewSettingsDocument();
        // Loads into the existing object, unlike LoadDefaultSettingsFile, which swaps in a new
        // one.
        return m_defaultSettings->Load(settings, 0, kDefaultSettingsLoadFlags);
    });
    if (SUCCEEDED(result))
        m_defaultsFromDocument = 1;
    return result;
}

void KymarDocumentClass::ResetDefaultSettings()
{
    if (m_defaultSettings)
        m_defaultSettings->Rep().Reset();
    m_defaultsFromDocument = 0;
    // A fresh document is needed because LoadDefaultSettingsFile keeps the present one when no
    // file loads. With the user's file deleted, the reload falls back to the program's file.
    m_defaultSettings = NewSettingsDocument();
    DeleteFileW(UserDefaultSettingsPath().c_str());
    LoadDefaultSettings();
}

KymarDocumentClass* GetKymarDocumentClass()
{
    static KymarDocumentClass* documentClass = [] {
        auto* made = new KymarDocumentClass;
        made->AddRef(); // the accessor's reference, kept for the process
        return made;
    }();
    return documentClass;
}

} // namespace Kymar
