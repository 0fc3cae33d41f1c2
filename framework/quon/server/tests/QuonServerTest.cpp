// The framework file reached as the program reaches it: through the access path, which
// loads libquon.so from the program folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/bootlog/QuonBootLog.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/QuonAccess.h"
#include "framework/interfaces/BinStreamClass.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/quon/registrar/tests/ObjectStreams.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/comrt/InprocServer.h"
#include "platform/kernel/ModulePath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/DynamicSymbols.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr GUID kTestCategory = MakeGuid("5B6C7D8E-9FA0-4B1C-8D2E-3F4A5B6C7D8E");

// Serves only to be registered and found by category.
class CategoryClass final : public ClassObjectT<IGenericClassObject> {
public:
    CategoryClass() : ClassObjectT(0x8000F001, &kTestCategory, u"Test category class") {}
    // The comma expression clears the output first and then returns E_NOTIMPL.
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return *object = nullptr, E_NOTIMPL; }
};

// Returns the finished lines of the boot log without their first seven characters, so each line
// must be at least that long. With a line from 0 to a break at 30, the 23 characters from position
// 7 are kept. Text after the last line break is ignored.
std::vector<std::string> LogLines(const fs::path& file)
{
    // Binary mode keeps the carriage returns that the loop below looks for.
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start + 7, end - start - 7)); // past the time prefix
    return lines;
}

// Counts the objects the framework currently lists. The list can already hold entries, so callers
// compare with an earlier count and not with a fixed number.
size_t LiveObjects(IObjectServices* services)
{
    IEnumObjects* objects = nullptr;
    EXPECT_EQ(services->EnummerateObjects(&objects), S_OK);
    size_t count = 0;
    IObjInfo* info = nullptr;
    ULONG fetched = 0;
    // Each object arrives with a reference, which is released at once so that counting does not
    // keep anything alive.
    while (objects->Next(1, &info, &fetched) == S_OK && fetched == 1) {
        ++count;
        info->Release();
    }
    objects->Release();
    return count;
}

class QuonServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1); // an empty registry: the framework is not registered
        // Points the loader at the built library, so this must be in place before the first call
        // to Face.
        kernel::SetProgramFolderOverride(Utf8ToUtf16(QUON_DIST_DIR "/"));
        m_log = m_folder / "boot.txt";
        // The test's own reference keeps the log alive until it is registered. After the Release
        // below only the registration holds it, so revoking the cookie in TearDown lets it go.
        auto* bootLog = new QuonBootLog(Kel::String(Utf8ToUtf16(m_log.string())));
        bootLog->AddRef();
        // The log must be registered before a test calls Initialize, because the framework writes
        // its start-up lines there.
        ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, bootLog, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie), S_OK);
        bootLog->Release();
    }
    void TearDown() override
    {
        CoRevokeClassObject(m_cookie);
        kernel::SetProgramFolderOverride(u"");
    }

    // Asks for the framework by class id and returns the requested interface. The caller owns the
    // reference. On failure the test is marked as failed but goes on, so callers check for null
    // before using the result.
    template <typename Interface>
    Interface* Face()
    {
        Interface* face = nullptr;
        EXPECT_EQ(QuonGetClassObject(Quon::CLSID_QuonFrameWork, Interface::iid, reinterpret_cast<void**>(&face)), S_OK);
        return face;
    }

    // Holds both the registry files and the boot log, so each test starts without entries from
    // another.
    TempFolder m_folder{"kymar-quon"};
    fs::path m_log;
    // Given out by the registration in SetUp and needed to revoke it.
    DWORD m_cookie = 0;
};

