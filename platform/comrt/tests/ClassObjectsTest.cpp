/*
 * Exercises registration, the registry fallback and the start counts through the public COM calls.
 * The fixture gives each test a fresh temporary folder as its configuration home before anything
 * is registered there. The class-object table and loaded servers outlive a single test, so each
 * test revokes what it registered. Counted exposes its reference count, which lets the tests see
 * which references the table and the callers hold.
 */
#include "platform/comrt/ClassObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/CodePage.h"
#include "platform/comrt/tests/TestCounter.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr CLSID kClass = MakeGuid("4AB9F3B6-497C-4C4E-B0AD-8DDD6136FD96");

// A counted object that answers IUnknown only.
class Counted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid ? this : nullptr;
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    // Never deletes: the tests keep these objects on the stack and read count afterwards. A
    // registration must therefore be revoked before its object leaves scope.
    ULONG Release() override { return --count; }
    ULONG count = 1;
};

class ClassObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the folder the fixture fails here, before the environment is changed, and the
        // test body does not run.
        ASSERT_TRUE(m_folder.Made());
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
    }

    static void RegisterServer(REFCLSID clsid, const std::string& path)
    {
        // Must match the key that ServerPath builds; both sides pass a null value name for the
        // path.
        std::u16string key = u"CLSID\\" + GuidToText(clsid) + u"\\InprocServer32";
        ASSERT_EQ(registry::SetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, Utf8ToUtf16(path)), LSTATUS(ERROR_SUCCESS));
    }

    TempFolder m_folder{"kymar-comrt"};
};

TEST_F(ClassObjectsTest, RegisteredObjectIsFoundForTheContextsItServes)
{
    struct Case {
        DWORD context;
        DWORD flags;
        DWORD asked;
        HRESULT expected;
    };
    // The third case shows that REGCLS_MULTI_SEPARATE does not widen a local-server entry: the
    // request for 0x1 misses it and finds nothing in the registry either. In the fourth, widening
    // does not work the other way round.
    const Case cases[] = {
        {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, S_OK},
        {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, S_OK}, // multiple use also serves in-process
        {CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        Counted object;
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kClass, &object, c.context, c.flags, &cookie), S_OK);
        EXPECT_EQ(object.count, 2u); // the table's reference
        IUnknown* found = nullptr;
        // On a hit the count goes from 2 to 3 and the caller's release brings it back to 2.
        // Revoking then leaves the object's own 1.
        EXPECT_EQ(CoGetClassObject(kClass, c.asked, nullptr, IUnknown::iid, reinterpret_cast<void**>(&found)), c.expected);
        EXPECT_EQ(found, c.expected == S_OK ? &object : nullptr);
        if (found)
            found->Release();
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        EXPECT_EQ(object.count, 1u);
        // The entry is gone, so the same cookie is now unknown.
        EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    }
}

TEST_F(ClassObjectsTest, SingleUseRegistrationAnswersOnceAndWrongInterfaceFails)
{
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClass, &object, CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
    void* found = nullptr;
    EXPECT_EQ(CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IUnknown::iid, &found), S_OK);
    static_cast<IUnknown*>(found)->Release();
    // The spent entry is passed over and the request goes on to the registry, which has no server
    // for kClass.
    EXPECT_EQ(CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IUnknown::iid, &found), REGDB_E_CLASSNOTREG);
    CoRevokeClassObject(cookie);

    ASSERT_EQ(CoRegisterClassObject(kClass, &object, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // The object is found but answers only IUnknown, so its own E_NOINTERFACE comes back and not
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoGetClassObject(kClass, CLSCTX_ALL, nullptr, IClassFactory::iid, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    // Fails while asking for the factory, so no CreateInstance call is made.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IUnknown::iid, &found), E_NOINTERFACE);
    CoRevokeClassObject(cookie);
    // The object served two registrations; a count of 1 shows that the failed queries left no
    // reference behind.
    EXPECT_EQ(object.count, 1u);
    EXPECT_EQ(CoRegisterClassObject(kClass, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), E_INVALIDARG);
}

TEST_F(ClassObjectsTest, InprocServerIsLoadedOnceFromItsRegistryEntry)
{
    void* found = nullptr;
    // Nothing is registered in this test's folder yet, so the lookup ends without loading a
    // server.
    EXPECT_EQ(CoGetClassObject(kTestServerClsid, CLSCTX_ALL, nullptr, ITestCounter::iid, &found), REGDB_E_CLASSNOTREG);

    RegisterServer(kTestServerClsid, COMRT_TEST_SERVER);
    ITestCounter* first = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestServerClsid, CLSCTX_ALL, nullptr, ITestCounter::iid, reinterpret_cast<void**>(&first)), S_OK);
    ITestCounter* second = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestServerClsid, CLSCTX_INPROC_SERVER, nullptr, ITestCounter::iid, reinterpret_cast<void**>(&second)), S_OK);
    // Equal pointers show that both requests reached the same loaded copy of the server.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->Calls(), 2u); // one server, asked twice

    // Not asked for in-process use, the registry entry is not consulted.
    EXPECT_EQ(CoGetClassObject(kTestServerClsid, CLSCTX_LOCAL_SERVER, nullptr, ITestCounter::iid, &found), REGDB_E_CLASSNOTREG);
    CoFreeUnusedLibraries(); // the server refuses to go
    // This call runs the server's code, so it also shows that the library is still mapped. The
    // count of 2 shows that the local-server request never reached it.
    EXPECT_EQ(second->Calls(), 2u);
}

TEST_F(ClassObjectsTest, BrokenServerEntriesGiveTheirOwnResults)
{
    constexpr CLSID kMissingFile = MakeGuid("7A0C5E63-2D4B-4F7E-9B1A-3C5D6E7F8091");
    constexpr CLSID kNoEntryPoint = MakeGuid("7A0C5E64-2D4B-4F7E-9B1A-3C5D6E7F8091");
    // The path names a file that was not created in the folder, so loading itself fails.
    RegisterServer(kMissingFile, (m_folder.Path() / "nothing.so").string());
    // This library loads but has no DllGetClassObject, so the failure comes one step later, with
    // its own code.
    RegisterServer(kNoEntryPoint, COMRT_LIBRARY);
    void* found = nullptr;
    EXPECT_EQ(CoGetClassObject(kMissingFile, CLSCTX_ALL, nullptr, IUnknown::iid, &found), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CoGetClassObject(kNoEntryPoint, CLSCTX_ALL, nullptr, IUnknown::iid, &found), CO_E_ERRORINDLL);
    EXPECT_EQ(found, nullptr);
}

// The count goes 1, 2, 1, 0, and the next start is a first one again. The opening S_OK needs a
// count of zero, so a test that starts COM must also end it.
TEST(ComStartTest, StartsAreCountedForTheProcess)
{
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
