/*
 * Saves and loads the parts of a settings representation, each in its own element of a storage:
 * unit settings, macros, menu overrides and the registrar's objects. Load takes them in that order
 * and stops at once if the unit settings fail, while a macro failure still lets the later parts be
 * read. Unit settings and macros are looked for first in their older stream form and then in a
 * storage. Objects the registrar cannot read don't fail the load: a recording stream collects them
 * and the user gets one composed message.
 */
#include "app/documents/settings/SettingsRep.h"

#include <span>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/persist/KeptRecord.h"
#include "base/persist/PersistCodes.h"
#include "base/persist/StorageStreams.h"
#include "base/text/FormatStream.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/client/QuonAccess.h"
#include "hardware/unit/ShowComputedInput.h"
#include "platform/resource/Resource.h"

namespace Kymar {

namespace {

using namespace SettingsTexts;
using namespace SettingsElements;

constexpr HRESULT kBadFormat = Kel::KEL_E_NEWERVERSION;     // 0x80048204
constexpr HRESULT kNewerFormat = Kel::KEL_E_NEWERVERSION2;  // 0x80048205
constexpr HRESULT kNewerComponent = ToHResult(0x80048206);
// STGM_CREATE replaces an element of the same name, so a repeated save into one storage starts
// each part afresh.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr int kWrapWidth = 70;
constexpr const char16_t* kBreakCharacters = u" \t,.\\;:?]})!/|";
constexpr const char16_t* kParagraph = u"\n\n";

// Texts with %1 must go through Formatted, which fills in the list of names; the others are used
// as they are.
constexpr resource::StringResource kTexts[] = {
    {kComputedInputCaption, u"Computed Input modes Deprecated"},
    {kComputedInputText,
     u"The document currently loading contains settings for Computed Input calculations. These hardware based "
     u"computations have been replaced by Online Cyclic Measurements. Settings and data documents containing "
     u"Computed Input settings and macros need to be updated to used the improved Cyclic Measurements functions."
     u"\n\nImportant: if you save this document the computed input mode settings will be removed!\n\n"
     u"If you require Computed Input support please contact your OEM distributor who may be able to help."},
    {kMissingExtensions, u"These extensions are missing: %1."},
    {kNewerVersion, u"These components must be updated to a newer version to read their settings data: %1."},
    {kUnreadable, u"These program components could not read their settings data: %1."},
    {kReadError, u"An error occurred while reading the file."},
    {kCannotReadAll, u"The program cannot read all the settings data of this file."},
    {kWillBeLost, u"Settings that could not be read will be lost when the file is saved."},
    {kDefaultsFileDamaged,
     u"An error occurred while opening the default settings file. The file may be damaged, or it was made by a "
     u"newer version of the program. Delete it, so that this message does not appear at every start?"},
    {kDefaultsSaveFailed, u"An error occurred while saving the default settings."},
};

// Tests by opening, so any failure counts as absence, including a stream that is already open,
// because the mode is exclusive. The probe is released before returning so that the caller can
// open the same stream itself.
bool StreamExists(IStorage* storage, const char16_t* name)
{
    IStream* stream = nullptr;
    if (!storage || FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
        return false;
    stream->Release();
    return true;
}

Kel::String Wrapped(Kel::String text)
{
    text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(kBreakCharacters));
    return text;
}

Kel::String Formatted(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(SettingsText(id));
    text << argument;
    return text.str();
}

// Forwards every read to the stream it wraps and records the objects whose read failed,
// with the extension a skipped record names.
class FailureRecordingStream final : public IBinInStream, public Kel::IKeptRecordSource {
public:
    // The wrapped stream is held as a plain pointer without a reference, so it must outlive this
    // object. ReadRegistrar ensures this by declaring the stream first, both on the stack.
    explicit FailureRecordingStream(IBinInStream* inner) : m_inner(inner) {}

