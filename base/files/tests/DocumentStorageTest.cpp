/*
 * Runs the document storage functions against real compound files in a temporary folder and
 * against a provider that keeps its file in memory. The fixture registers a format object that
 * logs each call and passes it on to the platform, so the tests can tell from the log whether a
 * document went by name or through lock bytes. The provider notes its arguments and can be told to
 * refuse, which covers the failure paths.
 */
#include "base/files/DocumentStorage.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The own format, played here by the platform's compound files.
class CompoundFileFormat : public Kel::DocumentStorageFormat {
public:
    HRESULT CreateDocfile(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) override
    {
        // Logged before the platform is called, so a failing call appears in the list too.
        calls.push_back("create " + Utf16ToUtf8(name));
        return StgCreateDocfile(name, mode, extra, storage);
    }
    HRESULT CreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra, IStorage** storage) override
    {
        calls.push_back("create on lock bytes");
        return StgCreateDocfileOnILockBytes(lockBytes, mode, extra, storage);
    }
    HRESULT OpenStorage(const OLECHAR* name, DWORD mode, DWORD extra, IStorage** storage) override
    {
        calls.push_back("open " + Utf16ToUtf8(name));
        return StgOpenStorage(name, nullptr, mode, nullptr, extra, storage);
    }
    HRESULT OpenStorageOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD extra, IStorage** storage) override
    {
        calls.push_back("open on lock bytes");
        return StgOpenStorageOnILockBytes(lockBytes, nullptr, mode, nullptr, extra, storage);
    }
    // In call order; the tests compare the whole list, so an additional or missing call fails
    // them.
    std::vector<std::string> calls;
};

// A foreign format whose files are held in memory.
class MemoryProvider : public IStorageProvider {
public:
    // Gives back the provider's own reference, the one kept beside those handed to callers.
    ~MemoryProvider()
    {
        if (lockBytes)
            lockBytes->Release();
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The provider lives on the test's stack, so the counts are fixed and Release never deletes
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT ProviderOperation3() override { return E_NOTIMPL; }
    HRESULT ProviderOperation4() override { return E_NOTIMPL; }
    HRESULT ProviderOperation5() override { return E_NOTIMPL; }
    HRESULT QueryAvailability(IUnknown*, ULONG*) override { return E_NOTIMPL; }
    HRESULT CreateLockBytes(void* information, const OLECHAR* name, DWORD mode, DWORD, ILockBytes** out) override
    {
        // The arguments are noted before the refusal, so they can be checked after a failed call
        // as well.
        formatInformation = information;
        lastName = Utf16ToUtf8(name);
        lastMode = mode;
        if (refuse)
            return STG_E_ACCESSDENIED;
        // The null handle has the memory allocated here, and TRUE frees it with the last reference
        // to the lock bytes.
        HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, &lockBytes);
        if (FAILED(hr))
            return hr;
        lockBytes->AddRef(); // one for us, one for the caller
        *out = lockBytes;
        return S_OK;
    }
    // Hands out the same lock bytes that CreateLockBytes made, so what was written through them
    // can be opened again. Before a creation there is no file to find.
    HRESULT OpenLockBytes(const OLECHAR* name, DWORD mode, DWORD, ILockBytes** out) override
    {
        lastName = Utf16ToUtf8(name);
        lastMode = mode;
        if (refuse || !lockBytes)
            return STG_E_FILENOTFOUND;
        lockBytes->AddRef();
        *out = lockBytes;
        return S_OK;
    }
    // The references that others hold on the lock bytes.
    ULONG OthersReferences()
    {
        // COM has no call that only reads the count, so a reference is added and dropped again.
        // With one other holder the count goes 2, 3, 2, and taking off the provider's own leaves
        // 1. Lock bytes must exist by then.
        lockBytes->AddRef();
        return lockBytes->Release() - 1;
    }

    ILockBytes* lockBytes = nullptr;
    void* formatInformation = nullptr;
    std::string lastName;
    DWORD lastMode = 0;
    bool refuse = false;
};

class DocumentStorageTest : public testing::Test {
protected:
    // The registered pointer refers to a member of the fixture, so TearDown has to take it back
    // before the fixture is destroyed.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Made());
        m_root = m_folder.Path();
        Kel::SetDocumentStorageFormat(&m_format);
    }
    void TearDown() override
    {
        Kel::SetDocumentStorageFormat(nullptr);
    }
    // Gives the full path in the test folder, converted from UTF-8 to the UTF-16 of String.
    Kel::String PathOf(const char* name) { return Kel::String(std::u16string_view(Utf8ToUtf16((m_root / name).string()))); }

    TempFolder m_folder{"kymar-docs"};
    fs::path m_root;
    CompoundFileFormat m_format;
};

