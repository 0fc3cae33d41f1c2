// Copying a selection of a recording, the formats its data object renders, the clipboard at
// exit, pasting from the desktop's clipboard, and live link objects.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>

#include "app/data/segments/KymarDataTextWriter.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/clipboard/ClipboardCommands.h"
#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/clipboard/Renderers.h"
#include "app/documents/clipboard/tests/ClipboardTestSupport.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"
#include "controls/fonts/ReferenceDC.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "platform/com/TaskMemory.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/registry/Registry.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace {

using namespace clipboard_test;

// The tests use ticks as positions: the recording has one segment, so the copied range is 300
// ticks per channel, from 100 up to but not including 400.
constexpr uint32_t kTicks = 3000;
constexpr uint32_t kStart = 100;
constexpr uint32_t kEnd = 400;

FORMATETC Asked(CLIPFORMAT format, DWORD tymed) { return RendererFormat(format, tymed); }

// RegisterClipboardFormatW gives the same number for the same name within a session, and
// registered numbers fit 16 bits, so the narrowing cast loses nothing.
CLIPFORMAT Registered(const char16_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }

// Reads up to the first NUL, so the memory must be non-null and terminated. The text is copied out
// before the unlock because the pointer holds only while the memory is locked; the handle stays
// the caller's.
std::u16string TextOf(HGLOBAL memory)
{
    const auto* text = static_cast<const char16_t*>(GlobalLock(memory));
    std::u16string copy(text);
    GlobalUnlock(memory);
    return copy;
}

// A progress that cancels by itself: Step answers 0 until the given step and 1 from there on. With
// 2, the first step goes on and the second one cancels.
class FakeProgress final : public ComObject<IProgress> {
public:
    explicit FakeProgress(int cancelAt) : m_cancelAt(cancelAt) {}
    HRESULT Step() override { return ++steps >= m_cancelAt ? 1 : 0; }
    HRESULT SetProgress(LONG) override { return 0; }
    HRESULT SetMessage(IAutoKelString*) override { return S_OK; }
    int steps = 0;

private:
    int m_cancelAt;
};

// Bytes under the own format, as another program offers them.
class ForeignData final : public ComObject<IDataObject> {
public:
    explicit ForeignData(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // The medium is cleared first, so a refused request leaves nothing in it to release. On
    // success the caller gets a fresh block at each call and frees it with ReleaseStgMedium.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        *medium = STGMEDIUM();
        // The medium is tested as a bit mask, so a request that also allows other media is still
        // served from global memory.
        if (format->cfFormat != OwnClipboardFormat() || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, m_bytes.size());
        std::memcpy(GlobalLock(medium->hGlobal), m_bytes.data(), m_bytes.size());
        GlobalUnlock(medium->hGlobal);
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // The exit test expects a successful query for this object's data through OleGetClipboard, so
    // that answer cannot come from this method.
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) override
    {
        *enumerator = FormatEnumerator::Create({RendererFormat(OwnClipboardFormat(), TYMED_HGLOBAL)});
        return S_OK;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<uint8_t> m_bytes;
};

// Counts what an object tells its sinks. The one class serves both kinds of connection: data
// changes arrive through DAdvise, renames and closings through the OLE object's Advise.
class Sink final : public ComObject<IAdviseSink> {
public:
    void OnDataChange(FORMATETC*, STGMEDIUM*) override { ++changes; }
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override { ++renames; }
    void OnSave() override {}
    void OnClose() override { ++closes; }
    int changes = 0;
    int renames = 0;
    int closes = 0;
};

class CopyPasteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UnitConvert::InstallUnitsLibrary();
        handlers_test::TestFramework::Get().objects.RegisterClassObject(&Service());
    }

    // Made at the first call and kept until the process ends, since the framework's registration
    // points to it. What one test leaves in it would therefore reach the next, which is why
    // TearDown sets its clipboard to null.
    static DataObjectBaseClass& Service()
    {
        static DataObjectBaseClass service;
        return service;
    }

    void SetUp() override
    {
        // The pointer is a plain one that holds the reference from construction; TearDown gives it
        // back after the registration has been revoked.
        m_log = new CaughtBootLog;
        ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_logCookie),
                  S_OK);
        ClipboardServices services;
        // Stands in for the options dialog. It notes what was offered before it overwrites
        // anything, as the record serves for both the offer and the answer. The link choice is
        // only noted as offered or not, and its value stays as the caller set it.
        services.chooseTextOptions = [this](HWND, const Kel::String& caption, SelectionRecord& options, int32_t count,
                                            bool* link) {
            ++m_dialogs;
            m_caption = caption;
            m_offeredIgnoreRegional = options.ignoreRegional;
            m_offeredMask = options.channelMask;
            // Set before m_choose runs, so a test's own choice has the last word. The record is
            // changed even when the answer is a cancel.
            options.ignoreRegional = m_chooseIgnoreRegional;
            if (m_choose)
                m_choose(options);
            m_offeredLink = link != nullptr;
            return m_confirm;
        };
        // The former services are kept for TearDown. Tests that need a progress or a page kit
        // change the installed ones in place, and those changes go away with them.
        m_previousServices = SetClipboardServices(std::move(services));
        m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            m_boxes.push_back(call);
            return m_boxAnswer;
        });
        m_a.Select(kStart, kEnd);
    }
    void TearDown() override
    {
        Service().SetClipboard(nullptr);
        Kel::SetAppMessageBox(m_previousBox);
        SetClipboardServices(std::move(m_previousServices));
        CoRevokeClassObject(m_logCookie);
        m_log->Release();
    }

    CaughtBootLog* m_log = nullptr;
    DWORD m_logCookie = 0;
    ClipboardServices m_previousServices;
    Kel::AppMessageBoxFunction m_previousBox;
    std::vector<Kel::MessageBoxCall> m_boxes;
    // Refuses to keep the data at exit unless a test sets 6, the answer that keeps it.
    int m_boxAnswer = 7;
    int m_dialogs = 0;
    bool m_confirm = true;
    bool m_chooseIgnoreRegional = false;
    // Optional; when empty, the dialog changes only the regional setting.
    std::function<void(SelectionRecord&)> m_choose;
    bool m_offeredIgnoreRegional = false;
    bool m_offeredLink = false;
    uint32_t m_offeredMask = 0;
    Kel::String m_caption;
    // The two recordings share no sample value: this one runs from 0 to 2999 and from 100 to 3099,
    // while the other starts at 5000. Pasted samples that match this one cannot have come from the
    // target.
    FakeDocument m_a{kTicks, 0};
    FakeDocument m_b{50, 5000};
};