    // Kept in order of occurrence; TakeUnknownRecord relies on the last entry being the failure
    // whose record is being taken.
    std::vector<SettingsReadFailure> failures;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == IBinInStream::iid)
            *object = static_cast<IBinInStream*>(this);
        else if (riid == Kel::IKeptRecordSource::iid)
            *object = static_cast<Kel::IKeptRecordSource*>(this);
        else
            return m_inner->QueryInterface(riid, object);
        // No reference is added, in keeping with AddRef and Release below, which do not count.
        // Interfaces that this class does not implement come from the inner stream, and reads made
        // through those would not be recorded.
        return S_OK;
    }
    // The object lives on the stack and its scope ends its life, so the counts are fixed and
    // Release never deletes. A reader must not keep a pointer to it after the read.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT StreamState() override { return m_inner->StreamState(); }
    HRESULT TellPos(ULONG* pos) override { return m_inner->TellPos(pos); }
    HRESULT Reset() override { return m_inner->Reset(); }
    HRESULT ReadByte(unsigned char* data) override { return m_inner->ReadByte(data); }
    HRESULT ReadWord16(unsigned short* data) override { return m_inner->ReadWord16(data); }
    HRESULT ReadWord32(ULONG* data) override { return m_inner->ReadWord32(data); }
    HRESULT ReadFloat(float* data) override { return m_inner->ReadFloat(data); }
    HRESULT ReadDouble(double* data) override { return m_inner->ReadDouble(data); }
    HRESULT ReadBytes(void* buffer, ULONG count) override { return m_inner->ReadBytes(buffer, count); }
    HRESULT ReadDynId(unsigned short* id) override { return m_inner->ReadDynId(id); }
    HRESULT ReadQuonId(TQuonId* id) override { return m_inner->ReadQuonId(id); }
    // Only the four object reads are recorded. A failed read of a plain value just returns its
    // code, and reaches the report only if the whole read fails because of it.
    HRESULT ReadObject(IUnknown** object) override { return Record(m_inner->ReadObject(object)); }
    HRESULT ReadObjectAndQuery(const GUID* riid, void** object) override
    {
        return Record(m_inner->ReadObjectAndQuery(riid, object));
    }
    HRESULT ReadSharedObject(IUnknown** object) override { return Record(m_inner->ReadSharedObject(object)); }
    HRESULT ReadSharedObjectAndQuery(const GUID* riid, void** object) override
    {
        return Record(m_inner->ReadSharedObjectAndQuery(riid, object));
    }
    HRESULT ReadKelString(IAutoKelString** text) override { return m_inner->ReadKelString(text); }
    HRESULT GetVersion(ULONG* version) override { return m_inner->GetVersion(version); }
    HRESULT ReadInt16(short* data) override { return m_inner->ReadInt16(data); }
    HRESULT ReadInt32(LONG* data) override { return m_inner->ReadInt32(data); }
    HRESULT ReadInt64(int64_t* data) override { return m_inner->ReadInt64(data); }
    HRESULT ReadUInt64(uint64_t* data) override { return m_inner->ReadUInt64(data); }

    HRESULT TakeUnknownRecord(IPersistObject** record) override
    {
        if (!record)
            return E_POINTER;
        Kel::COMPtr<IPersistObject> taken = Kel::TakeUnknownRecord(m_inner);
        if (!taken) {
            *record = nullptr;
            return E_FAIL;
        }
        // The failure was recorded under the name "Default" before the record was available. If
        // the record names its extension, that name replaces it: {"Default", code} becomes {"X",
        // code}, and the message then lists X instead of the application. An empty name leaves
        // "Default" in place.
        const Kel::String extension = Kel::KeptRecordExtension(taken);
        if (!failures.empty() && !extension.IsEmpty())
            failures.back().name = extension;
        *record = taken.Detach();
        // Detach passes the reference on to the caller, who must release it.
        return S_OK;
    }

private:
    HRESULT Record(HRESULT hr)
    {
        // The code is returned unchanged, so the reader behaves just as it would with the bare
        // stream.
        if (FAILED(hr))
            failures.push_back({Kel::String(u"Default"), hr});
        return hr;
    }

    IBinInStream* m_inner;
};

// Expects a list in which every entry ends with ", ". For "A, B, " the length is 6, so two
// characters are erased from index 4 and "A, B" remains. An empty list adds nothing, not even the
// paragraph break, and the early return also keeps the index from going negative.
void AppendListPart(Kel::String& message, UINT id, Kel::String list)
{
    if (list.IsEmpty())
        return;
    list.Erase(list.Length() - 2, 2); // the last ", "
    message += kParagraph;
    message += Wrapped(Formatted(id, list));
}

} // namespace

