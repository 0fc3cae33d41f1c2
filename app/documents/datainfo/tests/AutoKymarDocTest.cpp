/*
 * Drives recording documents through their automation face and checks the results, the events
 * raised, the clipboard and the requests handed to the undo history. The requests collect in
 * services.requests, so a test counts them to tell an edit that was asked for from one that was
 * refused, and clears them where it starts a new count. The state of the recording unit, such as
 * whether it is sampling, is set through Log(). Copying, cutting and pasting go through one shared
 * clipboard, which a test empties where older contents would spoil its count.
 */
#include <gtest/gtest.h>

#include "app/documents/datainfo/KymarViewFace.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "platform/ui/clipboard/Clipboard.h"

namespace {

using namespace datainfo_test;

TEST(ExpandScaleRangeTest, WidensByATenthAndOpensRangesOfNoWidth)
{
    // A range with width grows by a tenth of the width at both ends: 1 to 0 becomes 1.1 to -0.1.
    // One without width opens by a tenth of its magnitude, so -5 gives -4.5 and -5.5 with the top
    // still above the bottom. Zero has no magnitude to take a tenth of and gets 10 and -10.
    struct Case {
        double top, bottom, wantTop, wantBottom;
    } const cases[] = {
        {5, 5, 5.5, 4.5}, {-5, -5, -4.5, -5.5}, {0, 0, 10, -10}, {1, 0, 1.1, -0.1}, {2, 2, 2.2, 1.8},
    };
    for (const Case& c : cases) {
        const ScaleRange range = ExpandScaleRange(c.top, c.bottom);
        EXPECT_NEAR(range.top, c.wantTop, 1e-12) << c.top << " " << c.bottom;
        EXPECT_NEAR(range.bottom, c.wantBottom, 1e-12) << c.top << " " << c.bottom;
    }
}

class AutoKymarDocTest : public DataInfoTest {
protected:
    // Counts by walking the enumerator to its end. A clipboard that cannot be had or enumerated
    // counts as 0, the same as one without formats.
    static size_t ClipboardFormats()
    {
        Kel::COMPtr<IDataObject> clipboard;
        Kel::COMPtr<IEnumFORMATETC> formats;
        if (FAILED(OleGetClipboard(clipboard.ClearForOutput())) ||
            FAILED(clipboard->EnumFormatEtc(DATADIR_GET, formats.ClearForOutput())))
            return 0;
        size_t count = 0;
        FORMATETC format;
        while (formats->Next(1, &format, nullptr) == S_OK)
            ++count;
        return count;
    }
};

TEST_F(AutoKymarDocTest, CommentsGoOnTicksOfTheDataOrNowhere)
{
    // The second segment has 40 ticks, numbered 0 to 39, so the end of the data resolves to
    // segment 1, tick 39.
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart), SegmentOf(40, 2, 0, 0)});
    IAutoKymarDoc* face = Auto(*document);
    const Kel::String text(u"note");
    // The end of the data is its last tick.
    EXPECT_EQ(face->AddComment(-1, 0xFFFFFFFF, text.Interface(), 0), S_OK);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].kind, ActionKind::AddComment);
    EXPECT_EQ(services.requests[0].position, PackPosition(1, 39));
    EXPECT_EQ(services.requests[0].channel, -1);
    // Past a segment's end nothing is added, and both forms say so.
    EXPECT_EQ(face->AddComment(0, PackPosition(0, 101), text.Interface(), 0), E_INVALIDARG);
    EXPECT_EQ(face->AddCommentEx(0, 0, PackPosition(0, 101), text.Interface(), 0, 0), E_INVALIDARG);
    EXPECT_EQ(services.requests.size(), 1u);
    // Added at once it bypasses the undo history and tells the observers.
    auto log = LogEvents(*document, {10});
    CommentsEventData heard;
    IKymarComment* heardComment = nullptr;
    // The comment's pointer is picked out inside the handler, while the sender's event data is
    // still there to be read. It is only compared later, so no reference is taken.
    log->onEvent = [&](TQuonId, void* data) {
        heard = *static_cast<const CommentsEventData*>(data);
        heardComment = heard.count == 1 ? heard.comments[0] : nullptr;
    };
    // The request count stays at 1 from the first AddComment, which shows that this comment did
    // not pass through the undo history.
    EXPECT_EQ(face->AddCommentEx(0x40000000, 1, PackPosition(0, 20), text.Interface(), 0, 0), S_OK);
    EXPECT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(Numbers(*log), std::vector<uint16_t>{10});
    Kel::COMPtr<IEnumKymarComment> comments;
    ASSERT_EQ(document->GetMemData()->EnumSegmentComments(0, comments.ClearForOutput()), S_OK);
    IKymarComment* comment = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(comments->Next(1, &comment, &fetched), S_OK);
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.kind, 0); // added
    EXPECT_EQ(heardComment, comment);
    // Next hands out the comment with a reference, which this raw pointer has to give back by
    // hand.
    if (comment)
        comment->Release();
    DetachLogs();
}