// Lists format and medium in the order offered, so a comparison checks the order too. The failure
// is reported with EXPECT because ASSERT cannot be used in a function that returns a value; the
// test of the pointer in the loop then covers a missing enumerator.
std::vector<std::pair<CLIPFORMAT, DWORD>> FormatsOf(IDataObject* data)
{
    std::vector<std::pair<CLIPFORMAT, DWORD>> formats;
    COMPtr<IEnumFORMATETC> walk;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_GET, walk.ClearForOutput()), S_OK);
    FORMATETC format{};
    // A null count is allowed only because a single element is asked for at a time.
    while (walk && walk->Next(1, &format, nullptr) == S_OK)
        formats.emplace_back(format.cfFormat, format.tymed);
    return formats;
}

TEST_F(CopyPasteTest, CopyOffersTheLinkFormatsOnlyForASavedDocument)
{
    const std::vector<std::pair<CLIPFORMAT, DWORD>> own = {
        {OwnClipboardFormat(), TYMED_ISTORAGE}, {CLIPFORMAT(CF_UNICODETEXT), TYMED_HGLOBAL}, {CLIPFORMAT(CF_ENHMETAFILE), TYMED_ENHMF}};
    for (bool saved : {false, true}) {
        // An empty path makes the document's GetMoniker fail, which is how it shows that it was
        // never saved.
        m_a.path = saved ? u"/data/a.kelkym" : u"";
        ASSERT_EQ(CopySelection(m_a, nullptr), S_OK);
        IDataObject* copied = Service().LastOnClipboard();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(OleIsCurrentClipboard(copied), S_OK);
        auto expected = own;
        if (saved) {
            // The link formats must come after the recording's own ones: programs take the first
            // format they know, so the order of the list matters.
            expected.emplace_back(Registered(kLinkSourceFormatName), TYMED_ISTREAM);
            expected.emplace_back(Registered(kLinkSourceDescriptorFormatName), TYMED_HGLOBAL);
        }
        EXPECT_EQ(FormatsOf(copied), expected) << saved;
    }
    // Nothing to copy: the clipboard keeps what it had.
    IDataObject* before = Service().LastOnClipboard();
    // The view now reports the range 0 to 0, which is empty, although the selection still spans
    // 300 ticks. S_FALSE is a success code, so a caller has to compare the result to learn that
    // nothing was copied.
    m_a.viewShowsData = false;
    EXPECT_EQ(CopySelection(m_a, nullptr), S_FALSE);
    EXPECT_EQ(Service().LastOnClipboard(), before);
}