Kel::String SettingsText(UINT id)
{
    // The static registers the texts on the first call and must come before LoadText, which looks
    // them up in the same module.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

// Sorts the failures into three lists by code and builds the message from the lists that have
// entries. One failure "X" with kPersistNoClass and one "Default" with another code give the
// opening text, the unreadable list with the application's name, the missing list with X, and the
// closing warning about loss on saving.
SettingsErrorReport ComposeSettingsErrorReport(const std::vector<SettingsReadFailure>& failures, bool readFailed,
                                               const Kel::String& applicationName)
{
    Kel::String unreadable, newer, missing;
    for (const SettingsReadFailure& failure : failures) {
        // The function accepts any list, so entries with a success code are passed over here,
        // although the recording stream adds none.
        if (SUCCEEDED(failure.code))
            continue;
        // "Default" marks a failure with no known extension, which is put down to the application
        // itself.
        Kel::String entry = failure.name == Kel::String(u"Default") ? applicationName : failure.name;
        entry += u", ";
        if (failure.code == kNewerComponent)
            newer += entry;
        else if (failure.code == Kel::kPersistNoClass)
            missing += entry;
        else
            unreadable += entry;
    }
    SettingsErrorReport report;
    report.text = SettingsText(kCannotReadAll);
    const bool anyList = !unreadable.IsEmpty() || !newer.IsEmpty() || !missing.IsEmpty();
    AppendListPart(report.text, kUnreadable, unreadable);
    AppendListPart(report.text, kNewerVersion, newer);
    AppendListPart(report.text, kMissingExtensions, missing);
    // The general read error appears only when no list explains the failure, for example when a
    // plain value could not be read. Only this case sets the exclamation flag.
    if (readFailed && !anyList) {
        report.text += kParagraph;
        report.text += SettingsText(kReadError);
        report.exclamation = true;
    }
    report.text += kParagraph;
    report.text += SettingsText(kWillBeLost);
    return report;
}

// Returns an empty pointer if there is no factory, the class is not found or the instance cannot
// be created, so users of the result must test it.
Kel::COMPtr<ISettingsRegistrar> NewSettingsRegistrar()
{
    Kel::COMPtr<ISettingsRegistrar> registrar;
    static IGenericClassObject* registrarClass = nullptr; // kept for the process once found
    // A failed lookup leaves the pointer null, so the next call tries again; a successful one is
    // not repeated.
    if (!registrarClass)
        if (IObjectFactory* factory = GetObjectFactory())
            factory->GetClassObject(Quon::kSettingsRegistrarClassId, IGenericClassObject::iid,
                                    reinterpret_cast<void**>(&registrarClass));
    if (registrarClass)
        registrarClass->CreateInstance(nullptr, ISettingsRegistrar::iid, registrar.ClearForOutputVoid());
    return registrar;
}

// ---- KymarSettingsRep -------------------------------------------------------------------------

KymarSettingsRep::KymarSettingsRep(ISettingsRegistrar* programDefaults, IUnknown* unit)
    : m_macros(Services().NewMacroStore()), m_unitSettings(Services().NewUnitSettings(unit)),
      m_registrar(NewSettingsRegistrar())
{
    // Program defaults are attached as a fallback and not copied in, so they stay separate from
    // this document's own settings.
    if (m_registrar && programDefaults)
        m_registrar->AddFallback(programDefaults);
}

// Macros, unit settings and the registrar are duplicated through their own copy calls, so the two
// representations do not share these objects. A part missing in the source is missing in the copy
// too.
KymarSettingsRep::KymarSettingsRep(const KymarSettingsRep& other)
    : m_display(other.m_display), m_macros(other.m_macros ? other.m_macros->Copy() : nullptr),
      m_menuOverrides(other.m_menuOverrides),
      m_unitSettings(other.m_unitSettings ? other.m_unitSettings->CreateCopy() : nullptr),
      m_modified(other.m_modified)
{
    // Without a registrar in the source the copy has none either, and Save on it then returns
    // false.
    if (other.m_registrar)
        other.m_registrar->Clone(m_registrar.ClearForOutput());
    if (m_unitSettings)
        m_unitSettings->DropNonCopiedData();
}

KymarSettingsRep::~KymarSettingsRep()
{
    // The registrar and the unit settings go first, then the rest in reverse order.
    m_registrar.Reset();
    m_unitSettings.reset();
}

// The unit settings' own flag decides when they exist, since they can change without going through
// this class; m_modified is only the substitute. SetModified writes both so that they agree after
// a call.
bool KymarSettingsRep::IsModified() const { return m_unitSettings ? m_unitSettings->IsModified() : m_modified; }

void KymarSettingsRep::SetModified(bool modified)
{
    m_modified = modified;
    if (m_unitSettings)
        m_unitSettings->SetModified(modified);
}

// Empties the parts in place and keeps the objects themselves. It does not set m_modified; callers
// who need a certain state must call SetModified.
void KymarSettingsRep::Reset()
{
    if (m_unitSettings)
        m_unitSettings->ResetSettings();
    m_menuOverrides.Clear();
    if (m_macros)
        m_macros->Clear();
    if (m_registrar)
        m_registrar->Clear();
    m_display.Reset();
}

// Writes the four parts in turn and stops at the first failure, so a false result can leave a
// storage with only some parts renewed. The inner storages are committed here, but the one passed
// in is not; that is left to the caller.
bool KymarSettingsRep::Save(IStorage* storage)
{
    if (!storage)
        return false;
    {
        Kel::COMPtr<IStorage> unit;
        if (FAILED(storage->CreateStorage(kUnitSettings, kCreateMode, 0, 0, unit.ClearForOutput())))
            return false;
        // Without unit settings the element is still created, empty, because LoadUnitSettings
        // fails when it cannot open it. The macro storage below follows the same rule.
        if (m_unitSettings && m_unitSettings->SaveSettingsToStorage(unit) != S_OK)
            return false;
        // The block ends right after the commit, so this element is closed before the next one is
        // created.
        unit->Commit(STGC_DEFAULT);
    }
    {
        Kel::COMPtr<IStorage> macros;
        if (FAILED(storage->CreateStorage(kMacroStorage, kCreateMode, 0, 0, macros.ClearForOutput())))
            return false;
        if (m_macros && !m_macros->Save(macros))
            return false;
        macros->Commit(STGC_DEFAULT);
    }
    // Stream errors that arrive as exceptions are turned into a false result, like the failures
    // above.
    try {
        Kel::StorageBinOutStream out(storage, kMenuSettings, Kel::OpenMode::out | Kel::OpenMode::trunc);
        out.WriteWord16(kMenuFormat);
        m_menuOverrides.Write(&out);
        out.Flush();
        // Single writes are not checked; the stream's state after the flush tells whether any of
        // this part failed.
        if (FAILED(out.StreamState()))
            return false;
    } catch (const XKel&) {
        return false;
    }
    Kel::StorageBinOutStream out(storage, kRegistrar, Kel::OpenMode::out | Kel::OpenMode::trunc);
    out.WriteWord16(kRegistrarFormat);
    Kel::COMPtr<IPersistObject> persist;
    // Unlike missing macros or unit settings, a missing registrar fails the save, as does one that
    // cannot be persisted.
    if (!m_registrar || FAILED(m_registrar->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid())) ||
        FAILED(persist->Write(&out)))
        return false;
    out.Flush();
    return SUCCEEDED(out.StreamState());
}

