// The clipboard within one process: delayed rendering, reading back, flushing.
#include <gtest/gtest.h>

#include "platform/ui/Metafile.h"
#include "platform/ui/clipboard/tests/TestDataObject.h"

namespace {

struct ClipboardTest : testing::Test {
    // The clipboard outlasts a single test, so each one ends by emptying it, even after a failed
    // ASSERT.
    void TearDown() override { OleSetClipboard(nullptr); }
};

// Follows one object through its stay on the clipboard, using its rendering count and the gone
// flag.
TEST_F(ClipboardTest, RendersOnlyWhenReadAndReadsTextAndARegisteredFormatBack)
{
    bool gone = false;
    auto* source = new TestDataObject(u"Kanal 1 \u00B5V", "samples", nullptr, &gone);
    ASSERT_EQ(OleSetClipboard(source), S_OK);
    EXPECT_EQ(source->renderings, 0);
    EXPECT_EQ(OleIsCurrentClipboard(source), S_OK);

    IDataObject* clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    std::u16string text;
    EXPECT_EQ(ReadText(*clipboard, CF_UNICODETEXT, text), S_OK);
    EXPECT_EQ(text, u"Kanal 1 \u00B5V");
    std::string contents;
    EXPECT_EQ(ReadContents(*clipboard, contents), S_OK);
    EXPECT_EQ(contents, "samples");
    // One rendering for the text and one for the contents; putting the object on the clipboard
    // cost none.
    EXPECT_EQ(source->renderings, 2);

    FORMATETC unknown{CLIPFORMAT(RegisterClipboardFormatW(u"Nobody's")), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    // A registered format that the source does not offer is refused alike by GetData and
    // QueryGetData.
    EXPECT_EQ(clipboard->GetData(&unknown, &medium), DV_E_FORMATETC);
    EXPECT_EQ(clipboard->QueryGetData(&unknown), DV_E_FORMATETC);
    clipboard->Release();

    source->Release();
    EXPECT_FALSE(gone);  // the clipboard holds it
    // The test gave up its reference above, so emptying the clipboard drops the last one and
    // destroys the source.
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_TRUE(gone);
    EXPECT_EQ(OleGetClipboard(nullptr), E_INVALIDARG);
}

TEST_F(ClipboardTest, AFlushKeepsEveryFormatAfterTheObjectIsGone)
{
    TMemoryDC reference(100, 100);
    // An uneven frame, 2000 by 1000, serves as the mark by which the picture is recognized after
    // the flush.
    TRect frame(0, 0, 2000, 1000);
    TEnhMetaFileDC recorder(reference, &frame);
    recorder.FillRect(TRect(0, 0, 10, 10), TColor::Black);
    HENHMETAFILE picture = recorder.Close();
    ASSERT_NE(picture, nullptr);

    bool gone = false;
    auto* source = new TestDataObject(u"flushed", "kept", picture, &gone);
    ASSERT_EQ(OleSetClipboard(source), S_OK);
    source->Release();
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    // Nothing refers to the source any more, so what is read below can only come from the rendered
    // copies.
    EXPECT_TRUE(gone);
    EXPECT_EQ(OleIsCurrentClipboard(nullptr), S_FALSE);

    IDataObject* clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    std::u16string text;
    EXPECT_EQ(ReadText(*clipboard, CF_UNICODETEXT, text), S_OK);
    EXPECT_EQ(text, u"flushed");
    EXPECT_EQ(ReadText(*clipboard, CF_TEXT, text), S_OK);  // the other text form is made too
    EXPECT_EQ(text, u"flushed");
    std::string contents;
    EXPECT_EQ(ReadContents(*clipboard, contents), S_OK);
    EXPECT_EQ(contents, "kept");

    FORMATETC asPicture{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF};
    STGMEDIUM medium;
    ASSERT_EQ(clipboard->GetData(&asPicture, &medium), S_OK);
    ENHMETAHEADER header;
    ASSERT_NE(GetEnhMetaFileHeader(medium.hEnhMetaFile, sizeof header, &header), 0u);
    EXPECT_EQ(TRect(header.rclFrame), frame);
    // Gives back the medium; a lent metafile is not deleted by this, only its lender's reference
    // is dropped.
    ReleaseStgMedium(&medium);

    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(clipboard->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC all[8];
    ULONG count = 0;
    // Asking for 8 when there are 4 returns S_FALSE, with the number delivered in count.
    EXPECT_EQ(formats->Next(8, all, &count), S_FALSE);
    EXPECT_EQ(count, 4u);  // text in both forms, the storage, the picture
    formats->Release();
    clipboard->Release();
    // The flush made its own copy of the metafile, so the test still has to delete the one it
    // recorded.
    DeleteEnhMetaFile(picture);
}

// A flushed entry keeps the medium kinds it was rendered with. Asking for the storage as global
// memory finds no shared kind, so the answer is DV_E_FORMATETC although the format number is
// there.
TEST_F(ClipboardTest, AStorageFormatIsNotHandedOutAsSomethingElse)
{
    auto* source = new TestDataObject(u"t", "c");
    ASSERT_EQ(OleSetClipboard(source), S_OK);
    source->Release();
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    IDataObject* clipboard = nullptr;
    ASSERT_EQ(OleGetClipboard(&clipboard), S_OK);
    FORMATETC asMemory{CLIPFORMAT(TestDataObject::DataFormat()), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium;
    EXPECT_EQ(clipboard->GetData(&asMemory, &medium), DV_E_FORMATETC);
    clipboard->Release();
}

}  // namespace
