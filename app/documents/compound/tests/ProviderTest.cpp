// Block streams of a foreign file format: the lock bytes come from the storage provider that
// the framework knows under the format class. A small framework and provider stand in.
#include <gtest/gtest.h>

#include "app/documents/compound/BlkIStream.h"
#include "app/documents/compound/tests/CompoundTestSupport.h"
#include "base/files/DocumentStorage.h"
#include "framework/client/QuonAccess.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace compound_test;
using Kel::COMPtr;

constexpr TQuonId kForeignFormat = 0x00120003;

// Stands in for the provider of a foreign format. OpenLockBytes notes its arguments for the test
// and hands out one image in memory, whatever name it is asked for; the other provider methods are
// not implemented.
class FakeProvider final : public SingleThreadComObject<IStorageProvider> {
public:
    FakeProvider() : ComObjectBase(1)
    {
        // The provider delivers an image of the program's own format.
        m_image.Attach(new MemoryLockBytes);
        COMPtr<IStorage> root;
        // The image is built through an ordinary storage over the memory lock bytes. That storage
        // is released when the constructor ends, before anyone can open the image.
        KelStgCreateDocfileOnILockBytes(m_image, kCreateMode, 0, root.ClearForOutput());
        const std::vector<uint8_t> blocks = Pattern(64);
        NewStream(root, u"Blocks_0")->Write(blocks.data(), 64, nullptr);
    }
    HRESULT ProviderOperation3() override { return E_NOTIMPL; }
    HRESULT ProviderOperation4() override { return E_NOTIMPL; }
    HRESULT ProviderOperation5() override { return E_NOTIMPL; }
    HRESULT QueryAvailability(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    HRESULT CreateLockBytes(void*, const OLECHAR*, DWORD, DWORD, ILockBytes**) override { return E_NOTIMPL; }
    HRESULT OpenLockBytes(const OLECHAR* name, DWORD mode, DWORD extra, ILockBytes** lockBytes) override
    {
        openedName = name;
        openedMode = mode;
        openedExtra = extra;
        // Each caller gets its own reference to the same image, so the provider keeps it for
        // further opens.
        return m_image.CopyTo(lockBytes);
    }

    std::u16string openedName;
    DWORD openedMode = 0;
    DWORD openedExtra = 0;

private:
    COMPtr<ILockBytes> m_image;
};

// Knows a single class. GetClassObject is the only method that does anything, and it leads to the
// provider held as a member, which therefore lives exactly as long as the framework.
class FakeFramework final : public SingleThreadComObject<IObjectFactory> {
public:
    FakeFramework() : ComObjectBase(1) {}
    HRESULT CreateObject(IUnknown*, TQuonId, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT ReadObject(TQuonId, IBinInStream*, IPersistObject**) override { return E_NOTIMPL; }
    HRESULT GetClassObject(TQuonId classId, REFIID riid, void** object) override
    {
        *object = nullptr;
        if (classId != kForeignFormat)
            return CLASS_E_CLASSNOTAVAILABLE;
        // The provider itself plays the class object; QueryInterface picks the interface asked
        // for.
        return provider.QueryInterface(riid, object);
    }
    HRESULT RegisterClassObject(IQuonClassObject*) override { return E_NOTIMPL; }
    HRESULT UnregisterClassObject(IQuonClassObject*) override { return E_NOTIMPL; }
    HRESULT RegisterClassObjects(IEnumClassObjects*) override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT EnumCategory(const GUID*, IEnumClassObjects**) override { return E_NOTIMPL; }
    HRESULT RevokeAllClassObjects() override { return E_NOTIMPL; }
    HRESULT BeginExtension(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT EndExtension() override { return E_NOTIMPL; }
    HRESULT GetClassExtension(TQuonId, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetExtensionName(ULONG, IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT ExcludeClass(TQuonId) override { return E_NOTIMPL; }
    HRESULT RevokeExtensionClassObjects(ULONG) override { return E_NOTIMPL; }

    FakeProvider provider;
};

class ProviderTest : public TempFolderTest {};

TEST_F(ProviderTest, AForeignFormatIsReadThroughItsProvidersLockBytes)
{
    // Static, so the object outlives the test: UseFrameworkObject receives its address, and the
    // test does not withdraw it.
    static FakeFramework framework;
    UseFrameworkObject(&framework);
    // The file exists but holds no storage, so the blocks read below can only come from the
    // provider's image.
    WriteBytes(FileIn("recording.foreign"), Pattern(600)); // not an OLE compound file

    const Kel::String path(PathOf("recording.foreign").c_str());
    Kel::KelBlkIStream stream(path, Kel::String(u"Blocks_0"), kForeignFormat);
    ASSERT_TRUE(stream.Open(0));
    EXPECT_EQ(framework.provider.openedName, path.View());
    // The provider is asked for reading with writers denied, and the path must reach it unchanged.
    EXPECT_EQ(framework.provider.openedMode, STGM_READ | STGM_SHARE_DENY_WRITE);
    EXPECT_EQ(framework.provider.openedExtra, 0x80000000u);
    uint8_t bytes[60];
    ASSERT_TRUE(stream.Read(bytes, 60));
    const std::vector<uint8_t> blocks = Pattern(64);
    // Reading starts at byte 4 of the stored stream, so 60 of its 64 bytes remain and the request
    // takes them all.
    EXPECT_TRUE(std::equal(bytes, bytes + 60, blocks.begin() + 4));

    // A format class without a provider leaves the stream closed.
    Kel::KelBlkIStream unknown(path, Kel::String(u"Blocks_0"), kForeignFormat + 1);
    // The framework answers this class with CLASS_E_CLASSNOTAVAILABLE, and Open has to report that
    // as false.
    EXPECT_FALSE(unknown.Open(0));
}

} // namespace
