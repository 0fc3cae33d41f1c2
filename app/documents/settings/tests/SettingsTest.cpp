/*
 * Tests how settings are saved, loaded, defaulted and reported, by running the real
 * representation, registrar and document class against fakes for hardware units, macros, user
 * settings and message boxes. Most tests write a settings storage in memory, overwrite one stream
 * with another format number, load it again and look at the result, the fake counters and the
 * boxes recorded. The document class is one object shared by the tests, so the services it is
 * given are static too, and SetUp clears their counters while TearDown puts the earlier services
 * and box handler back. Tests that make a document's settings the defaults reset them at the end
 * for the same reason.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/documents/compound/KelStg.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/tests/SettingsTestFramework.h"
#include "base/errors/Errors.h"
#include "base/persist/StorageStreams.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/com/Bstr.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace Kymar;

// Each char becomes one UTF-16 unit with no decoding, so the text has to be ASCII for the result
// to mean the same. The temporary folder's path goes through here as well.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Kept outside the fake unit objects, because the settings code owns, copies and destroys those
// while a test still needs the counts. The first two fields are written by the fakes;
// computedInput goes the other way and is set by a test to steer what they answer.
struct UnitLog {
    int setUps = 0;
    int attaches = 0;
    bool computedInput = false;
};

class FakeUnitSettings final : public UnitSettingsObject {
public:
    explicit FakeUnitSettings(UnitLog& log) : m_log(log) {}
    // The copy reports to the same log but starts unmodified, since m_modified is not handed over.
    std::unique_ptr<UnitSettingsObject> CreateCopy() const override { return std::make_unique<FakeUnitSettings>(m_log); }
    void DropNonCopiedData() override {}
    HRESULT SaveSettingsToStorage(IStorage*) override { return S_OK; }
    HRESULT LoadSettingsFromStorage(IStorage*) override { return S_OK; }
    // Succeeds without consuming a byte, so in the older stream test the outcome hangs on the
    // format word that precedes the data, not on the data.
    bool LoadSettingsFromStream(IBinInStream*) override { return true; }
    bool IsModified() const override { return m_modified; }
    void SetModified(bool modified) override { m_modified = modified; }
    void ResetSettings() override {}
    void SetUpForUnit() override { ++m_log.setUps; }
    void AttachHardware(IUnknown*) override { ++m_log.attaches; }
    // Asks the log at the moment of the call, so a test can switch the answer for objects that
    // already exist.
    bool HasComputedInputSettings() const override { return m_log.computedInput; }

private:
    UnitLog& m_log;
    bool m_modified = false;
};

// Holds a number in place of macros. The number belongs to one object, whereas the count of stream
// reads is a reference to the services' counter and adds up over all stores and their copies.
class FakeMacros final : public MacroStore {
public:
    explicit FakeMacros(int& streamReads) : m_streamReads(streamReads) {}
    // The implicit copy constructor takes the count along and binds to the same read counter.
    std::unique_ptr<MacroStore> Copy() const override { return std::make_unique<FakeMacros>(*this); }
    bool LoadFromStorage(IStorage*) override { return true; }
    bool Save(IStorage*) override { return true; }
    // One call counts as one macro read and takes nothing from the stream. The comma expression
    // bumps both counters and then yields true.
    bool ReadMacros(IBinInStream*) override { return ++m_streamReads, ++m_count, true; }
    void Clear() override { m_count = 0; }
    size_t Count() const override { return m_count; }
    // Adds the other store's count with no check for duplicates: a store of 2 importing one of 3
    // ends at 5 and returns 3.
    int32_t ImportFrom(const MacroStore& other, ::HWND__*, bool) override
    {
        const size_t added = other.Count();
        m_count += added;
        return static_cast<int32_t>(added);
    }

private:
    int& m_streamReads;
    size_t m_count = 0;
};

// The user's settings with one boolean value, absent until set.
class FakeUserSettings final : public IXMLSettings {
public:
    // Separates a setting that is absent from one that is false; the computed input warning
    // depends on that difference.
    bool present = false;
    VARIANT_BOOL value = VARIANT_TRUE;
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    // The reference counts are constants because the object is a member of TestServices and lives
    // as long as that does. A Release by the settings code therefore cannot destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetString(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetString(IAutoKelString*, IAutoKelString**) override { return E_FAIL; }
    HRESULT SetInt32(IAutoKelString*, LONG) override { return E_NOTIMPL; }
    HRESULT GetInt32(IAutoKelString*, LONG*) override { return E_FAIL; }
    HRESULT SetDouble(IAutoKelString*, double) override { return E_NOTIMPL; }
    HRESULT GetDouble(IAutoKelString*, double*) override { return E_FAIL; }
    HRESULT SetRect(IAutoKelString*, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRect(IAutoKelString*, LONG*, LONG*, LONG*, LONG*) override { return E_FAIL; }
    HRESULT EnumContext(IAutoKelString*, IContextEnum**) override { return E_FAIL; }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetInt64(IAutoKelString*, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetInt64(IAutoKelString*, LONGLONG*) override { return E_FAIL; }
    HRESULT SetBoolean(IAutoKelString*, VARIANT_BOOL) override { return E_NOTIMPL; }
    // Answers for one path and fails for others, leaving the output untouched on failure. The
    // caller must go by the result and not by the value.
    HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* out) override
    {
        if (!present || Kel::String(path) != Kel::String(u"kel\\kymar\\show_comp_input"))
            return E_FAIL;
        *out = value;
        return S_OK;
    }
};

// Supplies the settings code with fakes that keep references into this object, to the unit log and
// the macro read counter. It has to outlive the settings objects made through it.
class TestServices final : public SettingsServices {
public:
    UnitLog units;
    FakeUserSettings userSettings;
    // Hands out a plain pointer to a member; no reference is added and none is needed.
    IXMLSettings* UserSettings() override { return &userSettings; }
    int macroStreamReads = 0;
    Kel::String programFolder;
    Kel::String userFolder;
    std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown*) override
    {
        return std::make_unique<FakeUnitSettings>(units);
    }
    std::unique_ptr<MacroStore> NewMacroStore() override { return std::make_unique<FakeMacros>(macroStreamReads); }
    Kel::String ProgramFolder() override { return programFolder; }
    Kel::String UserConfigurationFolder() override { return userFolder; }
};

// Every message box shown, answered with a set button.
struct BoxLog {
    std::vector<Kel::MessageBoxCall> calls;
    int answer = 7; // No
};

// Gives each test its own temporary folder and box log, but the same static services. The handler
// and services are swapped in before the test body and swapped out after it.
class SettingsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, ahead of any SetUp, so the framework is in
    // place when the document class is first asked for.
    static void SetUpTestSuite() { settings_test::UseSettingsFramework(); }

    void SetUp() override
    {
        // The services are static, so counts left by the test before would otherwise show up in
        // this one's expectations.
        m_services.units = {};
        m_services.macroStreamReads = 0;
        // The value beside it is not reset. That has no effect while the setting is absent, and
        // the test that makes it present also sets the value.
        m_services.userSettings.present = false;
        // Both folder strings end in a slash, ready for a file name to be appended.
        m_services.programFolder = Kel::String(std::u16string_view(Wide((m_folder / "program").string() + "/")));
        m_services.userFolder = Kel::String(std::u16string_view(Wide((m_folder / "user").string() + "/")));
        // The program's subfolder is created here but the user folder is not: a test that writes
        // there itself must create it first, and the saving tests start without it.
        fs::create_directories(m_folder / "program" / "Essential Files");
        m_previous = SetSettingsServices(&m_services);
        // The handler captures this fixture, so it must not stay installed after the test;
        // TearDown replaces it before the fixture is destroyed.
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            m_boxes.calls.push_back(call);
            return m_boxes.answer;
        });
    }
    void TearDown() override
    {
        Kel::SetAppMessageBox(m_previousBox);
        SetSettingsServices(m_previous);
    }

    // A settings storage in memory, written by a representation of the class's defaults.
    Kel::COMPtr<IStorage> SavedSettings(KymarSettingsRep& rep)
    {
        Kel::COMPtr<IStorage> storage = MemoryStorage();
        // EXPECT is used because the ASSERT macros need a function returning void, and this one
        // returns the storage even after a failed save.
        EXPECT_TRUE(rep.Save(storage));
        return storage;
    }
    // Builds a compound file over a growing block of global memory, so storage tests touch no disk
    // and start from an empty root.
    static Kel::COMPtr<IStorage> MemoryStorage()
    {
        ILockBytes* bytes = nullptr;
        // TRUE makes the byte array free its memory block on the last release.
        EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
        Kel::COMPtr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               storage.ClearForOutput()),
                  S_OK);
        // The docfile holds its own reference to the bytes. Dropping this one leaves the storage
        // as sole owner, so the memory goes when the storage does.
        bytes->Release();
        return storage;
    }
    // Reads a whole stream for comparison. A stream that can't be opened gives a marker text
    // instead of an empty string, which keeps it apart from a stream that exists but is empty.
    static std::string StreamBytes(IStorage* storage, const char16_t* name)
    {
        Kel::COMPtr<IStream> stream;
        if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput())))
            return "<none>";
        std::string bytes;
        char buffer[256];
        ULONG read = 0;
        // Reading at the end of a stream succeeds with zero bytes, so both conditions are needed
        // to stop. A stream of 600 bytes arrives as 256, 256 and 88, and the fourth read ends the
        // loop.
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read)
            bytes.append(buffer, read);
        return bytes;
    }
    // Truncates the stream, or creates it, and writes a 16-bit format with no data after it. Used
    // on a storage that was saved properly, it changes the one stream under test and leaves its
    // neighbours valid.
    static void WriteFormat(IStorage* storage, const char16_t* name, uint16_t format)
    {
        Kel::StorageBinOutStream out(storage, name, Kel::OpenMode::out | Kel::OpenMode::trunc);
        out.WriteWord16(format);
        out.Flush();
    }
    // Every representation gets the shared program defaults as its base, so what a test sets lives
    // in its own representation and a second one starts without it.
    KymarSettingsRep NewRep() { return KymarSettingsRep(GetKymarDocumentClass()->GetProgramDefaults(), nullptr); }

    // A settings file at the path: an own compound file whose "Settings" a representation wrote.
    void MakeSettingsFile(const fs::path& path)
    {
        Kel::COMPtr<IStorage> file;
        // A failed ASSERT leaves this helper and not the calling test, which then goes on with a
        // file that is missing or incomplete.
        ASSERT_EQ(KelStgCreateDocfile(Wide(path.string()).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                      0, file.ClearForOutput()),
                  S_OK);
        Kel::COMPtr<IStorage> settings;
        ASSERT_EQ(file->CreateStorage(u"Settings", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                      settings.ClearForOutput()),
                  S_OK);
        KymarSettingsRep rep = NewRep();
        ASSERT_TRUE(rep.Save(settings));
        // The inner storage is committed and released before the file is, so that the outer commit
        // covers finished contents and no exclusive child is still open.
        settings->Commit(STGC_DEFAULT);
        settings.Reset();
        file->Commit(STGC_DEFAULT);
    }

    TempFolder m_folder;
    // One for the whole program: the class's default settings outlive a test.
    static inline TestServices m_services;
    SettingsServices* m_previous = nullptr;
    BoxLog m_boxes;
    Kel::AppMessageBoxFunction m_previousBox;
};

// Equality after reading shows that no field is lost, and the second write shows that the reader
// kept everything the writer emits.
TEST_F(SettingsTest, ChannelDisplayInfoRoundTripsByteExact)
{
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    ChannelDisplayInfo info(3);
    info.SetColour(0x00123456);
    // The values exercise sign and width: -7 is stored as F9 FF FF FF, and 65536 as 00 00 01 00,
    // which a 16-bit field would turn into zero.
    info.SetOptions(-7, 65536);
    {
        // The block closes the output stream before the same stream is opened for reading.
        Kel::StorageBinOutStream out(storage, u"First", Kel::OpenMode::out | Kel::OpenMode::trunc);
        ASSERT_EQ(info.Write(&out), S_OK);
        out.Flush();
    }
    ChannelDisplayInfo read;
    {
        Kel::StorageBinInStream in(storage, u"First");
        ASSERT_EQ(read.Read(&in), S_OK);
    }
    EXPECT_EQ(read, info);
    {
        Kel::StorageBinOutStream out(storage, u"Second", Kel::OpenMode::out | Kel::OpenMode::trunc);
        ASSERT_EQ(read.Write(&out), S_OK);
        out.Flush();
    }
    const std::string first = StreamBytes(storage, u"First");
    EXPECT_EQ(first, StreamBytes(storage, u"Second"));
    // The record itself: colour, then the two options, little-endian.
    const std::string record("\x56\x34\x12\x00\xF9\xFF\xFF\xFF\x00\x00\x01\x00", 12);
    // Searching leaves room for bytes ahead of the record. The explicit length of 12 matters
    // because the record contains zeros, and without it the string would end after 56 34 12.
    EXPECT_NE(first.find(record), std::string::npos);
}

TEST_F(SettingsTest, MenuOverridesRoundTripByteExact)
{
    KymarSettingsRep rep = NewRep();
    // Two different ids, one with a key and texts and one merely locked, make two entries of
    // different shape; the size of 2 after loading shows that both kinds are stored.
    rep.MenuOverrides().SetKey(0x800C0001, KeyCombination('S', 8), Kel::String(u"one"), Kel::String(u"two"));
    rep.MenuOverrides().SetLocked(0x800C0002, true, Kel::String(), Kel::String());
    Kel::COMPtr<IStorage> first = SavedSettings(rep);
    KymarSettingsRep loaded = NewRep();
    ASSERT_TRUE(loaded.Load(first));
    EXPECT_EQ(loaded.MenuOverrides().Size(), 2u);
    // Saving the loaded copy again and comparing raw bytes also catches differences that the entry
    // count can't show, such as a changed order or text.
    Kel::COMPtr<IStorage> second = SavedSettings(loaded);
    EXPECT_EQ(StreamBytes(first, u"MenuSettings"), StreamBytes(second, u"MenuSettings"));
}

TEST_F(SettingsTest, MenuSettingsFormatsOneAndThree)
{
    KymarSettingsRep rep = NewRep();
    Kel::COMPtr<IStorage> storage = SavedSettings(rep);

    // This representation already holds one override before it loads, which makes it visible
    // whether a load clears the list.
    KymarSettingsRep kept = NewRep();
    kept.MenuOverrides().SetLocked(0x800C0002, true, Kel::String(), Kel::String());
    // Format 1 is accepted but brings no overrides, and the existing one survives: the size stays
    // 1 and does not drop to 0.
    WriteFormat(storage, u"MenuSettings", 1);
    EXPECT_TRUE(kept.Load(storage));
    EXPECT_EQ(kept.MenuOverrides().Size(), 1u);

    WriteFormat(storage, u"MenuSettings", 3);
    // Caught by hand instead of with EXPECT_THROW because the error code has to be checked too.
    // The failure line inside the block is reached only if Load returns normally.
    try {
        kept.Load(storage);
        ADD_FAILURE() << "format 3 was read";
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), ToHResult(0x80048204));
    }
}

// Three formats, three outcomes: 5 loads with no macros read, 7 makes Load return false, and 6 is
// read from the stream. The same storage serves all three, as each WriteFormat replaces the
// stream.
TEST_F(SettingsTest, OlderMacroStreamFormats)
{
    KymarSettingsRep rep = NewRep();
    Kel::COMPtr<IStorage> storage = SavedSettings(rep);
    WriteFormat(storage, u"Macros", 5);
    KymarSettingsRep loaded = NewRep();
    EXPECT_TRUE(loaded.Load(storage));
    EXPECT_EQ(loaded.Macros()->Count(), 0u);
    EXPECT_EQ(m_services.macroStreamReads, 0);

    WriteFormat(storage, u"Macros", 7);
    EXPECT_FALSE(loaded.Load(storage));

    WriteFormat(storage, u"Macros", 6);
    EXPECT_TRUE(loaded.Load(storage));
    // The counter runs over all three loads, so 1 also proves that format 7 was refused before the
    // store was asked to read.
    EXPECT_EQ(m_services.macroStreamReads, 1);
}

TEST_F(SettingsTest, NewRepresentationFallsBackToTheProgramDefaults)
{
    // Repeated calls must give the same object; the other tests rely on that when they fetch the
    // class anew and expect its defaults to be there.
    EXPECT_EQ(GetKymarDocumentClass(), GetKymarDocumentClass());
    KymarSettingsRep rep = NewRep();
    ASSERT_TRUE(rep.Registrar());
    struct Case {
        TQuonId id;
        ULONG value;
    };
    // Nothing is set in the new representation, so a value found under these ids has to come from
    // the program defaults beneath it.
    for (const Case& c : {Case{0x80130000, 1}, Case{0x800C0011, 2}, Case{0x800C0049, 0}, Case{0x800C0005, 1}}) {
        ISettingsRegistrarKey* key = CreatePersistIdKey(c.id, 0);
        // 99 is none of the expected values, so a call that returns S_OK without writing the
        // output still fails the next check.
        ULONG value = 99;
        EXPECT_EQ(rep.Registrar()->GetUint32(key, &value), S_OK) << std::hex << c.id;
        EXPECT_EQ(value, c.value) << std::hex << c.id;
        // The key arrives as a raw pointer with a reference that the caller owns, hence the
        // release on each pass.
        key->Release();
    }
    ISettingsRegistrarKey* key = CreatePersistIdKey(0x800C000C, 0);
    LONG signedValue = 0;
    EXPECT_EQ(rep.Registrar()->GetInt32(key, &signedValue), S_OK);
    EXPECT_EQ(signedValue, 1);
    key->Release();
}

TEST_F(SettingsTest, ProgramDefaultsHoldTheTwoCompressionMessages)
{
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    ASSERT_TRUE(factory);
    ISettingsRegistrar* defaults = GetKymarDocumentClass()->GetProgramDefaults();
    ASSERT_TRUE(defaults);
    for (TQuonId id : {TQuonId(0x800C0030), TQuonId(0x800C0031)}) {
        // A message of the same address gives the key the stored one is filed under.
        const unsigned char record[sizeof(ULONG) + sizeof(double) + sizeof(LONG)] = {0x13};
        Kel::COMPtr<IMessage> probe;
        // The message is made just to learn its key. Its id and address must match the stored
        // one's, while the record needs little more than the right size and descriptor.
        ASSERT_EQ(factory->CreateMessage(id, 0x20, 0, 1, nullptr, record, probe.ClearForOutput()), S_OK);
        Kel::COMPtr<ISettingsMessage> probeSettings;
        ASSERT_EQ(probe->QueryInterface(ISettingsMessage::iid, probeSettings.ClearForOutputVoid()), S_OK);
        Kel::COMPtr<IUnknown> keyObject;
        // The key comes back as a plain IUnknown, so its registrar interface has to be queried
        // before it can be used for the lookup.
        ASSERT_EQ(probeSettings->GetSettingsKey(keyObject.ClearForOutput()), S_OK);
        Kel::COMPtr<ISettingsRegistrarKey> key;
        ASSERT_EQ(keyObject->QueryInterface(ISettingsRegistrarKey::iid, key.ClearForOutputVoid()), S_OK);

        Kel::COMPtr<ISettingsMessage> stored;
        ASSERT_EQ(defaults->GetMessage(key, stored.ClearForOutput()), S_OK) << std::hex << id;
        TQuonId storedId = 0;
        stored->GetId(&storedId);
        EXPECT_EQ(storedId, id);
        void* data = nullptr;
        ASSERT_EQ(stored->GetMsgData(&data), S_OK);
        ULONG descriptor = 0;
        double compression = 0;
        // Starts at -1 because 0 is the expected result; a copy that did not happen would show.
        LONG second = -1;
        // The record is packed: descriptor at offset 0, the double at 4, the last value at 12, 16
        // bytes together. A struct with these members would usually pad the double to offset 8,
        // and the double is unaligned here, so the fields are copied out one at a time.
        std::memcpy(&descriptor, data, sizeof descriptor);
        std::memcpy(&compression, static_cast<const char*>(data) + sizeof descriptor, sizeof compression);
        std::memcpy(&second, static_cast<const char*>(data) + sizeof descriptor + sizeof compression, sizeof second);
        EXPECT_EQ(descriptor, 0x13u) << std::hex << id;
        EXPECT_EQ(compression, 10.0) << std::hex << id;
        EXPECT_EQ(second, 0) << std::hex << id;
    }
}

// A module's settings object whose class is registered under an extension's name.
class Gadget final : public IPersistObject {
public:
    static constexpr GUID kFamily = MakeGuid("5D1E3C77-8B21-4A9F-9C3E-7A2B4C5D6E01");
    // The class is number 1 of the family. The test files the object under number 2, so the key
    // and the object's class stay distinct ids.
    static TQuonId Type() { return QuonIdOf(kFamily, 1); }
    // Returns the object without AddRef, which fits the constant counts below: the gadget is owned
    // by its class object and not by its references.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IPersistObject::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The result is taken from the stream's state after the read, so a short or failed stream is
    // reported through the return value.
    HRESULT Read(IBinInStream* in) override { return in->ReadWord32(&m_value), in->StreamState(); }
    HRESULT Write(IBinOutStream* out) override { return out->WriteWord32(m_value), out->StreamState(); }
    HRESULT GetObjId(TQuonId* id) override { return *id = Type(), S_OK; }

private:
    ULONG m_value = 5;
};

// The factory side of the gadget. It owns the single instance, which is both what the test stores
// and what a load would hand back.
class GadgetClass final : public IPersistClassObject {
public:
    Gadget gadget;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonClassObject::iid || riid == IGenericClassObject::iid ||
                          riid == IPersistClassObject::iid
                      ? this
                      : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassId(TQuonId* id) override { return *id = Gadget::Type(), S_OK; }
    HRESULT GetCategory(const GUID** category) override { return *category = nullptr, S_OK; }
    HRESULT GetClassName(BSTR* name) override { return *name = SysAllocString(u"Gadget"), S_OK; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return *object = nullptr, E_NOTIMPL; }
    // Reads into the one member and returns it, whichever id is asked for. No new object is made,
    // so there is nothing for the caller to free.
    HRESULT CreateFromStream(TQuonId, IBinInStream* stream, IPersistObject** object) override
    {
        *object = &gadget;
        return gadget.Read(stream);
    }
};

TEST_F(SettingsTest, RegistrarEntryOfAMissingExtensionIsReported)
{
    // Declared first so that it is destroyed last: the registrars of the representations below may
    // still point at its gadget.
    GadgetClass gadgetClass;
    IObjectFactory* factory = GetObjectFactory();
    Kel::String extension(u"Gizmo Extension");
    // The class is registered between the begin and end calls, which ties it to the extension's
    // name; that name is what the report must show later.
    factory->BeginExtension(extension.Interface());
    factory->RegisterClassObject(&gadgetClass);
    factory->EndExtension();

    KymarSettingsRep rep = NewRep();
    ISettingsRegistrarKey* key = CreatePersistIdKey(QuonIdOf(Gadget::kFamily, 2), 0);
    rep.Registrar()->SetData(key, &gadgetClass.gadget);
    key->Release();
    Kel::COMPtr<IStorage> storage = SavedSettings(rep);
    // The order matters: the class must be known while the entry is saved and gone when it is
    // loaded. Load still returns true, since a lost entry is reported and does not fail the rest.
    factory->UnregisterClassObject(&gadgetClass);

    KymarSettingsRep loaded = NewRep();
    EXPECT_TRUE(loaded.Load(storage));
    ASSERT_EQ(m_boxes.calls.size(), 1u);
    const Kel::MessageBoxCall& box = m_boxes.calls[0];
    const std::u16string text = box.text.ToU16String();
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. The one on the closing sentence compares the tail of the same length.
    EXPECT_EQ(text.rfind(SettingsText(SettingsTexts::kCannotReadAll).ToU16String(), 0), 0u) << box.text.NarrowText();
    EXPECT_NE(text.find(u"Gizmo Extension"), std::u16string::npos) << box.text.NarrowText();
    EXPECT_NE(text.find(u"extensions are missing"), std::u16string::npos);
    const std::u16string lost = SettingsText(SettingsTexts::kWillBeLost).ToU16String();
    EXPECT_EQ(text.substr(text.size() - lost.size()), lost);
    EXPECT_EQ(box.style, Kel::MB_TASKMODAL) << "no icon";
    EXPECT_EQ(box.boxId, kSettingsReportBoxId);
}

// Needs no fixture, as the report is composed from its arguments alone and no box is shown.
TEST(SettingsErrorReport, ListsInTheirOrderAndTheReadErrorAlone)
{
    const Kel::String app(u"Kymar");
    // The two error codes put the entries in different lists. The expected text shows Kymar, the
    // application name passed in, although the entry is called Default.
    SettingsErrorReport report =
        ComposeSettingsErrorReport({{Kel::String(u"Default"), E_FAIL}, {Kel::String(u"Pods"), ToHResult(0x80048206)}},
                                   false, app);
    const std::u16string text = report.text.ToU16String();
    EXPECT_NE(text.find(u"could not read their settings data: Kymar."), std::u16string::npos) << report.text.NarrowText();
    EXPECT_LT(text.find(u"Kymar."), text.find(u"Pods"));
    EXPECT_FALSE(report.exclamation);

    // With no entries and the read flag set, the text holds the read error and the report asks for
    // the exclamation icon, unlike the lists above.
    SettingsErrorReport failed = ComposeSettingsErrorReport({}, true, app);
    EXPECT_NE(failed.text.ToU16String().find(SettingsText(SettingsTexts::kReadError).ToU16String()),
              std::u16string::npos);
    EXPECT_TRUE(failed.exclamation);
}

TEST_F(SettingsTest, ComputedInputWarningOnlyWhenTheUserTurnedItOff)
{
    // One of two conditions for the warning. The other is that the user's setting exists and is
    // false, so the steps below go through absent, true and false in turn.
    m_services.units.computedInput = true;
    KymarSettingsRep rep = NewRep();
    Kel::COMPtr<IStorage> storage = SavedSettings(rep);
    KymarSettingsRep loaded = NewRep();
    EXPECT_TRUE(loaded.Load(storage)); // the setting is absent: no warning
    m_services.userSettings.present = true;
    m_services.userSettings.value = VARIANT_TRUE;
    EXPECT_TRUE(loaded.Load(storage));
    EXPECT_TRUE(m_boxes.calls.empty());
    EXPECT_FALSE(loaded.Warned());

    m_services.userSettings.value = VARIANT_FALSE;
    // Loaded twice on purpose: the representation remembers that it has warned, and the second
    // load must add no box.
    EXPECT_TRUE(loaded.Load(storage));
    EXPECT_TRUE(loaded.Load(storage));
    ASSERT_EQ(m_boxes.calls.size(), 1u) << "once per representation";
    EXPECT_EQ(m_boxes.calls[0].caption.ToU16String(), u"Computed Input modes Deprecated");
    EXPECT_EQ(m_boxes.calls[0].style, Kel::MB_TASKMODAL);
    const std::u16string text = m_boxes.calls[0].text.ToU16String();
    // Walks the text line by line. For two lines of two letters, 5 units in all, the ends are 2
    // and then 5; the last line has no newline, so its end is set to the text's size, and start
    // becomes 6 and stops the loop.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        EXPECT_LE(end - start, 70u) << "wrapped at 70 columns";
    }
    EXPECT_NE(text.find(u"Important: if you save this document"), std::u16string::npos);
    EXPECT_TRUE(loaded.Warned());
}

TEST_F(SettingsTest, OlderUnitSettingsStreamIsReadWhenThereIsNoUnitStorage)
{
    // Built by hand instead of through Save, because a saved storage would contain the unit
    // storage that this test needs to be absent.
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    WriteFormat(storage, u"Setup", 1);
    Kel::COMPtr<IStorage> macros;
    storage->CreateStorage(u"MacroStorage", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                           macros.ClearForOutput());
    // The storage was created for exclusive use and has to be closed before Load can open it.
    macros.Reset();
    WriteFormat(storage, u"MenuSettings", 1);
    KymarSettingsRep loaded = NewRep();
    EXPECT_TRUE(loaded.Load(storage));

    // An unknown format throws, while a missing stream makes Load return false. The two failures
    // are told apart here.
    WriteFormat(storage, u"Setup", 2);
    EXPECT_THROW(loaded.Load(storage), XKel);
    storage->DestroyElement(u"Setup");
    EXPECT_FALSE(loaded.Load(storage)) << "neither unit settings form";
}

TEST_F(SettingsTest, NeitherDefaultsFileIsSilent)
{
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    // Neither folder holds a defaults file at this point, which counts as a normal start: no box,
    // a flag set, and default settings that exist all the same.
    documentClass->LoadDefaultSettings();
    EXPECT_TRUE(m_boxes.calls.empty());
    EXPECT_TRUE(documentClass->NoDefaultsFile());
    // SetUp zeroed the counts, so 1 means that the units are set up and attached once during the
    // whole load.
    EXPECT_EQ(m_services.units.setUps, 1);
    EXPECT_EQ(m_services.units.attaches, 1);
    ASSERT_TRUE(documentClass->GetDefaultSettings());
}

TEST_F(SettingsTest, DamagedUserDefaultsFileIsOfferedForDeletionThenTheProgramFileLoads)
{
    const fs::path user = m_folder / "user" / "default.kelset";
    const fs::path program = m_folder / "program" / "Essential Files" / "default.kelset";
    fs::create_directories(user.parent_path());
    // Both files are valid at first and differ in nothing but the cut that follows, so the program
    // file is loaded because of the damage and the answer.
    MakeSettingsFile(user);
    MakeSettingsFile(program);
    fs::resize_file(user, 700); // cut inside the first cluster
    m_boxes.answer = 6;         // Yes

    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    documentClass->LoadDefaultSettings();
    ASSERT_EQ(m_boxes.calls.size(), 1u);
    EXPECT_EQ(m_boxes.calls[0].text, SettingsText(SettingsTexts::kDefaultsFileDamaged));
    EXPECT_EQ(m_boxes.calls[0].style, 0x2004u);
    // The file goes because the box was answered with Yes. NoDefaultsFile is false afterwards
    // since the program's file was found and read.
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(documentClass->NoDefaultsFile());
    ASSERT_TRUE(documentClass->GetDefaultSettings());
    // S_FALSE is the COM answer for not modified; S_OK would mean that there are changes to save.
    EXPECT_EQ(documentClass->GetDefaultSettings()->IsDirty(0), S_FALSE) << "loaded and unchanged";
}

TEST_F(SettingsTest, SavedDefaultsLoadBackAndResetRemovesTheUserFile)
{
    const fs::path user = m_folder / "user" / "default.kelset";
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    documentClass->LoadDefaultSettings();
    // Changes the live defaults in place, so saving has something to write that a fresh set of
    // defaults lacks.
    documentClass->GetDefaultSettings()->Rep().MenuOverrides().SetLocked(0x800C0002, true, Kel::String(),
                                                                         Kel::String());
    ASSERT_TRUE(documentClass->SaveDefaultSettings());
    ASSERT_TRUE(fs::exists(user));
    // The distance between the iterators is the number of entries in the folder. A count of 1
    // means that no temporary or backup file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path()), fs::directory_iterator()), 1)
        << "no file left beside it";

    // Loading anew replaces the settings held in memory, so the override found below must have
    // come from the file.
    documentClass->LoadDefaultSettings();
    EXPECT_FALSE(documentClass->NoDefaultsFile());
    EXPECT_EQ(documentClass->GetDefaultSettings()->Rep().MenuOverrides().Size(), 1u);

    // Undoes both halves, the user's file and the settings in memory: the override count returns
    // from 1 to 0.
    documentClass->ResetDefaultSettings();
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(documentClass->DefaultsFromDocument());
    EXPECT_EQ(documentClass->GetDefaultSettings()->Rep().MenuOverrides().Size(), 0u);
    EXPECT_TRUE(m_boxes.calls.empty());
}

TEST_F(SettingsTest, SettingsChildDocumentWithoutChildrenSavesNoChildDocuments)
{
    Kel::COMPtr<SettingsChildDoc> document = GetKymarDocumentClass()->NewSettingsDocument();
    Kel::COMPtr<IStorage> storage = MemoryStorage();
    ASSERT_EQ(document->Save(storage, FALSE, 0, TRUE), S_OK);
    Kel::COMPtr<IStorage> children;
    // The open is expected to fail, which shows that a document with no children leaves out the
    // storage altogether instead of writing an empty one.
    EXPECT_NE(storage->OpenStorage(u"ChildDocuments", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                   children.ClearForOutput()),
              S_OK);
    EXPECT_EQ(document->IsDirty(0), S_FALSE);

    // A copy of a document that keeps a storage with child documents carries them along.
    Kel::COMPtr<IStorage> withChildren = MemoryStorage();
    withChildren->CreateStorage(u"ChildDocuments", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                children.ClearForOutput());
    // The temporary pointer receives the new part and releases it at the end of the statement, so
    // the part is already closed when its parent is committed.
    children->CreateStorage(u"KelStdPart0", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                            Kel::COMPtr<IStorage>().ClearForOutput());
    children->Commit(STGC_DEFAULT);
    // Releases the exclusive hold on the child storage before the document is given its parent.
    children.Reset();
    document->InitNew(withChildren, 0);
    Kel::COMPtr<SettingsChildDoc> copy = SettingsChildDoc::Copy(*document, nullptr);
    ASSERT_TRUE(copy->KeptStorage());
    // The copy must have a storage of its own; sharing the pointer would let changes to one
    // document reach the other.
    EXPECT_NE(copy->KeptStorage(), withChildren.get());
    Kel::COMPtr<IStorage> carried;
    EXPECT_EQ(copy->KeptStorage()->OpenStorage(u"ChildDocuments", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                               0, carried.ClearForOutput()),
              S_OK);
}

// A recording document's persistence as the default settings see it: it writes its
// "Settings" storage into the file's root.
class DocumentSettings final : public IPersistStorageDocument {
public:
    // Keeps a reference, so the representation has to live as long as this object does.
    explicit DocumentSettings(KymarSettingsRep& rep) : m_rep(rep) {}
    // A failing value makes Save return it before the file is touched. Tests change it between
    // calls to let the same document succeed and then fail.
    HRESULT saveResult = S_OK;
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(GUID*) override { return E_NOTIMPL; }
    HRESULT IsDirty(ULONG) override { return S_FALSE; }
    HRESULT InitNew(IStorage*, ULONG) override { return E_NOTIMPL; }
    HRESULT Load(IStorage*, ULONG, ULONG) override { return E_NOTIMPL; }
    // The steps run in sequence under hr, so the first failure is the one returned and nothing is
    // committed after it. The representation reports with a bool, which becomes E_FAIL.
    HRESULT Save(IStorage* file, BOOL, ULONG, BOOL) override
    {
        if (FAILED(saveResult))
            return saveResult;
        Kel::COMPtr<IStorage> settings;
        HRESULT hr = file->CreateStorage(u"Settings", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                         settings.ClearForOutput());
        if (SUCCEEDED(hr) && !m_rep.Save(settings))
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = settings->Commit(STGC_DEFAULT);
        return hr;
    }
    HRESULT SaveCompleted(IStorage*, ULONG) override { return S_OK; }
    HRESULT HandsOffStorage(ULONG) override { return S_OK; }

private:
    KymarSettingsRep& m_rep;
};

TEST_F(SettingsTest, DocumentSettingsBecomeTheDefaults)
{
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    documentClass->LoadDefaultSettings();
    KymarSettingsRep rep = NewRep();
    // Two overrides here against one in the other tests, so the size of 2 below can come only from
    // this document.
    rep.MenuOverrides().SetLocked(0x800C0003, true, Kel::String(), Kel::String());
    rep.MenuOverrides().SetLocked(0x800C0004, true, Kel::String(), Kel::String());
    DocumentSettings document(rep);
    ASSERT_EQ(documentClass->SetDefaultSettingsFromDocument(&document), S_OK);
    EXPECT_TRUE(documentClass->DefaultsFromDocument());
    EXPECT_TRUE(fs::exists(m_folder / "user" / "default.kelset"));
    EXPECT_EQ(documentClass->GetDefaultSettings()->Rep().MenuOverrides().Size(), 2u);
    // The class object outlives the test, and without the reset its overrides and the flag would
    // carry over into the next one.
    documentClass->ResetDefaultSettings();
}

TEST_F(SettingsTest, DocumentSettingsThatFailToSaveChangeNoDefaults)
{
    KymarDocumentClass* documentClass = GetKymarDocumentClass();
    documentClass->LoadDefaultSettings();
    KymarSettingsRep rep = NewRep();
    rep.MenuOverrides().SetLocked(0x800C0003, true, Kel::String(), Kel::String());
    DocumentSettings document(rep);
    document.saveResult = STG_E_OLDFORMAT;
    // The document's own error code must come through unchanged, and the failed attempt must leave
    // neither the flag nor a user file behind.
    EXPECT_EQ(documentClass->SetDefaultSettingsFromDocument(&document), STG_E_OLDFORMAT);
    EXPECT_FALSE(documentClass->DefaultsFromDocument()) << "nothing stale is written at the end";
    EXPECT_FALSE(fs::exists(m_folder / "user" / "default.kelset"));

    // A success in between sets the flag, so that the failure after it has something to clear.
    document.saveResult = S_OK;
    ASSERT_EQ(documentClass->SetDefaultSettingsFromDocument(&document), S_OK);
    ASSERT_TRUE(documentClass->DefaultsFromDocument());
    document.saveResult = STG_E_OLDFORMAT;
    EXPECT_EQ(documentClass->SetDefaultSettingsFromDocument(&document), STG_E_OLDFORMAT);
    EXPECT_FALSE(documentClass->DefaultsFromDocument()) << "a later failure clears it again";
    // The flag is cleared but the settings are not: the 1 override from the successful call is
    // still there after the failed one.
    EXPECT_EQ(documentClass->GetDefaultSettings()->Rep().MenuOverrides().Size(), 1u) << "the earlier defaults stay";
    documentClass->ResetDefaultSettings();
}

} // namespace