TEST_F(AutoKymarDocTest, ChannelsInUseStopAtSixteen)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    // Cleared first, so that the dirty flag found below can only come from SetNumChannelsInUse.
    document->SetDirty(false);
    ASSERT_EQ(Auto(*document)->SetNumChannelsInUse(40), S_OK);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].kind, ActionKind::SetNumDisplayChannels);
    EXPECT_EQ(services.requests[0].count, 16);
    EXPECT_TRUE(document->IsDirty());
    // The number of channels in use is separate from the number recorded: GetNumChannels still
    // gives the segment's 2 after 16 were asked for.
    LONG count = 0;
    Auto(*document)->GetNumChannels(&count);
    EXPECT_EQ(count, 2);
}

TEST_F(AutoKymarDocTest, TheMarkerIsPlacedOnlyWhereThereIsAValue)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    IAutoKymarDoc* face = Auto(*document);
    // Starting both at 7, which is not an expected answer, shows that GetMarker writes them even
    // when no marker is placed: channel -1 and position 0.
    LONG channel = 7;
    ULONG position = 7;
    EXPECT_EQ(face->GetMarker(&channel, &position), S_OK);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(face->PlaceMarker(1, PackPosition(0, 30)), S_OK);
    face->GetMarker(&channel, &position);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(position, PackPosition(0, 30));
    // A channel beyond those in use, or a position past the data, unplaces it.
    for (auto [c, p] : {std::pair<LONG, ULONG>{8, PackPosition(0, 30)}, {0, PackPosition(2, 0)}}) {
        // The refusal is S_FALSE, which SUCCEEDED accepts, so a caller has to compare with S_OK to
        // learn whether the marker stands. Position (2, 0) lies in a third segment, and the
        // recording has one.
        EXPECT_EQ(face->PlaceMarker(c, p), S_FALSE);
        face->GetMarker(&channel, &position);
        EXPECT_EQ(channel, -1);
    }
}

TEST_F(AutoKymarDocTest, TimesRelativeToTheMarkerNeedItsBlock)
{
    auto document = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart), SegmentOf(1000, 1, 0, 0)});
    IAutoKymarDoc* face = Auto(*document);
    // The marker stands in segment 0 at tick 100. Tick 600 of that segment is 500 ticks later and
    // has to read as 0.5, while a position in segment 1 has no distance to the marker and gets the
    // fixed text.
    ASSERT_EQ(face->PlaceMarker(0, PackPosition(0, 100)), S_OK);
    Kel::String text;
    ASSERT_EQ(face->FormatPositionTime(PackPosition(1, 5), 0x1000000, 0, Kel::StringOutArg(text)), S_OK);
    EXPECT_EQ(text.ToU16String(), u"(outside the marker's block)");
    ASSERT_EQ(face->FormatPositionTime(PackPosition(0, 600), 0x1000000, 0, Kel::StringOutArg(text)), S_OK);
    EXPECT_NE(text.ToU16String().find(u"0.5"), std::u16string::npos) << text.NarrowText();
    // Without a marker the position's own time is written.
    document->ClearMarker();
    ASSERT_EQ(face->FormatPositionTime(PackPosition(1, 5), 0x1000000, 0, Kel::StringOutArg(text)), S_OK);
    EXPECT_NE(text.ToU16String(), u"(outside the marker's block)");
    // Segment 5 does not exist in a recording of two, so this fails whatever the marker's state.
    EXPECT_EQ(face->FormatPositionTime(PackPosition(5, 5), 0, 0, Kel::StringOutArg(text)), E_FAIL);
}

