// The recording window's printing: what it refuses to print, and which channels and which
// stretch of the recording it hands the printing code, with a fake printout and printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/tests/SegmentFixture.h"
#include "app/recording_window/drawing/ChannelPrintout.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/recording_window/view/tests/WindowTestFixture.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/Selection.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/ui/Application.h"

namespace {

using namespace Kymar;

// Exercises the recording window's printing without a printer, by putting a fake between the
// window and the printing code. A test sets the document's selection and its whole-view setting,
// then calls Print or PrintPreview or sends the matching message. The window asks the installed
// ChannelPrinting for a printout made from the contents it chose, and passes that printout on to
// the printer or the preview. FakePrinting copies what it sees at both stages, so a test can tell
// a refusal before any printout was made from a print the printer turned down. FakePrinting has to
// be installed for as long as the window may print.
class FakePrintout final : public KymarChannelPrintout {
public:
    using KymarChannelPrintout::KymarChannelPrintout;
    void PrintPage(int, TRect&, unsigned) override {}
};

// Keeps what the window asks of the printing code; the printer answers as told.
class FakePrinting final : public ChannelPrinting {
public:
    // What a printout held when it reached the printer or the preview.
    struct Run {
        // Copied, because the printout belongs to the caller of MakePrintout and may be gone by
        // the time a test looks.
        ChannelPrintoutContents contents;
        uint32_t shownMask = 0;
        std::u16string title;
        bool prompt = false;
    };

    // Keeps the printing code that was installed before, so that the destructor can put it back.
    FakePrinting() { previous = SetChannelPrinting(this); }
    ~FakePrinting() override { SetChannelPrinting(previous); }

    // Notes the contents before building, so made also counts printouts that never reach the
    // printer.
    std::unique_ptr<KymarChannelPrintout> MakePrintout(const ChannelPrintoutContents& contents) override
    {
        made.push_back(contents);
        return std::make_unique<FakePrintout>(contents);
    }
    bool Print(TPrintout& printout, bool prompt) override
    {
        // Stored before the answer is given: a print that printerAnswer turns down still shows up
        // in printed.
        printed.push_back(RunOf(printout, prompt));
        return printerAnswer;
    }
    // A preview has no dialog to ask for, so prompt is simply false here.
    void Preview(TPrintout& printout) override { previewed.push_back(RunOf(printout, false)); }

    ChannelPrinting* previous = nullptr;
    std::vector<ChannelPrintoutContents> made;
    std::vector<Run> printed;
    std::vector<Run> previewed;
    bool printerAnswer = true;

private:
    static Run RunOf(TPrintout& printout, bool prompt)
    {
        // The reference cast throws if the window hands over another kind of printout, which fails
        // the test. The mask comes from the printout itself and the contents from what it was
        // built with, so the two can be checked against each other.
        auto& channels = dynamic_cast<KymarChannelPrintout&>(printout);
        return Run{channels.Contents(), channels.GetShownChannelMask(), printout.GetTitle(), prompt};
    }
};

class WindowPrinting : public window_test::WindowFixture<> {
protected:
    WindowPrinting()
    {
        frameCorner = TPoint(0, 0);
        // AllowWholeView writes through this registrar, so it has to exist before a test calls
        // that.
        Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, document.registrar.ClearForOutputVoid());
        selection.Attach(COMKymarSelection::Create());
    }
    // Closes the window while the fake printing and the selection still exist; as members of this
    // class they are destroyed before the base fixture.
    ~WindowPrinting() override { Close(); }

    // A test that never calls this leaves the setting absent, which is a case of its own and
    // counts as not allowed.
    void AllowWholeView(bool allowed)
    {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        key.Attach(CreatePersistIdKey(kPrintWholeViewSetting, 0));
        document.registrar->SetUint32(key.get(), allowed ? 1 : 0);
    }
    static std::vector<int> Shown(const ChannelsDisplayInfo& channels)
    {
        // Looks at all kPageChannels slots, not just the recording's three, so a stray flag in a
        // higher slot shows too.
        std::vector<int> shown;
        for (int i = 0; i < kPageChannels; ++i)
            if ((*channels.shown)[i])
                shown.push_back(i);
        return shown;
    }

    FakePrinting printing;
    Kel::COMPtr<COMKymarSelection> selection;
};

TEST_F(WindowPrinting, AnEmptyRecordingPrintsNothing)
{
    // Granted first, so that the S_FALSE below comes from the empty recording; a missing
    // permission would give E_INVALIDARG.
    AllowWholeView(true);
    KymarWindowView& window = Open();
    EXPECT_EQ(window.Print(true), S_FALSE);
    EXPECT_EQ(window.Print(false), S_FALSE);
    EXPECT_EQ(window.PrintPreview(), S_FALSE);
    EXPECT_TRUE(printing.made.empty());
    EXPECT_TRUE(printing.printed.empty());
    EXPECT_TRUE(printing.previewed.empty());
}