TEST_F(QuonServerTest, OneFrameworkBehindEveryFaceFromStartToCleanup)
{
    // Every face is the same object.
    IUnknown* identity = Face<IUnknown>();
    ASSERT_NE(identity, nullptr);
    // The order matters: elements 0, 4, 6 and 7 are cast back to their interfaces further down.
    std::vector<IUnknown*> faces = {Face<IQuonFrameWork>(), Face<IQuonEventMap>(), Face<IDynamicIdFactory>(),
                                    Face<IMessageProcessor>(), Face<IObjectFactory>(), Face<ISubject>(),
                                    Face<IObjectServices>(), Face<ISettingsRegistrar>()};
    for (IUnknown* face : faces) {
        ASSERT_NE(face, nullptr);
        IUnknown* unknown = nullptr;
        // COM identity rests on IUnknown: the interface pointers may differ from each other, but
        // asking any of them for IUnknown must give the same address.
        ASSERT_EQ(face->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown)), S_OK);
        EXPECT_EQ(unknown, identity);
        unknown->Release();
    }
    void* none = nullptr;
    // These two interfaces are not part of the framework object, so the query has to refuse them.
    EXPECT_EQ(identity->QueryInterface(IWindowManager::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(identity->QueryInterface(IClassFactory::iid, &none), E_NOINTERFACE);

    // Each cast returns to the very interface the element was made from. The pointers are borrowed
    // from the list, so they are valid until the loop at the end releases it.
    auto* framework = static_cast<IQuonFrameWork*>(faces[0]);
    auto* factory = static_cast<IObjectFactory*>(faces[4]);
    auto* services = static_cast<IObjectServices*>(faces[6]);
    auto* appRegistrar = static_cast<ISettingsRegistrar*>(faces[7]);
    // Taken before Initialize, as the base for every later comparison.
    size_t liveAtStart = LiveObjects(services);

    // Start-up: the framework's class objects and its boot-log lines, in order.
    ASSERT_EQ(framework->Initialize(), S_OK);
    std::vector<std::string> lines = LogLines(m_log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], ": Quon FrameWork Initialized");
    // The library reports its resolved path, so the expected one is made canonical too.
    EXPECT_EQ(lines[1], ": Quon DLL path: " + fs::canonical(QUON_DIST_DIR "/libquon.so").string());
    // Only the beginning is compared, since the rest depends on the build. A result of 0 from
    // rfind with start 0 means that the line begins with this text.
    EXPECT_EQ(lines[2].rfind(": Quon DLL compiled on: ", 0), 0u);
    EXPECT_EQ(lines[3], ": Quon DLL file size : " + std::to_string(fs::file_size(QUON_DIST_DIR "/libquon.so")));

    // The framework's own class objects, by their static ids.
    for (TQuonId id : {0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u, 0x80000005u, 0x80000007u, 0x80000009u,
                       0x8000000Au, 0x8000000Bu, 0x8000000Cu, 0x8000000Du, 0x80000018u}) {
        IQuonClassObject* classObject = nullptr;
        ASSERT_EQ(factory->GetClassObject(id, IQuonClassObject::iid, reinterpret_cast<void**>(&classObject)), S_OK)
            << std::hex << id;
        // The id an object reports has to match the one it is registered under.
        TQuonId reported = 0;
        classObject->GetClassId(&reported);
        EXPECT_EQ(reported, id);
    }
    // The writers it makes are announced to the debug subject while they live.
    IBinOutStreamClass* streams = nullptr;
    ASSERT_EQ(factory->GetClassObject(Quon::kBinOutStreamClassId, IBinOutStreamClass::iid,
                                      reinterpret_cast<void**>(&streams)),
              S_OK);
    IBinOutStream* counter = nullptr;
    // The size counter is a writer like the others, so it appears in the list of live objects.
    // Writing the three characters below moves its position to 36.
    ASSERT_EQ(streams->CreateSizeCounter(&counter), S_OK);
    EXPECT_EQ(LiveObjects(services), liveAtStart + 1);
    Kel::String three(u"abc");
    counter->WriteKelString(three.Interface());
    ULONG size = 0;
    counter->TellPos(&size);
    EXPECT_EQ(size, 16u + 12u + 8u);
    IBinOutStream* memory = nullptr;
    ASSERT_EQ(streams->CreateInMemory(64, &memory), S_OK);
    // The second writer is counted besides the first. Once both are released the count is back at
    // the start, so a writer leaves the list when it goes away.
    EXPECT_EQ(LiveObjects(services), liveAtStart + 2);
    memory->Release();
    counter->Release();
    EXPECT_EQ(LiveObjects(services), liveAtStart);

    // Class objects by category.
    static CategoryClass categoryClass;
    // The class object has static storage, so it still exists for as long as the registry refers
    // to it, up to the Cleanup below.
    EXPECT_EQ(factory->RegisterClassObject(&categoryClass), S_OK);
    IEnumClassObjects* inCategory = nullptr;
    ASSERT_EQ(factory->EnumCategory(&kTestCategory, &inCategory), S_OK);
    IQuonClassObject* found = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(inCategory->Next(1, &found, &fetched), S_OK);
    // Compared as interface pointers, since that is the form in which the enumerator returns the
    // object.
    EXPECT_EQ(found, static_cast<IQuonClassObject*>(&categoryClass));
    found->Release();
    inCategory->Release();

    // The registrar's stream: written and read back through the framework's classes.
    ISettingsRegistrarKey* countKey = CreatePersistIdAndUint32Key(0x80000001, 31, 0);
    // Each of the three keys is built differently and carries another type of value, so the round
    // trip covers an integer, a text and a double.
    ISettingsRegistrarKey* nameKey = CreateStringKey(Kel::String(u"kel\\most_recently_used_files\\"), 0);
    ISettingsRegistrarKey* ratioKey = CreatePersistIdPersistIdAndUint32Key(5, 6, 7, 0);
    ASSERT_TRUE(countKey && nameKey && ratioKey);
    ISettingsRegistrar* saved = nullptr;
    // Made through the factory by class id, the same lookup that must fail once Cleanup has run.
    ASSERT_EQ(factory->CreateObject(nullptr, Quon::kSettingsRegistrarClassId, ISettingsRegistrar::iid,
                                    reinterpret_cast<void**>(&saved)),
              S_OK);
    saved->SetUint32(countKey, 12);
    saved->SetStringText(nameKey, u"recent.kelkym");
    saved->SetDouble(ratioKey, 0.25);
    IPersistObject* persist = nullptr;
    // WriteObject takes the persistence interface, so the registrar is asked for it first.
    ASSERT_EQ(saved->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&persist)), S_OK);
    // The streams are given no services: they find the framework's through the access path.
    object_streams::Bytes bytes = object_streams::Write(
        Kel::DefaultPersistServices(), [&](IBinOutStream& out) { ASSERT_EQ(out.WriteObject(persist), S_OK); });
    // Both references are dropped before reading begins, so the values checked below can come only
    // from the bytes.
    persist->Release();
    saved->Release();
    {
        // The reader lives in its own block, so it is destroyed before the live objects are
        // counted at the end.
        object_streams::Reader in(bytes, Kel::DefaultPersistServices());
        IUnknown* read = nullptr;
        ASSERT_EQ(in->ReadObject(&read), S_OK);
        ASSERT_TRUE(read);
        ISettingsRegistrar* loaded = nullptr;
        ASSERT_EQ(read->QueryInterface(ISettingsRegistrar::iid, reinterpret_cast<void**>(&loaded)), S_OK);
        // The first pointer can go as soon as the query has succeeded, because the second holds a
        // reference of its own.
        read->Release();
        ULONG count = 0;
        double ratio = 0;
        BSTR name = nullptr;
        EXPECT_EQ(loaded->GetUint32(countKey, &count), S_OK);
        EXPECT_EQ(count, 12u);
        EXPECT_EQ(loaded->GetDouble(ratioKey, &ratio), S_OK);
        EXPECT_EQ(ratio, 0.25);
        // The text is handed over as a BSTR that the caller must free.
        ASSERT_EQ(loaded->GetStringBSTR(nameKey, &name), S_OK);
        EXPECT_EQ(std::u16string(name), u"recent.kelkym");
        SysFreeString(name);
        loaded->Release();
    }
    // Puts a value into the application's own settings, so that Cleanup has something to empty.
    appRegistrar->SetUint32(countKey, 3);
    countKey->Release();
    nameKey->Release();
    ratioKey->Release();

    // Clean-up empties the registry and the application settings and says so.
    ASSERT_EQ(framework->Cleanup(), S_OK);
    EXPECT_EQ(LogLines(m_log).back(), ": QuonFrameWork::Cleanup");
    void* object = nullptr;
    // The same request succeeded earlier; now the class is no longer registered.
    EXPECT_EQ(factory->CreateObject(nullptr, Quon::kSettingsRegistrarClassId, ISettingsRegistrar::iid, &object), E_FAIL);
    IEnumData* left = nullptr;
    ASSERT_EQ(appRegistrar->EnumCategory(0, &left), S_OK);
    IPersistObject* item = nullptr;
    // S_FALSE on the very first Next means that the enumerator has nothing to give.
    EXPECT_EQ(left->Next(1, &item, &fetched), S_FALSE);
    left->Release();

    // Counted while the faces are still held, because the services pointer is one of them.
    // Releasing the list has to come after this.
    EXPECT_EQ(LiveObjects(services), liveAtStart) << "every object made on the way is gone";
    for (IUnknown* face : faces)
        face->Release();
    identity->Release();
}