// Creates and reopens a document without a provider, and asks the open storage for its file name
// in both spellings.
TEST_F(DocumentStorageTest, OwnFormatIsCreatedAndOpenedByName)
{
    Kel::String path = PathOf("Recording.KelKym");
    IStorage* storage = nullptr;
    ASSERT_EQ(Kel::CreateDocumentStorage(path, nullptr, nullptr, Kel::kDocumentCreateMode, 0, &storage), S_OK);
    ASSERT_NE(storage, nullptr);

    Kel::String name;
    ASSERT_TRUE(Kel::GetStorageFileName(storage, name, false));
    EXPECT_EQ(Utf16ToUtf8(name.View()), (m_root / "Recording.KelKym").string());
    ASSERT_TRUE(Kel::GetStorageFileName(storage, name, true));
    // Only the part after the root is compared: the root is lower-cased too and its own spelling
    // may hold capitals. Lower case does not change the length here, so the cut falls at the
    // separator.
    EXPECT_EQ(Utf16ToUtf8(name.View()).substr(m_root.string().size()), "/recording.kelkym");
    storage->Release();

    ASSERT_EQ(Kel::OpenDocumentStorage(path, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &storage), S_OK);
    storage->Release();
    // Both calls went by name with the path as given, and none through lock bytes.
    EXPECT_EQ(m_format.calls, (std::vector<std::string>{"create " + Utf16ToUtf8(path.View()),
                                                       "open " + Utf16ToUtf8(path.View())}));
    EXPECT_FALSE(Kel::GetStorageFileName(nullptr, name, false));
}

// With a provider, the compound file is built on the provider's lock bytes. The storage's release
// must also end the hold on them, otherwise the count of other references would stay above 0.
TEST_F(DocumentStorageTest, ForeignFormatGoesThroughTheProvidersLockBytes)
{
    MemoryProvider provider;
    // Only the address matters: it shows that the format information reaches the provider
    // untouched.
    int information = 0;
    Kel::String path = PathOf("import.txt");
    IStorage* storage = nullptr;
    ASSERT_EQ(Kel::CreateDocumentStorage(path, &provider, &information, Kel::kDocumentCreateMode, 0, &storage), S_OK);
    EXPECT_EQ(provider.formatInformation, &information);
    EXPECT_EQ(provider.lastMode, Kel::kDocumentCreateMode);
    storage->Release();
    EXPECT_EQ(provider.OthersReferences(), 0u); // the lock bytes were released

    ASSERT_EQ(Kel::OpenDocumentStorage(path, &provider, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage), S_OK);
    storage->Release();
    EXPECT_EQ(provider.OthersReferences(), 0u);
    EXPECT_EQ(m_format.calls, (std::vector<std::string>{"create on lock bytes", "open on lock bytes"}));
    // The path served only as a name for the provider; nothing was made on disk.
    EXPECT_FALSE(fs::exists(m_root / "import.txt"));

    // The provider's failure comes back as it is.
    provider.refuse = true;
    // A pointer that is neither null nor usable, so the null check below proves that a failed
    // creation clears the result.
    storage = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(Kel::CreateDocumentStorage(path, &provider, nullptr, 0, 0, &storage), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage, nullptr);
    EXPECT_EQ(Kel::OpenDocumentStorage(path, &provider, 0, 0, &storage), STG_E_FILENOTFOUND);
}

// Undoes the registration made by SetUp; without a format, creating and opening both answer
// E_NOTIMPL.
TEST_F(DocumentStorageTest, WithoutTheFormatNothingIsOpened)
{
    Kel::SetDocumentStorageFormat(nullptr);
    IStorage* storage = nullptr;
    EXPECT_EQ(Kel::CreateDocumentStorage(PathOf("a.kelkym"), nullptr, nullptr, 0, 0, &storage), E_NOTIMPL);
    EXPECT_EQ(Kel::OpenDocumentStorage(PathOf("a.kelkym"), nullptr, 0, 0, &storage), E_NOTIMPL);
    // The format is absent here too, so E_POINTER shows that the null result pointer is checked
    // first.
    EXPECT_EQ(Kel::CreateDocumentStorage(PathOf("a.kelkym"), nullptr, nullptr, 0, 0, nullptr), E_POINTER);
}

} // namespace
