/*
 * Checks the list of file types a document can be saved as, and the enumerator that hands them
 * out. The fixture fills the shared list with the built-in types before each test and releases it
 * afterwards. One fake storage provider is registered on first use and stays registered, so its
 * availability is set anew for each case.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/FileDescriptors.h"
#include "app/documents/recording/tests/FakeImportClass.h"

namespace recording_test {
namespace {

std::vector<Kel::COMPtr<IDocFileDescr>> All(IEnumDocFileDescr* enumerator)
{
    std::vector<Kel::COMPtr<IDocFileDescr>> list;
    IDocFileDescr* next = nullptr;
    ULONG fetched = 0;
    // Reads from the enumerator's current position to its end, one at a time. Attach takes over
    // the reference that Next hands out, so nothing is released here.
    while (enumerator->Next(1, &next, &fetched) == S_OK && fetched == 1) {
        list.emplace_back();
        list.back().Attach(next);
    }
    return list;
}

class FileDescriptorTest : public RecordingDocumentTest {
protected:
    void SetUp() override
    {
        RecordingDocumentTest::SetUp();
        ReleaseDocumentGlobals();
        AddBuiltInFileDescriptors();
    }
    void TearDown() override
    {
        ReleaseDocumentGlobals();
        RecordingDocumentTest::TearDown();
    }

    // A storage provider of the category, registered once for the test program.
    static FakeImportClass& Provider()
    {
        // A function-local static runs its initialiser once, however many tests ask for the
        // provider. The object is not deleted here, so the factory's registration stays valid.
        static FakeImportClass* provider = [] {
            ImportClassFacts facts;
            facts.classId = 0x7F020001;
            facts.category = &Quon::kStorageProviderCategory;
            facts.extension = u"prov";
            facts.formatId = 0x7F020002;
            auto* made = new FakeImportClass(facts);
            EXPECT_EQ(GetObjectFactory()->RegisterClassObject(made), S_OK);
            return made;
        }();
        return *provider;
    }
};

TEST_F(FileDescriptorTest, BuiltInFileTypesComeInTheirOrder)
{
    struct Expected {
        TQuonId id;
        std::u16string extension;
        UINT description;
        int32_t capabilities;
        int32_t scopes;
    };
    // The order is part of the check, as the data file type must come first. Two entries share the
    // extension txt, so only the id tells them apart.
    const Expected expected[] = {
        {SaveFormatIdData(), u"kelkym", kIdsKymarDataFile, kDataFileCapabilities, kWholeAndSelectionScopes},
        {SaveFormatIdText(), u"txt", kIdsTextFile, kOtherCapabilities, kWholeAndSelectionScopes},
        {SaveFormatIdSettings(), u"kelset", kIdsKymarSettingsFile, kOtherCapabilities, kWholeScope},
        {SaveFormatIdDataPadText(), u"txt", kIdsDataPadText, kOtherCapabilities, kWholeScope},
        {SaveFormatIdDataPadWorkbook(), u"xls", kIdsDataPadWorkbook, kOtherCapabilities, kWholeScope},
    };
    const auto& list = TheDocumentGlobals().fileDescriptors;
    ASSERT_EQ(list.size(), std::size(expected));
    EXPECT_EQ(GetDataFileDescriptor(), list[0].get());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        IDocFileDescr* descriptor = list[i].get();
        EXPECT_EQ(FormatIdOf(descriptor), expected[i].id);
        EXPECT_EQ(FindFileDescriptor(expected[i].id), descriptor);
        EXPECT_EQ(ExtensionOf(descriptor).View(), expected[i].extension);
        EXPECT_EQ(DescriptionOf(descriptor), FileTypeText(expected[i].description));
        EXPECT_FALSE(DescriptionOf(descriptor).IsEmpty());
        EXPECT_EQ(CapabilitiesOf(descriptor), expected[i].capabilities);
        EXPECT_EQ(ScopesOf(descriptor), expected[i].scopes);
    }
    // An unknown id gives null, and the helper accepts null by returning an empty text, so the two
    // can be chained.
    EXPECT_EQ(FindFileDescriptor(0x7F7F0001), nullptr);
    EXPECT_EQ(ExtensionOf(nullptr).Length(), 0);
}

TEST_F(FileDescriptorTest, SaveFormatsOfferAvailableProvidersThatSave)
{
    FakeImportClass& provider = Provider();
    struct Case {
        const char* name;
        ULONG availability;
        size_t count;
    };
    // Five built-in types plus the provider make 6; a provider that cannot save is left out, which
    // leaves 5.
    const Case cases[] = {{"provider saves", 0, 6}, {"provider only reads", 0x40000000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.availability = c.availability;
        const auto list = All(EnumSaveFormats(nullptr).get());
        ASSERT_EQ(list.size(), c.count);
        EXPECT_EQ(FormatIdOf(list[0].get()), SaveFormatIdData());
        if (c.count == 6) {
            // The provider is placed behind the built-in types, at index 5.
            EXPECT_EQ(FormatIdOf(list[5].get()), 0x7F020002u);
        }
    }
}

TEST_F(FileDescriptorTest, EnumeratorStepsSkipsAndClonesAtItsPosition)
{
    const auto enumerator = NewDescriptorEnumerator(TheDocumentGlobals().fileDescriptors);
    EXPECT_EQ(enumerator->Skip(3), S_OK);
    Kel::COMPtr<IEnumDocFileDescr> copy;
    // The copy is taken at position 3 and from then on moves independently of the original.
    ASSERT_EQ(enumerator->Clone(copy.ClearForOutput()), S_OK);

    IDocFileDescr* got[4] = {};
    ULONG fetched = 0;
    // Four are asked for but only the entries at 3 and 4 remain, so the call gives S_FALSE with
    // fetched at 2. The caller owns both references and releases them.
    EXPECT_EQ(enumerator->Next(4, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(FormatIdOf(got[0]), SaveFormatIdDataPadText());
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);

    // Still two entries, although the original has been read to its end in the meantime.
    EXPECT_EQ(All(copy.get()).size(), 2u);
    enumerator->Reset();
    EXPECT_EQ(All(enumerator.get()).size(), 5u);
    EXPECT_EQ(enumerator->Next(1, nullptr, nullptr), E_POINTER);
}

} // namespace
} // namespace recording_test