TEST_F(QuonServerTest, RegistrationEntriesLetComFindTheServer)
{
    using RegisterFunction = HRESULT (*)();
    IUnknown* identity = Face<IUnknown>(); // loads the file through the access path
    ASSERT_NE(identity, nullptr);
    identity->Release();
    // A handle of the test's own on the library, through which the exported functions are looked
    // up by name.
    comrt::Library quon = comrt::Library::Load(QUON_DIST_DIR "/libquon.so");
    auto registerServer = reinterpret_cast<RegisterFunction>(quon.Export("DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<RegisterFunction>(quon.Export("DllUnregisterServer"));
    auto canUnload = reinterpret_cast<RegisterFunction>(quon.Export("DllCanUnloadNow"));
    ASSERT_TRUE(registerServer && unregisterServer && canUnload);
    // S_FALSE tells COM to keep the library loaded, even though the test has released its
    // reference to the framework.
    EXPECT_EQ(canUnload(), S_FALSE);

    ASSERT_EQ(registerServer(), S_OK);
    std::u16string text;
    // A null value name reads the default value of the key, here the path of the server file.
    ASSERT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, u"CLSID\\{818DA440-8037-11D3-80BC-005004AD3C53}\\InprocServer32",
                                      nullptr, text));
    EXPECT_EQ(Utf16ToUtf8(text), fs::canonical(QUON_DIST_DIR "/libquon.so").string());
    // CurVer leads from the name without a version to the one with it.
    ASSERT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, u"Quon.FrameWork\\CurVer", nullptr, text));
    EXPECT_EQ(text, u"Quon.FrameWork.1");
    HKEY key = nullptr;
    // The class id is spelled with 11d3 here and with 11D3 above; both have to find the same key,
    // as registry names ignore case.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{818DA440-8037-11d3-80BC-005004AD3C53}\\Programmable", 0, KEY_READ, &key),
              LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);

    // The type library is entered under its identifier and version, naming this file.
    const char16_t* typeLib = u"TypeLib\\{3EAF2262-B19E-11D2-B7FF-008048C36FE8}\\1.0";
    ASSERT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, typeLib, nullptr, text));
    EXPECT_EQ(text, u"Quon 1.0 Type Library");
    // Below the version, 0 is the language id and win32 the platform whose file is named.
    ASSERT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, (std::u16string(typeLib) + u"\\0\\win32").c_str(), nullptr, text));
    EXPECT_EQ(Utf16ToUtf8(text), fs::canonical(QUON_DIST_DIR "/libquon.so").string());

    ASSERT_EQ(unregisterServer(), S_OK);
    // Unregistering takes away the program name along with its subkeys.
    EXPECT_FALSE(registry::QueryString(HKEY_CLASSES_ROOT, u"Quon.FrameWork", nullptr, text));
    EXPECT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, typeLib, nullptr, text)) << "the type library stays";
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS)); // never removed
    RegCloseKey(key);
    // Released last, because the function pointers above lead into the library.
    quon.Release();
}