// The document is unsaved here, so the object has exactly three formats, and the counts of the
// enumerator checks rest on that.
TEST_F(CopyPasteTest, DataObjectAnswersItsRenderersAndWalksItsFormatsInPlace)
{
    COMPtr<SelectedData> data = BuildSelectedData(m_a, nullptr, true);
    ASSERT_TRUE(data);
    // Matches every format, aspect and medium. It is good for an advise connection but not for a
    // query, which has to name something that can be rendered.
    FORMATETC wildcard{0, nullptr, 0xFFFFFFFF, -1, 0xFFFFFFFF};
    EXPECT_EQ(data->QueryGetData(&wildcard), DV_E_FORMATETC);
    COMPtr<Sink> sink(new Sink);
    // The smart pointer took a reference of its own, so the one from construction is dropped;
    // without this the sink would never be freed.
    sink->Release();
    // Has to come before the first DAdvise: the error is the one expected while no connection has
    // ever been made.
    EXPECT_EQ(data->DUnadvise(1), E_UNEXPECTED);
    DWORD connection = 0;
    EXPECT_EQ(data->DAdvise(&wildcard, 0, sink.get(), &connection), S_OK);
    FORMATETC text = Asked(CF_UNICODETEXT, TYMED_HGLOBAL);
    EXPECT_EQ(data->QueryGetData(&text), S_OK);
    FORMATETC bitmap = Asked(CF_BITMAP, TYMED_HGLOBAL);
    EXPECT_EQ(data->QueryGetData(&bitmap), DV_E_FORMATETC);
    EXPECT_EQ(data->DAdvise(&bitmap, 0, sink.get(), &connection), DV_E_FORMATETC);
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&bitmap, &medium), DV_E_FORMATETC);

    COMPtr<IEnumFORMATETC> walk;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, walk.ClearForOutput()), S_OK);
    COMPtr<IEnumFORMATETC> none;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, none.ClearForOutput()), E_FAIL);
    FORMATETC formats[3]{};
    // Without a count the caller could not tell how many elements it got, so this is refused, and
    // the position must not move. After the skip of one, the clone still finds two of the three
    // formats; had the refused call advanced by two, it would find none.
    EXPECT_EQ(walk->Next(2, formats, nullptr), E_POINTER);
    EXPECT_EQ(walk->Skip(1), S_OK);
    COMPtr<IEnumFORMATETC> copy;
    ASSERT_EQ(walk->Clone(copy.ClearForOutput()), S_OK);
    ULONG fetched = 0;
    EXPECT_EQ(copy->Next(3, formats, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(formats[0].cfFormat, CF_UNICODETEXT);
    // The enumerator keeps its data object alive.
    data.Reset();
    // This rewinds the enumerator, unlike the line above, which drops the smart pointer's
    // reference to the data object.
    copy->Reset();
    EXPECT_EQ(copy->Next(1, formats, nullptr), S_OK);
    EXPECT_EQ(formats[0].cfFormat, OwnClipboardFormat());
    // Only two formats are left after the one just read, so the skip stops at the end and says so
    // with S_FALSE.
    EXPECT_EQ(copy->Skip(5), S_FALSE);

    // The one service cannot be multiplied: creation fails even with a null first argument, and
    // the result stays null.
    IUnknown* inner = nullptr;
    EXPECT_EQ(Service().CreateInstance(nullptr, &inner), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
}

// Once answered, a cancel included, the options stand for the object's later renderings.
TEST_F(CopyPasteTest, TextAsksItsOptionsOncePerObjectAndACancelGivesAnEmptyText)
{
    // The confirmed object has to come first, since its answer is what the last check expects the
    // second object's dialog to offer.
    for (bool confirm : {true, false}) {
        m_confirm = confirm;
        // Reset for each object, so the count below covers its two renderings together.
        m_dialogs = 0;
        m_chooseIgnoreRegional = true;
        COMPtr<SelectedData> data = BuildSelectedData(m_a, nullptr, true);
        ASSERT_TRUE(data);
        for (int i = 0; i < 2; ++i) {
            FORMATETC text = Asked(CF_UNICODETEXT, TYMED_HGLOBAL);
            STGMEDIUM medium{};
            ASSERT_EQ(data->GetData(&text, &medium), S_OK);
            ASSERT_EQ(medium.tymed, TYMED_HGLOBAL);
            ASSERT_NE(medium.hGlobal, nullptr);
            const std::u16string written = TextOf(medium.hGlobal);
            // Only the first rendering after a cancel is empty. The second does not ask again and
            // writes the full text with the options as they stand.
            if (confirm || i > 0) {
                // Shrunk to the characters written, NUL included.
                EXPECT_EQ(GlobalSize(medium.hGlobal), (written.size() + 1) * sizeof(char16_t));
                size_t rows = 0;
                for (size_t at = written.find(u"\r\n"); at != std::u16string::npos; at = written.find(u"\r\n", at + 2))
                    ++rows;
                // A lower bound, because the settings and comments in the text may add lines to
                // the 300 rows of samples.
                EXPECT_GE(rows, kEnd - kStart);
                EXPECT_NE(written.find(u'\t'), std::u16string::npos);
            } else {
                // One UTF-16 NUL: a cancelled dialog still gives valid, empty text, unlike a
                // cancelled progress, which gives no memory at all.
                EXPECT_EQ(GlobalSize(medium.hGlobal), 2u);
                EXPECT_TRUE(written.empty());
            }
            ReleaseStgMedium(&medium);
        }
        EXPECT_EQ(m_dialogs, 1) << confirm;
        EXPECT_FALSE(m_offeredLink);
        // Bits 0 and 1, one for each of the recording's two channels.
        EXPECT_EQ(m_offeredMask, 3u);
        EXPECT_EQ(m_caption, ClipboardText(kIdsTextOptionsCaption));
        EXPECT_EQ(data->Snapshot().arrays.flags, (std::vector<bool>{true, true}));
    }
    // The first (confirmed) answer to ignore regional options is offered to later objects.
    EXPECT_TRUE(m_offeredIgnoreRegional);
}

TEST_F(CopyPasteTest, TheChosenTextOptionsShapeTheText)
{
    m_choose = [](SelectionRecord& options) {
        // Bit 1 alone picks the second channel. With the time column off as well, each row holds a
        // single value and no tab.
        options.channelMask = 0b10;
        options.reduction = 10;
        options.includeTime = false;
        options.includeComments = false;
        options.includeSettings = false;
    };
    COMPtr<SelectedData> data = BuildSelectedData(m_a, nullptr, true);
    ASSERT_TRUE(data);
    FORMATETC text = Asked(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&text, &medium), S_OK);
    ASSERT_NE(medium.hGlobal, nullptr);
    const std::u16string written = TextOf(medium.hGlobal);
    ReleaseStgMedium(&medium);
    // One value a row, every tenth tick of the second channel.
    EXPECT_EQ(written.find(u'\t'), std::u16string::npos);
    size_t rows = 0;
    for (size_t at = written.find(u"\r\n"); at != std::u16string::npos; at = written.find(u"\r\n", at + 2))
        ++rows;
    // Exact this time, since comments and settings are left out: 300 ticks with every tenth
    // written make 30 rows.
    EXPECT_EQ(rows, (kEnd - kStart) / 10);

    // The same choices put directly to the text writer, so the rendered text can be compared
    // character by character. This also fixes how the options map to the writer: reduction becomes
    // the step, and the settings option becomes the headers.
    TextExportSettings settings;
    settings.channelMask = 0b10;
    settings.step = 10;
    settings.timeColumn = false;
    settings.alwaysSeconds = true;
    settings.comments = false;
    settings.headers = false;
    settings.clipOutOfRange = false;
    KymarDataTextWriter writer(&data->GetRecording(), data->RenderStart(), data->RenderEnd(), settings,
                               data->DisplayTimeFormat() | 0x80000000u);
    Kel::OStringStream expected;
    // The body is empty because the call itself writes the line; it returns false when there are
    // no more.
    while (writer.WriteNextLine(expected)) {
    }
    EXPECT_EQ(written, std::u16string(expected.str().View()));
    // The choice is written back to the object's channel flags: a clear bit 0 turns the first
    // channel off, and bit 1 keeps the second.
    EXPECT_EQ(data->Snapshot().arrays.flags, (std::vector<bool>{false, true}));
}

TEST_F(CopyPasteTest, CancellingTheProgressGivesNoTextAndABootLogLine)
{
    COMPtr<FakeProgress> progress(new FakeProgress(2));
    progress->Release();
    // The shared pointer gets a deleter that does nothing, as the object is reference counted and
    // belongs to the smart pointer above. The function refers to that local pointer, so it must
    // not be called once the test body has ended.
    GetClipboardServices().makeProgress = [&](unsigned, const Kel::String&) {
        return std::shared_ptr<IProgress>(progress.get(), [](IProgress*) {});
    };
    COMPtr<SelectedData> data = BuildSelectedData(m_a, nullptr, true);
    FORMATETC text = Asked(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&text, &medium), S_OK);
    EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
    // GetData reports success with a null handle when the rendering was broken off, so its callers
    // must check the handle as well as the result.
    EXPECT_EQ(medium.hGlobal, nullptr);
    // Equal to the step that cancelled, which shows that the renderer stops there and takes no
    // further step.
    EXPECT_EQ(progress->steps, 2);
    EXPECT_TRUE(m_log->Has(u"KymarDataAsText::Render exception :"));
}

