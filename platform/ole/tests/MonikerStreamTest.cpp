// The stream form of monikers: what OleSaveToStream writes, OleLoadFromStream reads back,
// and damaged bytes are refused without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/ole/Moniker.h"
#include "platform/storage/Storage.h"

namespace {

// A failed call leaves the name null, and the text then comes back empty, so a later comparison
// fails instead of reading through a null pointer. The name is task memory and is freed here once
// copied.
std::u16string StreamDisplayName(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    std::u16string text = name ? name : u"";
    CoTaskMemFree(name);
    return text;
}

// TRUE hands the memory block to the stream, so the last Release frees both. The caller owns the
// reference returned.
IStream* NewStream()
{
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    return stream;
}

// Saving and writing leave the seek pointer behind the last byte, so a load without this step
// would find nothing to read.
void Rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// The size comes from Stat and does not depend on the seek pointer. Reading leaves that pointer at
// the end again, so a test that loads afterwards has to rewind first.
std::vector<uint8_t> BytesOf(IStream* stream)
{
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<uint8_t> bytes(size_t(stat.cbSize.QuadPart));
    Rewind(stream);
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), ULONG(bytes.size()), &read);
    return bytes;
}

IStream* StreamOf(const std::vector<uint8_t>& bytes)
{
    IStream* stream = NewStream();
    ULONG written = 0;
    if (!bytes.empty())
        stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    Rewind(stream);
    return stream;
}

// Joins in two steps, file with item and then that pair with a second item, so the composite has
// three parts and a path with a non-ASCII letter. The composite holds its own references; the
// caller releases just the one returned.
IMoniker* FileItemItem()
{
    IMoniker* file = nullptr;
    IMoniker* item = nullptr;
    IMoniker* composite = nullptr;
    CreateFileMoniker(u"/data/Bl\u00F6cke.kelkym", &file);
    CreateItemMoniker(u"!", u"2024-01-01T10:00:00/2024-01-01T10:00:05C1-2R1ST1", &item);
    CreateGenericComposite(file, item, &composite);
    IMoniker* second = nullptr;
    CreateItemMoniker(u"!", u"x", &second);
    IMoniker* whole = nullptr;
    CreateGenericComposite(composite, second, &whole);
    for (IMoniker* m : {file, item, composite, second})
        m->Release();
    return whole;
}

TEST(MonikerStream, EachKindReadsBackEqualAndSizeMaxIsExact)
{
    IMoniker* item = nullptr;
    IMoniker* file = nullptr;
    CreateItemMoniker(u"!", u"DatapadA1-B2", &item);
    CreateFileMoniker(u"/tmp/a b.kelkym", &file);
    // The third moniker is built inside the list, and its one reference is dropped with the others
    // at the end of the loop body.
    for (IMoniker* original : {item, file, FileItemItem()}) {
        IStream* stream = NewStream();
        ASSERT_EQ(OleSaveToStream(original, stream), S_OK);
        ULARGE_INTEGER size{};
        ASSERT_EQ(original->GetSizeMax(&size), S_OK);
        // OleSaveToStream puts the class id ahead of the moniker's own data, while GetSizeMax
        // counts the data alone. The test asks for an exact size, not just an upper bound.
        EXPECT_EQ(BytesOf(stream).size(), sizeof(CLSID) + size.QuadPart);

        Rewind(stream);
        IMoniker* loaded = nullptr;
        ASSERT_EQ(OleLoadFromStream(stream, IMoniker::iid, reinterpret_cast<void**>(&loaded)), S_OK);
        EXPECT_EQ(loaded->IsEqual(original), S_OK);
        EXPECT_EQ(StreamDisplayName(loaded), StreamDisplayName(original));
        // The two start out different, so calls that write nothing cannot pass as equal kinds.
        DWORD kind = 0, loadedKind = 1;
        original->IsSystemMoniker(&kind);
        loaded->IsSystemMoniker(&loadedKind);
        EXPECT_EQ(kind, loadedKind);
        loaded->Release();
        stream->Release();
        original->Release();
    }
}

TEST(MonikerStream, NoObjectWritesTheNullClassAndReadsBackAsNone)
{
    IStream* stream = NewStream();
    ASSERT_EQ(OleSaveToStream(nullptr, stream), S_OK);
    Rewind(stream);
    // A non-null start value makes the null check below prove that the load cleared the pointer.
    IMoniker* loaded = reinterpret_cast<IMoniker*>(1);
    EXPECT_EQ(OleLoadFromStream(stream, IMoniker::iid, reinterpret_cast<void**>(&loaded)), S_FALSE);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(OleSaveToStream(nullptr, nullptr), E_INVALIDARG);
    stream->Release();
}

TEST(MonikerStream, DamagedBytesAreRefused)
{
    IMoniker* whole = FileItemItem();
    IStream* saved = NewStream();
    ASSERT_EQ(OleSaveToStream(whole, saved), S_OK);
    const std::vector<uint8_t> good = BytesOf(saved);
    saved->Release();
    whole->Release();

    // The bytes are taken by value, so each damaged case starts from its own copy of the good
    // stream.
    auto at = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // A class id takes 16 bytes, so the part count sits at offset 16, the first part's class id at
    // 20 and the length of its path at 36.
    const size_t partCount = sizeof(CLSID);
    const size_t firstPathLength = partCount + 4 + sizeof(CLSID);
    std::vector<uint8_t> compositeInComposite = good;
    std::memcpy(compositeInComposite.data() + partCount + 4, &CLSID_CompositeMoniker, sizeof(CLSID));
    std::vector<uint8_t> unknownClass = good;
    unknownClass[0] ^= 0xFF;

    // The first cut keeps 36 + 7 = 43 bytes: the four length bytes and three bytes of the path.
    // The second stops after 9 of the 16 class id bytes. The other cases keep the full length and
    // change one field.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        HRESULT expected;
    } cases[] = {
        {"cut in a text", std::vector<uint8_t>(good.begin(), good.begin() + firstPathLength + 7), STG_E_READFAULT},
        {"cut in the class id", std::vector<uint8_t>(good.begin(), good.begin() + 9), STG_E_READFAULT},
        {"text longer than any", at(good, firstPathLength, 0x7FFFFFFF), STG_E_DOCFILECORRUPT},
        {"one part only", at(good, partCount, 1), STG_E_DOCFILECORRUPT},
        {"millions of parts", at(good, partCount, 5000000), STG_E_DOCFILECORRUPT},
        {"a composite as a part", compositeInComposite, STG_E_DOCFILECORRUPT},
        {"not a moniker", unknownClass, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStream* stream = StreamOf(c.bytes);
        IMoniker* loaded = reinterpret_cast<IMoniker*>(1);
        EXPECT_EQ(OleLoadFromStream(stream, IMoniker::iid, reinterpret_cast<void**>(&loaded)), c.expected);
        EXPECT_EQ(loaded, nullptr);
        stream->Release();
    }
}

} // namespace