TEST_F(AutoKymarDocTest, TimeFormatIsASettingWithItsEvents)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    // The settings start out unmodified, so that the check at the end sees only the change of
    // format.
    document->GetSettingsDoc()->SetModified(false);
    auto log = LogEvents(*document, {2, 8});
    LONG format = 0;
    Auto(*document)->GetTimeFormat(&format);
    EXPECT_EQ(format, 2);
    ASSERT_EQ(Auto(*document)->SetTimeFormat(3), S_OK);
    Auto(*document)->GetTimeFormat(&format);
    EXPECT_EQ(format, 3);
    // One change raises both events, and the comparison of the whole list fixes their order and
    // that neither comes twice.
    EXPECT_EQ(Numbers(*log), (std::vector<uint16_t>{2, 8}));
    EXPECT_EQ(document->GetSettingsDoc()->IsDirty(), S_OK);
    DetachLogs();
}

TEST_F(AutoKymarDocTest, TriggerUseFollowsTheUnitsTriggerSettings)
{
    auto document = DocumentWith({});
    struct Case {
        TriggerUse setup;
        bool uses;
    } const cases[] = {
        {{true, false, 3, 0}, true},    // the first flag: source 1, condition 1
        {{false, false, -1, 0}, false}, // no source: 1, condition 0
        {{false, false, -1, 2}, true},  // a condition
        {{false, true, 4, 0}, true},    // a source of its own
        {{false, true, 1, 0}, false},
    };
    for (const Case& c : cases) {
        Log().trigger = c.setup;
        VARIANT_BOOL uses = VARIANT_FALSE;
        // The answer is given twice, as S_OK or S_FALSE and through the out-argument, and the two
        // have to agree.
        EXPECT_EQ(Auto(*document)->UsesTrigger(&uses), c.uses ? S_OK : S_FALSE);
        EXPECT_EQ(uses != VARIANT_FALSE, c.uses);
    }
}

TEST_F(AutoKymarDocTest, CutAndClearNeedARangeAndAStillUnit)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    IAutoKymarDoc* face = Auto(*document);
    // Nothing is selected yet. These refusals and the ones during sampling leave no request
    // behind, which is why the count at the end is 2.
    EXPECT_EQ(face->Cut(nullptr), E_FAIL);
    EXPECT_EQ(face->Clear(), E_FAIL);
    document->GetDocumentSelection()->SetAllChannels(1, PackPosition(0, 10), PackPosition(0, 20));
    Log().sampling = true;
    EXPECT_EQ(face->Cut(nullptr), E_FAIL);
    // Paste refuses with S_FALSE during sampling where Cut fails with E_FAIL, so SUCCEEDED tells
    // the two apart.
    EXPECT_EQ(face->Paste(VARIANT_FALSE), S_FALSE);
    Log().sampling = false;
    // Emptied so that the formats counted after the cut are the ones the cut itself put there.
    OleSetClipboard(nullptr);
    EXPECT_EQ(face->Cut(nullptr), S_OK);
    EXPECT_EQ(ClipboardFormats(), 3u); // the cut range was copied first
    EXPECT_EQ(face->Clear(), S_OK);
    ASSERT_EQ(services.requests.size(), 2u);
    EXPECT_EQ(services.requests[0].kind, ActionKind::CutData);
    EXPECT_EQ(services.requests[1].kind, ActionKind::ClearDataSelection);
}

TEST_F(AutoKymarDocTest, CopiedSamplesComeBackAsTheStorageOfTheUndoablePaste)
{
    auto source = DocumentWith({SegmentOf(100, 2, 7, kRecordStart)});
    KymarMemData& recording = *source->GetMemData();
    // The end of a range is exclusive: ticks 10 to 29 are copied, 20 in all.
    source->GetDocumentSelection()->SetAllChannels(2, PackPosition(0, 10), PackPosition(0, 30));
    ASSERT_EQ(Auto(*source)->Copy(nullptr), S_OK);

    auto target = DocumentWith({SegmentOf(50, 2, 0, kRecordStart)});
    ASSERT_EQ(Auto(*target)->Paste(VARIANT_TRUE), S_OK);
    ASSERT_EQ(services.requests.size(), 1u);
    const ActionRequest& paste = services.requests[0];
    EXPECT_EQ(paste.kind, ActionKind::PasteData);
    EXPECT_EQ(paste.count, 1);
    // The pasted data travels in the request as an object that answers IStorage. Reading it into a
    // fresh KymarMemData shows that the storage is complete by itself, without the source
    // document.
    Kel::COMPtr<IStorage> storage;
    ASSERT_TRUE(paste.object);
    ASSERT_EQ(paste.object->QueryInterface(IStorage::iid, storage.ClearForOutputVoid()), S_OK);
    Kel::COMPtr<KymarMemData> pasted(new KymarMemData(0, 16, 0));
    Kel::BlkIStreamRef blocks;
    ASSERT_TRUE(pasted->ReadFromStorage(storage.get(), blocks));
    // The copied ticks are numbered from 0 again, so pasted tick 0 has to match tick 10 of the
    // source and pasted tick 19 its tick 29.
    ASSERT_EQ(pasted->EndPosition(), PackPosition(0, 20));
    for (uint32_t tick = 0; tick < 20; ++tick)
        for (int32_t channel = 0; channel < 2; ++channel) {
            float copied = 0, original = 0;
            pasted->GetValueFloat(1, PackPosition(0, tick), channel, nullptr, &copied);
            recording.GetValueFloat(1, PackPosition(0, 10 + tick), channel, nullptr, &original);
            EXPECT_EQ(copied, original) << tick << " " << channel;
        }

    // The earlier paste left its request here. Without clearing it the check for an empty list
    // could not show that the paste during sampling asked for nothing.
    services.requests.clear();
    Log().sampling = true;
    EXPECT_EQ(Auto(*target)->Paste(VARIANT_FALSE), S_FALSE);
    EXPECT_TRUE(services.requests.empty());
}