// Writes through a pointer into the kit, because the renderer owns the mapping and the test looks
// at the width only after the rendering.
class FakeMapping final : public PageMapping {
public:
    explicit FakeMapping(int* width) : m_width(width) {}
    void SetPixelWidth(int width) override { *m_width = width; }

private:
    int* m_width;
};

// Reports its layout through a pointer as well, so the kit must outlive its pages. The failure is
// raised in Draw and not earlier, so the layout can be checked in the failing case too.
class FakePage final : public PageOfData {
public:
    FakePage(TRect* laidOut, bool fails) : m_laidOut(laidOut), m_fails(fails) {}
    void Layout(const TRect& rect, TDC&) override { *m_laidOut = rect; }
    void Prepare() override {}
    void Draw(TDC& dc) override
    {
        if (m_fails)
            throw XKel(Kel::String(u"no pen"), E_FAIL);
        dc.MoveTo(0, 0);
        dc.LineTo(100, 100);
    }

private:
    TRect* m_laidOut;
    bool m_fails;
};

// Records what the picture renderer asks for and hands out the fakes above. The recorded values
// stay until the next rendering overwrites them.
class FakePageKit final : public PageKit {
public:
    std::unique_ptr<PageMapping> MakeMapping(KymarMemData&, uint32_t start, uint32_t end, TDC&) override
    {
        range = {start, end};
        return std::make_unique<FakeMapping>(&pixelWidth);
    }
    // The fixed width has no meaning of its own; the test only has to recognise it when it comes
    // back through SetPixelWidth.
    int ProbeDataWidth(PageMapping&, int channel, double top, double bottom, const TRect&, TDC&) override
    {
        probe = {channel, top, bottom};
        return 555;
    }
    std::unique_ptr<PageOfData> MakePage(PageMapping&, const PageContents& contents) override
    {
        title = contents.title;
        // Copies the values, as the contents hold only a pointer to them.
        tops = *contents.channelTops;
        return std::make_unique<FakePage>(&laidOut, fails);
    }
    bool fails = false;
    std::pair<uint32_t, uint32_t> range;
    std::tuple<int, double, double> probe;
    int pixelWidth = 0;
    TRect laidOut;
    Kel::String title;
    std::vector<float> tops;
};