// The older stream form is preferred when present. An unexpected format there throws XKel, whereas
// a missing storage only returns false. Without a unit settings object the data is passed over and
// the load counts as successful.
bool KymarSettingsRep::LoadUnitSettings(IStorage* storage)
{
    if (StreamExists(storage, kOldUnitSettings)) {
        Kel::StorageBinInStream in(storage, kOldUnitSettings);
        unsigned short format = 0;
        in.ReadWord16(&format);
        if (format != kOldUnitFormat)
            throw XKel(kBadFormat);
        return !m_unitSettings || m_unitSettings->LoadSettingsFromStream(&in);
    }
    Kel::COMPtr<IStorage> unit;
    if (FAILED(storage->OpenStorage(kUnitSettings, nullptr, kOpenMode, nullptr, 0, unit.ClearForOutput())))
        return false;
    return !m_unitSettings || m_unitSettings->LoadSettingsFromStorage(unit) == S_OK;
}

void KymarSettingsRep::WarnOfComputedInput()
{
    // Warns at most once per representation, and only if the settings just loaded contain computed
    // input; it must therefore run after LoadUnitSettings.
    if (m_warned || !m_unitSettings || !m_unitSettings->HasComputedInputSettings())
        return;
    if (ShowComputedInput(Services().UserSettings()))
        return;
    // Set before the box opens, so a further load while it is showing cannot bring up a second
    // one.
    m_warned = 1;
    Kel::MessageBoxCall call;
    call.text = Wrapped(SettingsText(kComputedInputText));
    call.caption = SettingsText(kComputedInputCaption);
    call.style = Kel::MB_TASKMODAL;
    Kel::AppMessageBox(call);
}