// The match is exact but ignores order, so an extra exported symbol fails the test just as a
// missing one does. A new entry point has to be added to this list.
TEST(QuonServerFileTest, OnlyTheFourEntryPointsLeaveTheLibrary)
{
    // The base and framework libraries inside stay the file's own.
    EXPECT_THAT(DynamicSymbols(QUON_DIST_DIR "/libquon.so"),
                ::testing::UnorderedElementsAre("DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                                "DllUnregisterServer"));
}

TEST(QuonLoaderDeathTest, MissingFrameworkEndsTheProgramWithItsMessage)
{
    // Two ways to fail, one outcome: the first folder has no library at all, the second has one
    // that lacks the entry point. Both must end with the same message.
    const TempFolder empty("kymar-quon"), broken("kymar-quon");
    ASSERT_TRUE(empty.Made() && broken.Made());
    fs::copy_file(QUON_BROKEN_SERVER, broken / "libquon.so"); // a file without the entry point
    ::setenv("XDG_CONFIG_HOME", empty.Path().c_str(), 1);
    for (const fs::path& folder : {empty.Path(), broken.Path()}) {
        kernel::SetProgramFolderOverride(Utf8ToUtf16(folder.string() + "/"));
        void* object = nullptr;
        // The message has to name the full path that was tried, so the expected text is built anew
        // for each folder.
        std::string expected = "Kymar load failed: Kymar failed to load " + (folder / "libquon.so").string();
        // The call runs in a child process, so its exit with code 255 does not end the test run.
        // The text is looked for in what the child wrote to standard error.
        EXPECT_EXIT(QuonGetClassObject(Quon::CLSID_QuonFrameWork, IUnknown::iid, &object), ::testing::ExitedWithCode(255),
                    ::testing::HasSubstr(expected));
    }
    kernel::SetProgramFolderOverride(u"");
}

TEST(QuonLoaderTest, FrameworkFileNameOnThisPlatform)
{
    // The folder and the .dll ending are dropped, the name is put in lower case, and "lib" and
    // ".so" are added: "Quon.dll" becomes "libquon.so". The second case gives the same result, so
    // the folder in the request has no influence.
    EXPECT_EQ(PlatformLibraryName(Kel::String(u"Quon.dll")).ToU16String(), u"libquon.so");
    EXPECT_EQ(PlatformLibraryName(Kel::String(u"C:\\elsewhere\\Quon.dll")).ToU16String(), u"libquon.so");
}

} // namespace