TEST(PictureRect, IsTheFrameInReferenceDevicePixelsTruncated)
{
    // In the first case 1200 pixels over 300 mm are 4 per mm, so the expected 760 by 520 is a
    // frame of 190 by 130 mm. The second gives 190 * 960 / 254 = 718.1 and 130 * 720 / 190 =
    // 492.6; the expected 492 shows the fraction is cut off, not rounded. Dividing 960 by 254 in
    // integers first would lose far more.
    struct Case {
        int horzRes, vertRes, horzSize, vertSize;
        TRect expected;
    } const cases[] = {{1200, 900, 300, 225, {0, 0, 760, 520}}, {960, 720, 254, 190, {0, 0, 718, 492}}};
    for (const Case& c : cases) {
        const TRect rect = PictureRect(c.horzRes, c.vertRes, c.horzSize, c.vertSize);
        EXPECT_EQ(rect.right, c.expected.right) << c.horzRes;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.horzRes;
    }
}

TEST_F(CopyPasteTest, PictureDrawsThePageInTheFrameAndLogsAFailure)
{
    auto kit = std::make_shared<FakePageKit>();
    GetClipboardServices().pageKit = kit;
    Kel::ReferenceDC reference;
    // Computed from the reference device at run time, since its resolution and size may differ
    // between machines.
    const TRect expected = PictureRect(reference.GetDeviceCaps(HORZRES), reference.GetDeviceCaps(VERTRES),
                                       reference.GetDeviceCaps(HORZSIZE), reference.GetDeviceCaps(VERTSIZE));
    for (bool fails : {false, true}) {
        kit->fails = fails;
        COMPtr<SelectedData> data = BuildSelectedData(m_a, nullptr, true);
        FORMATETC picture = Asked(CF_ENHMETAFILE, TYMED_ENHMF);
        STGMEDIUM medium{};
        ASSERT_EQ(data->GetData(&picture, &medium), S_OK);
        EXPECT_EQ(medium.tymed, TYMED_ENHMF);
        EXPECT_EQ(kit->pixelWidth, 555);
        EXPECT_EQ(kit->probe, std::make_tuple(0, 32000.0, -32000.0));
        EXPECT_EQ(kit->range, std::make_pair(data->RenderStart(), data->RenderEnd()));
        EXPECT_EQ(kit->tops, (std::vector<float>{1.0f, 2.0f}));
        EXPECT_EQ(kit->title, ClipboardText(kIdsPictureTitle));
        EXPECT_EQ(kit->laidOut.right, expected.right);
        EXPECT_EQ(kit->laidOut.bottom, expected.bottom);
        // A page that throws must not make GetData fail: the handle is null, the exception's text
        // goes to the log, and there is no metafile to inspect or release.
        if (fails) {
            EXPECT_EQ(medium.hEnhMetaFile, nullptr);
            EXPECT_TRUE(m_log->Has(u"KymarDataAsMetafileRenderer::Render exception : no pen"));
            continue;
        }
        ASSERT_NE(medium.hEnhMetaFile, nullptr);
        ENHMETAHEADER header;
        ASSERT_NE(GetEnhMetaFileHeader(medium.hEnhMetaFile, sizeof header, &header), 0u);
        EXPECT_EQ(header.rclFrame.right, kPictureFrameWidth);
        EXPECT_EQ(header.rclFrame.bottom, kPictureFrameHeight);
        ReleaseStgMedium(&medium);
    }
}