// A recording window as a copy reads it: three channels, the middle one hidden.
class ShownChannels final : public IKymarView {
public:
    // Hands itself out without counting. The view is a local of the test, so AddRef and Release
    // answer fixed numbers and Release must not delete it.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IKymarView::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetVisibleRange(int32_t* start, int32_t* end) override
    {
        *start = int32_t(PackPosition(0, 5));
        *end = int32_t(PackPosition(0, 60));
        return S_OK;
    }
    HRESULT ScrollToPosition(uint32_t, uint32_t) override { return S_FALSE; }
    HRESULT GetTicksPerPixel(double* ticksPerPixel) override { return *ticksPerPixel = 1, S_OK; }
    HRESULT GetChannelCount(int32_t, int32_t* count) override { return *count = 3, S_OK; }
    HRESULT GetChannelDisplay(int32_t, int32_t channel, KymarChannelDisplay* display) override
    {
        if (channel < 0 || channel > 2)
            return E_INVALIDARG;
        // The scales differ by channel, 10, 20 and 30 with the bottom mirrored, so that a value
        // taken from the wrong channel shows up. The heights come out as 30, 0 and 32, and the
        // height of 0 is what hides channel 1.
        display->top = 10.0 * (channel + 1);
        display->bottom = -display->top;
        display->height = channel == 1 ? 0 : 30 + channel;
        return S_OK;
    }
};

TEST_F(AutoKymarDocTest, ACopiedPictureTakesTheViewsShownChannelsAndTheSelectionsChannelsAndTime)
{
    auto document = DocumentWith({SegmentOf(100, 3, 0, kRecordStart)});
    ClipboardDocument& clipboard = Info(*document).Clipboard();
    ShownChannels view;
    ChannelArrays arrays;
    uint32_t start = 0, end = 0;

    // Without a selection the view decides everything. The tops array receives the display heights
    // 30, 0 and 32, while the scale's own top and bottom go into ranges.
    clipboard.FillChannelArrays(&view, nullptr, arrays, start, end);
    EXPECT_EQ(arrays.flags, (std::vector<bool>{true, false, true})) << "the hidden channel is left out";
    EXPECT_EQ(arrays.tops, (std::vector<float>{30, 0, 32}));
    ASSERT_EQ(arrays.ranges.size(), 3u);
    EXPECT_EQ(arrays.ranges[2].top, 30);
    EXPECT_EQ(arrays.ranges[2].bottom, -30);
    EXPECT_EQ(start, PackPosition(0, 5));
    EXPECT_EQ(end, PackPosition(0, 60));

    IAutoKymarSelection* selection = document->GetDocumentSelection();
    // Channels 1 and 2 are selected and channels 0 and 2 are shown, which leaves only channel 2.
    // The time comes from the selection, 10 to 30, in place of the view's 5 to 60.
    selection->SetRange(PackPosition(0, 10), PackPosition(0, 30));
    selection->SelectChannel(1, nullptr);
    selection->SelectChannel(2, nullptr);
    clipboard.FillChannelArrays(&view, selection, arrays, start, end);
    EXPECT_EQ(arrays.flags, (std::vector<bool>{false, false, true})) << "selected and shown";
    EXPECT_EQ(start, PackPosition(0, 10));
    EXPECT_EQ(end, PackPosition(0, 30));

    // With no view there are no heights to hide a channel by, so channel 1 is taken again.
    clipboard.FillChannelArrays(nullptr, selection, arrays, start, end);
    EXPECT_EQ(arrays.flags, (std::vector<bool>{false, true, true})) << "without a view, the selection's channels";
}