TEST_F(WindowPrinting, WithoutASelectionTheWholeViewPrintsOnlyWhenTheDocumentAllowsIt)
{
    AddRecords();
    KymarWindowView& window = Open();
    EXPECT_EQ(window.Print(true), E_INVALIDARG) << "no setting: not allowed";
    AllowWholeView(false);
    EXPECT_EQ(window.Print(false), E_INVALIDARG);
    EXPECT_TRUE(printing.made.empty());
    // A selection without channels is none.
    selection->SetRange(PackPosition(0, 100), PackPosition(0, 300));
    document.selection = selection.get();
    EXPECT_EQ(window.Print(true), E_INVALIDARG);

    document.selection = nullptr;
    AllowWholeView(true);
    // The argument is the reverse of the prompt the printer receives: false runs the dialog, true
    // prints without it.
    EXPECT_EQ(window.Print(false), S_OK);
    ASSERT_EQ(printing.made.size(), 1u);
    const ChannelPrintoutContents& whole = printing.made[0];
    EXPECT_EQ(Shown(whole.channels), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(whole.first, 0u);
    EXPECT_EQ(whole.last, recording->EndPosition());
    // Heights are shares of the page, so those of the shown channels add up to 1.
    EXPECT_FLOAT_EQ((*whole.channels.heights)[0] + (*whole.channels.heights)[1] + (*whole.channels.heights)[2], 1.0f);
    ASSERT_EQ(printing.printed.size(), 1u);
    EXPECT_TRUE(printing.printed[0].prompt) << "the print dialog runs";

    // The preview needs no permission.
    AllowWholeView(false);
    EXPECT_EQ(window.PrintPreview(), S_OK);
    ASSERT_EQ(printing.previewed.size(), 1u);
    EXPECT_EQ(printing.previewed[0].shownMask, 0x7u);
}

TEST_F(WindowPrinting, ASelectionOverTwoOfThreeChannelsPrintsThoseTwoOverItsStretch)
{
    AddRecords();
    // The later end is given first; the contents must still come out in order, with first before
    // last.
    selection->SetRange(PackPosition(1, 900), PackPosition(0, 100));
    const ChannelExtent first{5, -5};
    const ChannelExtent third{7, -1};
    selection->SelectChannel(0, &first);
    selection->SelectChannel(2, &third);
    document.selection = selection.get();
    KymarWindowView& window = Open();
    // The main section's compression is what the printout receives as its ticks per pixel.
    window.Section(0)->SetCompression(20, false, false);

    EXPECT_EQ(window.Print(true), S_OK);
    ASSERT_EQ(printing.printed.size(), 1u);
    const FakePrinting::Run& run = printing.printed[0];
    EXPECT_FALSE(run.prompt) << "no dialog";
    // Bit i stands for channel i: 1 << 0 plus 1 << 2 is 5.
    EXPECT_EQ(run.shownMask, 0x5u) << "channels 0 and 2";
    const ChannelPrintoutContents& contents = run.contents;
    const ChannelsDisplayInfo& channels = contents.channels;
    EXPECT_DOUBLE_EQ((*channels.ranges)[2].top, 7);
    EXPECT_DOUBLE_EQ((*channels.ranges)[2].bottom, -1);
    // The two printed channels share the whole page; the one left out keeps no space.
    EXPECT_FLOAT_EQ((*channels.heights)[0] + (*channels.heights)[2], 1.0f);
    EXPECT_EQ(contents.first, PackPosition(0, 100));
    EXPECT_EQ(contents.last, PackPosition(1, 900));
    EXPECT_EQ(contents.title, Kel::String(u"Rat 12.kelkym"));
    EXPECT_EQ(run.title, u"Rat 12.kelkym");
    EXPECT_EQ(contents.ticksPerPixel, 20);
    EXPECT_EQ(contents.recording, recording);
    EXPECT_EQ(contents.display, &document.display);
    Kel::String name;
    recording->GetChannelName(2, Kel::StringOutArg(name));
    EXPECT_EQ((*channels.names)[2], name) << "the recording names the channels of a plain document";

    // The document's print commands arrive as view messages: printing runs the dialog.
    Kel::COMPtr<IMessage> print((new IdMessage(kMsgPrintView, 0))->AsMessage());
    window.MessageHandler()->DispatchKelMessage(print.get());
    ASSERT_EQ(printing.printed.size(), 2u);
    EXPECT_TRUE(printing.printed[1].prompt);
    Kel::COMPtr<IMessage> preview((new IdMessage(kMsgPrintPreview, 0))->AsMessage());
    window.MessageHandler()->DispatchKelMessage(preview.get());
    ASSERT_EQ(printing.previewed.size(), 1u);
    EXPECT_EQ(printing.previewed[0].shownMask, 0x5u);

    // A cancelled dialog prints nothing; without printing code there is nothing to print with.
    printing.printerAnswer = false;
    EXPECT_EQ(window.Print(false), S_FALSE);
    // Taking the printing code away gives a different answer from a cancelled dialog, E_NOTIMPL
    // instead of S_FALSE. The destructor of FakePrinting still restores the earlier one
    // afterwards.
    SetChannelPrinting(nullptr);
    EXPECT_EQ(window.Print(false), E_NOTIMPL);
    EXPECT_EQ(window.PrintPreview(), E_NOTIMPL);
    EXPECT_EQ(window.CreatePrintout(), nullptr);
}

} // namespace