TEST_F(CopyPasteTest, LinkFormatsNameTheRangeUnderTheDocumentsMoniker)
{
    const std::u16string key = u"CLSID\\{1637B951-D0A5-11CF-97FA-00C0DF492697}";
    // The descriptor's user type name is expected to be this key's default value. The key is
    // removed at the end because the registry outlasts the test.
    ASSERT_EQ(registry::SetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, u"Kymar Data"), ERROR_SUCCESS);
    m_a.path = u"/data/a.kelkym";
    for (bool confirm : {true, false}) {
        m_confirm = confirm;
        // A new copy in each pass, because an object asks for its options only once and would not
        // notice the changed answer.
        ASSERT_EQ(CopySelection(m_a, nullptr), S_OK);
        IDataObject* copied = Service().LastOnClipboard();
        FORMATETC link = Asked(Registered(kLinkSourceFormatName), TYMED_ISTREAM);
        STGMEDIUM medium{};
        ASSERT_EQ(copied->GetData(&link, &medium), S_OK);
        ASSERT_NE(medium.pstm, nullptr);
        EXPECT_TRUE(m_offeredLink);
        STATSTG stat{};
        medium.pstm->Stat(&stat, STATFLAG_NONAME);
        if (!confirm) {
            // After a cancel the stream is there but empty, so a reader finds no moniker to load.
            EXPECT_EQ(stat.cbSize.QuadPart, 0u);
            ReleaseStgMedium(&medium);
            continue;
        }
        COMPtr<IMoniker> moniker;
        // The moniker comes first and the class follows it in the same stream. Both reads go on
        // from the stream's position, so they have to stay in this order.
        ASSERT_EQ(OleLoadFromStream(medium.pstm, IMoniker::iid, moniker.ClearForOutputVoid()), S_OK);
        CLSID written{};
        EXPECT_EQ(ReadClassStm(medium.pstm, &written), S_OK);
        EXPECT_EQ(written, kLinkClassId);
        ReleaseStgMedium(&medium);
        COMPtr<IBindCtx> context;
        CreateBindCtx(0, context.ClearForOutput());
        LPOLESTR name = nullptr;
        ASSERT_EQ(moniker->GetDisplayName(context.get(), nullptr, &name), S_OK);
        const std::u16string display(name);
        CoTaskMemFree(name);
        // Searching backwards from position 0 is a test for the prefix. The exclamation mark
        // separates the file's moniker from the item that names the range.
        EXPECT_EQ(display.rfind(u"/data/a.kelkym!", 0), 0u) << std::string(display.begin(), display.end());

        FORMATETC descriptor = Asked(Registered(kLinkSourceDescriptorFormatName), TYMED_HGLOBAL);
        ASSERT_EQ(copied->GetData(&descriptor, &medium), S_OK);
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(medium.hGlobal));
        // The strings are found by byte offsets from the start of the block, so the head is copied
        // out and the base pointer kept until both strings have been read, before the unlock.
        ObjectDescriptor head;
        std::memcpy(&head, bytes, sizeof head);
        const std::u16string userType(reinterpret_cast<const char16_t*>(bytes + head.dwFullUserTypeName));
        const std::u16string source(reinterpret_cast<const char16_t*>(bytes + head.dwSrcOfCopy));
        GlobalUnlock(medium.hGlobal);
        EXPECT_EQ(head.clsid, kLinkClassId);
        EXPECT_EQ(head.dwStatus, 64u);
        EXPECT_EQ(head.dwFullUserTypeName, 52u);
        EXPECT_EQ(userType, u"Kymar Data");
        // The strings follow the 52-byte head without a gap, each with its NUL. "Kymar Data" takes
        // 11 characters or 22 bytes, so the source text starts at 74, and the total size ends
        // right behind it.
        EXPECT_EQ(head.dwSrcOfCopy, 52u + 2 * (userType.size() + 1));
        EXPECT_EQ(head.cbSize, head.dwSrcOfCopy + 2 * (source.size() + 1));
        // The source text is only the beginning of the item: the moniker's item goes on with the
        // options and the link flag.
        EXPECT_EQ(display.substr(std::u16string(u"/data/a.kelkym!").size(), source.size()), source);
        ReleaseStgMedium(&medium);
    }
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

TEST_F(CopyPasteTest, CopiedRangePastesIntoAnotherDocumentThroughTheDesktopClipboard)
{
    ASSERT_EQ(CopySelection(m_a, nullptr), S_OK);
    // The user keeps the data: every format is rendered into the desktop's clipboard.
    m_boxAnswer = 6;
    EXPECT_EQ(Service().FlushAtExit(), S_OK);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, ClipboardText(kIdsKeepOnClipboard));
    EXPECT_EQ(m_boxes[0].style, 0x124u);
    // The service has let go of its object, so the paste below has to read the data back from the
    // desktop's clipboard.
    EXPECT_EQ(Service().LastOnClipboard(), nullptr);

    ASSERT_EQ(PasteRecordingData(m_b, false), S_OK);
    EXPECT_EQ(m_b.pastes, 1);
    // Exactly the copied range arrives, 300 samples for each channel, and not the whole recording.
    EXPECT_EQ(m_b.pastedSamples, SamplesOf(*m_a.recording, kStart, kEnd));

    m_b.sampling = true;
    // While the target is sampling, the paste gives up before it reaches the document, so the
    // count stays at 1.
    EXPECT_EQ(PasteRecordingData(m_b, false), S_FALSE);
    EXPECT_EQ(m_b.pastes, 1);
}

TEST_F(CopyPasteTest, AtExitOnlyOurOwnClipboardObjectAsksToBeKept)
{
    // In the replaced case the answer would be to keep the data, but it is never used, as no
    // question may be asked.
    struct Case {
        bool replaced;
        int answer;
        size_t questions;
    } const cases[] = {{true, 6, 0}, {false, 7, 1}};
    for (const Case& c : cases) {
        m_boxes.clear();
        m_boxAnswer = c.answer;
        ASSERT_EQ(CopySelection(m_a, nullptr), S_OK);
        // The bytes are no recording; this test only asks whether the format is present and never
        // reads it.
        COMPtr<ForeignData> other(new ForeignData({1, 2, 3}));
        other->Release();
        if (c.replaced) {
            ASSERT_EQ(OleSetClipboard(other.get()), S_OK);
        }
        EXPECT_EQ(Service().FlushAtExit(), S_OK);
        EXPECT_EQ(m_boxes.size(), c.questions) << c.replaced;
        COMPtr<IDataObject> now;
        ASSERT_EQ(OleGetClipboard(now.ClearForOutput()), S_OK);
        // Both media are allowed, because our own object offers a storage and the foreign one
        // global memory.
        FORMATETC own = Asked(OwnClipboardFormat(), TYMED_HGLOBAL | TYMED_ISTORAGE);
        // Replaced: the other program's data stays; refused: the clipboard is empty.
        EXPECT_EQ(SUCCEEDED(now->QueryGetData(&own)), c.replaced) << c.replaced;
        // Leaves the desktop's clipboard empty, so the foreign data of one case cannot satisfy the
        // query of the next.
        OleSetClipboard(nullptr);
    }
}