// An older stream wins over the macro storage. Failures caught here are logged and returned as
// false, so Load can go on to the menu settings and registrar.
bool KymarSettingsRep::ReadMacros(IStorage* storage)
{
    if (StreamExists(storage, kOldMacros)) {
        try {
            Kel::StorageBinInStream in(storage, kOldMacros);
            unsigned short format = 0;
            in.ReadWord16(&format);
            if (format > kOldMacroFormat)
                throw XKel(kNewerFormat);
            // A format below the expected one is passed over as success, and the macros in memory
            // stay as they were.
            if (format < kOldMacroFormat)
                return true;
            if (m_macros && !m_macros->ReadMacros(&in))
                return false;
            return SUCCEEDED(in.StreamState());
        } catch (const std::exception& error) {
            Kel::String line(u"KymarSettingsRep::ReadMacros exception ");
            line += Kel::String(error.what());
            BootLogWrite(line.c_str());
            return false;
        }
    }
    Kel::COMPtr<IStorage> macros;
    if (FAILED(storage->OpenStorage(kMacroStorage, nullptr, kOpenMode, nullptr, 0, macros.ClearForOutput())))
        return false;
    return !m_macros || m_macros->LoadFromStorage(macros);
}

// This part is mandatory: a missing stream or an unknown format throws XKel and so ends Load
// before the registrar is read.
bool KymarSettingsRep::ReadMenuSettings(IStorage* storage)
{
    if (!StreamExists(storage, kMenuSettings))
        throw XKel(kBadFormat);
    Kel::StorageBinInStream in(storage, kMenuSettings);
    unsigned short format = 0;
    in.ReadWord16(&format);
    // Format 1 is accepted without reading any overrides, so those already in memory are kept.
    if (format == 1)
        return SUCCEEDED(in.StreamState());
    if (format != kMenuFormat)
        throw XKel(kBadFormat);
    // Cleared first so that overrides from before the load do not remain beside the ones read.
    m_menuOverrides.Clear();
    m_menuOverrides.Read(&in);
    return SUCCEEDED(in.StreamState());
}

// Returns nothing because its failures do not decide the result of Load. A missing registrar, a
// missing stream or an older format is passed over silently; only a newer format throws.
void KymarSettingsRep::ReadRegistrar(IStorage* storage)
{
    if (!m_registrar || !StreamExists(storage, kRegistrar))
        return;
    Kel::StorageBinInStream in(storage, kRegistrar);
    unsigned short format = 0;
    in.ReadWord16(&format);
    if (format > kRegistrarFormat)
        throw XKel(kNewerFormat);
    if (format < kRegistrarFormat)
        return;
    Kel::COMPtr<IPersistObject> persist;
    if (FAILED(m_registrar->QueryInterface(IPersistObject::iid, persist.ClearForOutputVoid())))
        return;
    FailureRecordingStream recording(&in);
    const HRESULT hr = persist->Read(&recording);
    // Both tests are needed: the registrar can skip an unreadable object and still succeed as a
    // whole, in which case only the recorded failures show that something was lost.
    if (SUCCEEDED(hr) && recording.failures.empty())
        return;
    const Kel::String application = Services().ApplicationName();
    const SettingsErrorReport report = ComposeSettingsErrorReport(recording.failures, FAILED(hr), application);
    Kel::MessageBoxCall call;
    call.text = report.text;
    call.caption = application;
    call.style = Kel::MB_TASKMODAL | (report.exclamation ? 0x30u : 0u);
    call.boxId = kSettingsReportBoxId;
    Kel::AppMessageBox(call);
}

// Returns false for a null storage or failed unit settings before anything else is read. XKel from
// a format check passes through to the caller, and parts loaded up to then stay loaded.
bool KymarSettingsRep::Load(IStorage* storage)
{
    if (!storage)
        return false;
    const bool unitLoaded = LoadUnitSettings(storage);
    if (!unitLoaded)
        return false;
    WarnOfComputedInput();
    // Both results are stored before they are combined. Joining the calls with && would skip the
    // menu settings after a macro failure.
    const bool macrosLoaded = ReadMacros(storage);
    const bool menuLoaded = ReadMenuSettings(storage);
    ReadRegistrar(storage);
    return macrosLoaded && menuLoaded;
}

} // namespace Kymar