TEST_F(AutoKymarDocTest, OnlyADocumentWithAFileOffersLinksToWhatItCopies)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart)});
    ASSERT_EQ(Auto(*document)->Copy(nullptr), S_OK);
    EXPECT_EQ(ClipboardFormats(), 3u); // own format, text, picture
    document->SetDocPath(u"/tmp/linked.kelkym");
    ASSERT_EQ(Auto(*document)->Copy(nullptr), S_OK);
    EXPECT_EQ(ClipboardFormats(), 5u); // and the link and its descriptor

    auto empty = DocumentWith({});
    // The copies above left formats behind. The clipboard is emptied to show that copying a
    // document without data puts nothing on it.
    OleSetClipboard(nullptr);
    EXPECT_EQ(Auto(*empty)->Copy(nullptr), S_FALSE);
    EXPECT_EQ(ClipboardFormats(), 0u);
}

TEST_F(AutoKymarDocTest, UserUnitsModesChooseWhereTheUnitsGo)
{
    auto document = DocumentWith({SegmentOf(100, 1, 0, kRecordStart), SegmentOf(100, 1, 0, 0)});
    IAutoKymarDoc* face = Auto(*document);
    // Nothing is selected during these cases, so mode 1 finds no segment and answers S_FALSE. Mode
    // 2 succeeds without a request to the history.
    struct Case {
        LONG mode;
        HRESULT result;
        size_t actions;
    } const cases[] = {{0, S_OK, 1}, {1, S_FALSE, 0}, {2, S_OK, 0}, {0x13, S_FALSE, 0}};
    auto log = LogEvents(*document, {34});
    for (const Case& c : cases) {
        services.requests.clear();
        EXPECT_EQ(face->SetUserUnits(7, c.mode, 0, nullptr), c.result) << c.mode;
        EXPECT_EQ(services.requests.size(), c.actions) << c.mode;
    }
    // Four calls give four events, although two of them answered S_FALSE.
    EXPECT_EQ(log->heard.size(), 4u);
    // Mode 1 takes the selected segments.
    document->GetDocumentSelection()->SetAllChannels(1, PackPosition(0, 10), PackPosition(1, 20));
    services.requests.clear();
    EXPECT_EQ(face->SetUserUnits(7, 1, 0, nullptr), S_OK);
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].count, 0);
    EXPECT_EQ(services.requests[0].lastSegment, 1);
    DetachLogs();
}

TEST_F(AutoKymarDocTest, AutoScaleFitsTheSelectedChannelsToTheirValues)
{
    auto document = DocumentWith({SegmentOf(100, 2, 0, kRecordStart)});
    IAutoKymarSelection* selection = document->GetDocumentSelection();
    // The end is exclusive, so tick 10 is the last one measured. The values span 10, a tenth of
    // which is 1, hence 111 and 99. AutoScale writes the new scale into the selection, from where
    // it is read back.
    selection->SetAllChannels(2, PackPosition(0, 0), PackPosition(0, 11));
    ASSERT_EQ(Auto(*document)->AutoScale(-1), S_OK);
    // Channel 1 holds 100 + i: 100 to 110 over the range, widened by a tenth.
    double top = 0, bottom = 0;
    selection->GetChannelInfo(1, &top, &bottom);
    EXPECT_NEAR(top, 111, 1e-4);
    EXPECT_NEAR(bottom, 99, 1e-4);
}

TEST_F(AutoKymarDocTest, TheDispatchFaceKnowsNoNames)
{
    auto document = DocumentWith({});
    UINT count = 0;
    EXPECT_EQ(Auto(*document)->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // A writable array, because LPOLESTR points to characters that are not const and a literal
    // could not be passed.
    OLECHAR name[] = u"SetSelection";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_TRUE(FAILED(Auto(*document)->GetIDsOfNames(IID{}, names, 1, 0, &id)));
    EXPECT_TRUE(FAILED(Auto(*document)->Invoke(1, IID{}, 0, 0, nullptr, nullptr, nullptr, nullptr)));
}

} // namespace