// A compound file of the whole of a recording, as the own format holds it.
std::vector<uint8_t> OwnFormatImage(KymarMemData& recording)
{
    // TRUE ties the global memory to this object, which frees it on release. The handle fetched
    // below is therefore not freed here, and the bytes are copied while the object still lives.
    COMPtr<ILockBytes> bytes;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ClearForOutput()), S_OK);
    {
        // The inner block commits and releases the storage before the bytes are read, so that the
        // image is complete.
        COMPtr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               storage.ClearForOutput()),
                  S_OK);
        EXPECT_EQ(recording.WriteToStorage(storage.get(), 0, recording.EndPosition()), S_OK);
        EXPECT_EQ(storage->Commit(0), S_OK);
    }
    STATSTG stat{};
    bytes->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL memory = nullptr;
    GetHGlobalFromILockBytes(bytes.get(), &memory);
    const auto* start = static_cast<const uint8_t*>(GlobalLock(memory));
    // The length comes from the byte array's own size, since the block of global memory may be
    // larger.
    std::vector<uint8_t> image(start, start + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return image;
}

// Reads four bytes, lowest first; the caller keeps the offset at least four bytes from the end.
// The top byte is widened before the shift, as a value of 0x80 or more would otherwise run into
// the sign bit of an int.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Makes the chain of the block stream lead back to its start after its third sector.
void LoopBlockChain(std::vector<uint8_t>& image)
{
    // The compound file's header: sector shift at 30, the first FAT sectors from 76; a
    // directory entry's start sector at 116.
    const size_t sector = size_t(1) << (image[30] | image[31] << 8);
    // The header fills the first sector, so sector 0 starts one sector into the file, at 512 when
    // sectors have 512 bytes.
    const auto offsetOf = [&](uint32_t n) { return (static_cast<size_t>(n) + 1) * sector; };
    const size_t perFatSector = sector / 4;
    // Gives the file offset of the entry that holds the sector after n. With 512-byte sectors a
    // FAT sector has 128 entries, so for n = 130 the second FAT sector is looked up at 80 in the
    // header and the entry lies 8 bytes into it. The header lists only the first 109 FAT sectors,
    // which limits this to small files.
    const auto fatEntry = [&](uint32_t n) { return offsetOf(U32At(image, 76 + 4 * (n / perFatSector))) + 4 * (n % perFatSector); };
    const std::u16string name = u"Blocks_0";
    // Directory entries are 128 bytes long and aligned to that, so the whole file is scanned in
    // such steps without following the directory's chain. The comparison includes the NUL, so a
    // longer name with the same beginning does not match.
    for (size_t at = sector; at + 128 <= image.size(); at += 128) {
        if (std::memcmp(&image[at], name.c_str(), (name.size() + 1) * 2) != 0)
            continue;
        const uint32_t first = U32At(image, at + 116);
        // The entry of the first sector names the second, and the second's entry names the third.
        // Pointing the third back to the first gives a chain of three sectors that never ends.
        // This needs a stream of at least three sectors that is kept in ordinary ones, not in the
        // mini stream for short streams.
        const uint32_t third = U32At(image, fatEntry(U32At(image, fatEntry(first))));
        PutU32At(image, fatEntry(third), first);
        return;
    }
    // Without this failure an unchanged image would go on to the test as if it were damaged.
    ADD_FAILURE() << "no block stream";
}

// Bytes under the own format's MIME type, as another program leaves them on the desktop's
// clipboard.
void PutOnDesktopClipboard(const std::vector<uint8_t>& bytes)
{
    // Not deleted here, because the clipboard takes ownership of the object.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-kymar-format.KymarData"),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
}

TEST_F(CopyPasteTest, PasteOfDataThatIsNoSoundRecordingChangesNothing)
{
    // Noise keeps the block stream large: 3000 samples of 2 bytes in two channels are about 12000
    // bytes, above the 4096 below which a compound file uses its mini stream. Samples that pack
    // well could fall under that and leave no chain to bend.
    FakeDocument noisy(kTicks, 0, true);
    const std::vector<uint8_t> sound = OwnFormatImage(*noisy.recording);
    ASSERT_GT(sound.size(), 8192u);
    std::vector<uint8_t> truncated(sound.begin(), sound.begin() + sound.size() / 2);
    std::vector<uint8_t> looping = sound;
    LoopBlockChain(looping);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        HRESULT result;
        // The table refers to the images above without copying them, so they must stay in scope
        // for the loop.
        int pastes;
    } const cases[] = {{"sound", sound, S_OK, 1}, {"truncated", truncated, S_FALSE, 0}, {"looping", looping, S_FALSE, 0}};
    for (const Case& c : cases) {
        m_b.pastes = 0;
        PutOnDesktopClipboard(c.bytes);
        EXPECT_EQ(PasteRecordingData(m_b, true), c.result) << c.what;
        // The fake counts a paste before it reads anything, so 0 means that the damaged data never
        // reached the document.
        EXPECT_EQ(m_b.pastes, c.pastes) << c.what;
    }
    // Still the samples of the intact case, as neither damaged image replaced them.
    EXPECT_EQ(m_b.pastedSamples, SamplesOf(*noisy.recording, 0, kTicks));
    EXPECT_TRUE(m_log->Has(u"Paste: the recording data on the clipboard cannot be read"));
}

TEST_F(CopyPasteTest, LiveObjectFollowsItsDocumentAndOutlivesIt)
{
    // Held by a pointer so that the document can be destroyed while the live object goes on.
    auto document = std::make_unique<FakeDocument>(kTicks, 0);
    document->path = u"/data/live.kelkym";
    document->Select(kStart, kEnd);
    // The false asks for a live object, which holds no copy and reads the document's recording.
    COMPtr<SelectedData> live = BuildSelectedData(*document, nullptr, false);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->IsObserving());
    SelectionRecord options;
    live->SetChannelMask(3);
    live->SetTextOptions(options);
    live->SetLinkToSelection(true);
    COMPtr<Sink> sink(new Sink);
    sink->Release();
    DWORD connection = 0;
    FORMATETC wildcard{0, nullptr, 0xFFFFFFFF, -1, 0xFFFFFFFF};
    ASSERT_EQ(live->DAdvise(&wildcard, 0, sink.get(), &connection), S_OK);
    // The second connection overwrites the number of the first, which is not needed again, as
    // nothing is disconnected by hand.
    ASSERT_EQ(static_cast<IOleObject*>(live.get())->Advise(sink.get(), &connection), S_OK);

    // The link follows the selection; many comments count as a change; a put-back does not.
    document->Select(PackPosition(0, 500), PackPosition(0, 900));
    // Selecting alone tells the object nothing; it takes up the new range on this event. As the
    // range is part of the link's name, one event brings both a data change and a rename.
    document->subject->NotifyObservers(KymarDocEventId(kSelectionChanged), nullptr);
    EXPECT_EQ(live->RangeStart(), PackPosition(0, 500));
    EXPECT_EQ(live->RangeEnd(), PackPosition(0, 900));
    EXPECT_EQ(sink->changes, 1);
    EXPECT_EQ(sink->renames, 1);
    CommentsEventData many{100, nullptr, 0};
    // Differs from the first only in the last field, which marks comments put back. Of the two
    // events just one counts, so the changes go from 1 to 2.
    CommentsEventData putBack{100, nullptr, 1};
    document->subject->NotifyObservers(KymarDocEventId(kCommentsAppeared), &many);
    document->subject->NotifyObservers(KymarDocEventId(kCommentsAppeared), &putBack);
    EXPECT_EQ(sink->changes, 2);
    document->subject->NotifyObservers(kDocumentNameChangedEvent, nullptr);
    // A new document name also renews the registration of its moniker, and the link is renamed
    // with it, the second rename after the one for the selection.
    EXPECT_EQ(document->renewals, 1);
    EXPECT_EQ(sink->renames, 2);

    document->subject->NotifyObservers(kDocumentClosingEvent, nullptr);
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(live->Document(), nullptr);
    EXPECT_FALSE(live->IsObserving());
    // Taken before the document goes, since it is needed to reach the recording here. The live
    // object has its own reference to the recording and must give the same 400 ticks afterwards.
    const auto expected = SamplesOf(*document->recording, PackPosition(0, 500), PackPosition(0, 900));
    document.reset();

    // Its last state still renders; with no copy it has no own format.
    FORMATETC text = Asked(CF_UNICODETEXT, TYMED_HGLOBAL);
    STGMEDIUM medium{};
    ASSERT_EQ(live->GetData(&text, &medium), S_OK);
    ASSERT_NE(medium.hGlobal, nullptr);
    EXPECT_NE(TextOf(medium.hGlobal).find(u"\r\n"), std::u16string::npos);
    ReleaseStgMedium(&medium);
    // The options were set by hand at the start, so no rendering had to ask for them.
    EXPECT_EQ(m_dialogs, 0);
    FORMATETC own = Asked(OwnClipboardFormat(), TYMED_ISTORAGE);
    ASSERT_EQ(live->GetData(&own, &medium), S_OK);
    // Again success with nothing in the medium: the format is answered, but a live object has no
    // copy to write.
    EXPECT_EQ(medium.pstg, nullptr);
    EXPECT_EQ(SamplesOf(live->GetRecording(), live->RangeStart(), live->RangeEnd()), expected);
    COMPtr<IMoniker> moniker;
    // With the document closed there is nothing left to name the link under, so no moniker is
    // given.
    EXPECT_EQ(live->GetLinkMoniker(moniker.ClearForOutput()), E_FAIL);
}

} // namespace
