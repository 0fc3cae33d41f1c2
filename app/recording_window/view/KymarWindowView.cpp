/*
 * Draws a recording as a stack of channel rows across two side-by-side time sections, and keeps
 * panes, split bars and read-outs in step while data arrives. Most user actions are sent to the
 * document as messages, and the event table brings messages and document events back to the
 * handlers that change the panes. Live data takes another path: the window registers as a sink of
 * the recording and passes records, blocks and ticks on to both sections. The two split layouts
 * hold the geometry, LayoutPanes turns it into child window positions, and Paint draws the frames
 * around them. KymarWindowCOMView is the face for the framework and forwards to the window while
 * there is one.
 */
#include "app/recording_window/view/KymarWindowView.h"

#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"
#include "platform/com/Bstr.h"

#include <algorithm>
#include <cmath>

#include "app/data/calcs/ChanCalcManager.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/recording_window/drawing/ChannelPrintout.h"
#include "app/recording_window/drawing/Page.h"
#include "app/recording_window/panes/ChannelDataPane.h"
#include "app/recording_window/panes/ChannelScalePane.h"
#include "app/recording_window/panes/DateDisplayPane.h"
#include "app/recording_window/panes/KymarChannel.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "app/recording_window/panes/TimeAxisPane.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/recording_window/panes/TopPane.h"
#include "app/recording_window/view/PositionDragRectsMsg.h"
#include "app/recording_window/view/RecordingChannels.h"
#include "app/shell/MDIChild.h"
#include "app/shell/MarkerWindow.h"
#include "app/shell/Readouts.h"
#include "base/winops/Drawing.h"
#include "framework/appinterfaces/Settings.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "platform/kernel/TickCount.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/frames/Mdi.h"
#include "base/errors/Errors.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/recording_window/panes/ChannelParametersPane.h"
#include "app/shell/AppCommands.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ole/ClipboardFormats.h"

namespace Kymar {
namespace {

// Paint fills a band 6 pixels high below a row with its own literal, so a change of this separator
// has to be made there too.
constexpr int kRowSeparator = 6;
constexpr int kSplitBar = 5;
constexpr int kSplitMargin = 3;
constexpr int kSplitCollapsed = -3;
// These three ids go into one string table with the ids from the header, so the numbers must stay
// distinct: WindowViewText stops at the first entry whose id matches.
constexpr UINT kIdsRecordModeText = 32;
constexpr UINT kIdsStartStopText = 34;
constexpr UINT kIdsNoUnitText = 35;
// The flag of a macro's start-sampling step: the recorder keeps it and nothing samples yet.
constexpr ULONG kRecordedNotRun = 2;

// The order of the entries is part of the contract: WindowViewText finds an id's index here and
// reads the same index of its own array of loaded texts. An entry added here needs its counterpart
// there at the same place. The %1 in a text is replaced by the code that shows it.
constexpr resource::StringResource kWindowViewTexts[] = {
    {kIdsViewName, u"Kymar View"},
    {kIdsProductName, u"Kymar"},
    {kIdsCopyData, u"&Copy Kymar Data"},
    {kIdsPrintSelection, u"&Print Selection..."},
    {kIdsPrintView, u"&Print View..."},
    {kIdsCutData, u"Cu&t Kymar Data"},
    {kIdsClearSelectionCommand, u"C&lear Selection"},
    {kIdsAskClearSelection, u"Delete the selected data of all channels?"},
    {kIdsAskClearChannel, u"Delete all data of channel %1?"},
    {kIdsRecordModeText, u"Switch between data recording and data monitoring"},
    {kIdsStartStopText, u"Start or stop sampling"},
    {kIdsNoUnitText, u"No %1 available - sampling is disabled"},
};

// Gives the loaded text of an id by reference. The strings are function statics, loaded at the
// first call and kept from then on, so callers may hold the reference or the pointer from c_str()
// without a copy.
const Kel::String& WindowViewText(UINT id)
{
    // Has to stand before the texts: function statics are initialised in the order in which they
    // are reached, and the strings below are loaded by id from the table that is registered here.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kWindowViewTexts));
    static const Kel::String texts[] = {
        Kel::String(resource::ProgramModule(), kIdsViewName, true),
        Kel::String(resource::ProgramModule(), kIdsProductName, true),
        Kel::String(resource::ProgramModule(), kIdsCopyData, true),
        Kel::String(resource::ProgramModule(), kIdsPrintSelection, true),
        Kel::String(resource::ProgramModule(), kIdsPrintView, true),
        Kel::String(resource::ProgramModule(), kIdsCutData, true),
        Kel::String(resource::ProgramModule(), kIdsClearSelectionCommand, true),
        Kel::String(resource::ProgramModule(), kIdsAskClearSelection, true),
        Kel::String(resource::ProgramModule(), kIdsAskClearChannel, true),
        Kel::String(resource::ProgramModule(), kIdsRecordModeText, true),
        Kel::String(resource::ProgramModule(), kIdsStartStopText, true),
        Kel::String(resource::ProgramModule(), kIdsNoUnitText, true),
    };
    // The index in the table is the index in texts: kIdsCopyData is the third entry, so the loop
    // stops at i = 2 and texts[2] is the text. An id that is not in the table falls through to
    // texts[0], the view's name.
    for (size_t i = 0; i < std::size(kWindowViewTexts); ++i)
        if (kWindowViewTexts[i].id == id)
            return texts[i];
    return texts[0];
}

// A free function because the constructor needs the view class as an argument for its base, before
// the window exists. A null view, a failed call and a view without a class give the same null
// result.
IViewClass* ViewClassOf(IDocView2* docView)
{
    if (!docView)
        return nullptr;
    Kel::COMPtr<IDocViewClass> viewClass;
    if (FAILED(docView->GetViewClass(viewClass.ClearForOutput())) || !viewClass)
        return nullptr;
    // The view class outlives its views.
    return viewClass.get();
}

TColor ViewFace() { return TColor(GetSysColor(COLOR_BTNFACE)); }

// Empty and inverted rectangles are skipped. Paint relies on this: it builds strips from the edges
// of child windows, and a child that is not made yet counts as a rectangle at 0,0, so a strip's
// right edge can lie left of its left edge.
void FillFace(TDC& dc, const TRect& rect)
{
    if (rect.right > rect.left && rect.bottom > rect.top)
        dc.FillRect(rect, TBrush(ViewFace()));
}

void ShadowFrame(TDC& dc, const TRect& rect)
{
    Kel::Draw3DFrame(dc, rect, TColor(GetSysColor(COLOR_BTNSHADOW)), TColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
}

// The 32-bit packed positions of IKymarView compare as signed numbers.
int32_t Signed(uint32_t position) { return static_cast<int32_t>(position); }

// The calculation manager's items in the channel setup menus of the rows.
class ManagerCalcEntries final : public ChannelCalcEntries {
public:
    // Wraps the calculation manager for the rows. One manager serves the menus of all rows, so the
    // channel it works on is a state that changes with the menu built last.
    ManagerCalcEntries(IMessageHandler* document, IUnknown* documentObject, IUnknown* view)
        : m_manager(document, documentObject, view, nullptr, kFirstCalcCommand, kCalcCommandLimit, -1, nullptr)
    {
    }
    // The channel stays set in the manager after the menu is built. DoCommand is given a command
    // id without a channel and takes the one left here, so the command has to belong to the menu
    // that was built last.
    void AddEntries(int32_t channel, HMENU menu) override
    {
        m_manager.SetMenu(menu);
        m_manager.SetChannel(channel);
        m_manager.BuildCalcMenu(channel);
    }
    // False for a command outside the calculation range as well as for one the manager does not
    // carry out, which leaves the caller free to try the id elsewhere. The range test stands first
    // so that a foreign id does not reach OnCalcCommand.
    bool DoCommand(UINT command) override
    {
        return m_manager.IsCalcCommand(command) && m_manager.OnCalcCommand(m_manager.Channel(), command);
    }

private:
    ChanCalcManager m_manager;
};

// A row's value read-out: the shell's gain and value pane, which tears off.
class GainReadout final : public ChannelReadout {
public:
    // The pane gets the low half of id as its first number and the whole id as a later argument:
    // an id of 0x00120045 gives 0x45 and 0x00120045. Tearing off is switched on here, which
    // OpenTwin depends on for its separate window.
    GainReadout(TWindow* parent, const TRect& bounds, UINT id, int32_t channel, IMessageHandler* handler,
                KymarWindowDocument& document)
        : m_pane(std::make_unique<GainValueDisplayPane>(parent, static_cast<int>(id & 0xFFFF), u"", bounds.left,
                                                        bounds.top, bounds.Width(), bounds.Height(), handler, 0, id,
                                                        static_cast<ULONG>(channel), parent->GetModule())),
          m_document(document), m_channel(channel)
    {
        m_pane->EnableTearOff(true);
    }
    void SetText(const Kel::String& text) override { m_pane->SetGainText(text); }
    void SetTextMode(bool textMode) override { m_pane->SetGainMode(textMode); }
    bool InTextMode() const override { return m_pane->GainMode(); }
    // The units are asked of the document for every value instead of being kept, so a value shown
    // after a change of scaling appears in the new units. The block that comes with the value is
    // not needed here.
    void ShowValue(float value, IBlockData*) override
    {
        m_pane->SetValue(value, m_document.ChannelUnits(m_channel), false);
    }
    void SetCaption(const Kel::String& caption) override { m_pane->SetCaption(caption.c_str()); }
    void SetColour(TColor colour) override { m_pane->SetColour(colour); }
    void Repaint() override { m_pane->Repaint(); }
    void Invalidate() override { m_pane->Invalidate(false); }
    void OpenTwin(const TPoint& screenPoint, ISettingsRegistrar* registrar) override
    {
        m_pane->OpenTornWindow(registrar, screenPoint);
    }
    GainValueDisplayPane& Pane() const { return *m_pane; }

private:
    std::unique_ptr<GainValueDisplayPane> m_pane;
    // Held by reference, so the document face must outlive the read-out. It may be the window's
    // own DefaultDocument, which is one reason why the window's destructor drops the rows in its
    // body, before its members go.
    KymarWindowDocument& m_document;
    int32_t m_channel;
};

} // namespace

// What the window uses for a document that does not answer KymarWindowDocument: a
// recording without a unit. A recording document's data object gives the document's own
// marker and display settings; any other document the window's own marker and defaults.
// The channels are the recording's own.
class KymarWindowView::DefaultDocument final : public KymarWindowDocument {
public:
    // RecordingChannels gets three functions instead of three pointers. The recording, the display
    // settings and the registrar are thereby looked up at the moment of use, so data or settings
    // that the document gains later are found without telling this object.
    DefaultDocument(KymarWindowView& view, Marker& marker, DKymarDocument* recording)
        : m_view(view), m_marker(marker), m_recording(recording),
          m_channels({[this] { return m_view.GetMemData(); }, [this] { return &DisplayInfo(); },
                      [this] { return m_recording ? m_recording->GetSettingsRegistrar() : nullptr; }})
    {
    }

    // The result is a reference either into the document's settings or to m_display. Callers
    // should ask again instead of keeping it, since the source changes once the document has
    // settings.
    const KymarDisplayInfo& DisplayInfo() override
    {
        KymarSettingsRep* settings = m_recording ? m_recording->GetSettingsRep() : nullptr;
        return settings ? settings->DisplayInfo() : m_display;
    }
    // Falls back to the window's marker, so the result is not null, whatever the recording
    // document has.
    Marker* GetMarker() override
    {
        Marker* own = m_recording ? m_recording->GetMarker() : nullptr;
        return own ? own : &m_marker;
    }
    // The unit's answers come from the document's unit, through its proxy and controller.
    bool IsSampling() override
    {
        DocumentUnit* unit = Unit();
        return unit && unit->IsSampling();
    }
    bool IsUnitSampling() override
    {
        DocumentUnit* unit = Unit();
        return unit && unit->IsUnitSampling();
    }
    // Without a unit the answer is record mode. SetupWindow acts on the opposite answer by
    // switching the mode when monitoring is refused, so a document without a unit gives it nothing
    // to switch.
    bool IsRecordMode() override
    {
        DocumentUnit* unit = Unit();
        return !unit || unit->IsRecordMode();
    }
    // A unit that is already sampling passes even if it may not drive the hardware, because the
    // same command also stops sampling and must stay available for that.
    bool CanSampleNow() override
    {
        DocumentUnit* unit = Unit();
        return unit && (unit->IsSampling() || unit->MayDriveHardware());
    }
    bool IsMacroRecording() override { return DocServices().IsMacroRecording(); }
    bool RunStartSamplingDialog(TWindow* parent, KelDravex::MacroStartSamplingData& options) override
    {
        return UserInterfaceServices().RunStartSamplingDialog(parent ? parent->GetHandle() : nullptr, options) ==
               DocUserInterfaceServices::kOk;
    }
    // Refuses without touching the choice. Together with the next answer this keeps the
    // add-comment command disabled, and a request message that arrives all the same ends in
    // AddCommentDialog with nothing sent.
    bool RunAddCommentDialog(TWindow*, uint32_t, int32_t, int32_t, AddCommentChoice&) override { return false; }
    bool OffersAddCommentDialog() override { return false; }
    // No range from a unit: OnChannelRangeReset then takes its full range of 32000 to -32000.
    bool UnitChannelRange(int32_t, double[2]) override { return false; }
    // The set-selection dialog with its duration locked: a grabbed selection keeps its length.
    bool IsSetSelectionDialogActive() override { return m_recording && m_recording->IsSelectionDurationLocked(); }
    // A recording without data yet has no channels of its own: the document's settings tell
    // how many it is to record.
    int32_t NumChannels() override
    {
        // The recording's own count wins when it is positive. With a recording that reports 0 and
        // a document set to 4 channels the result is 4; with a recording of 2 channels it is 2,
        // whatever the document says. The result is not negative, as both callers size rows from
        // it.
        int32_t count = 0;
        if (KymarMemData* recording = m_view.GetMemData())
            recording->GetNumChannels(&count);
        if (count <= 0 && m_recording)
            count = m_recording->GetNumChannels();
        return std::max(count, 0);
    }
    bool DefersDisplayUpdates() override { return false; }
    IUnitsConversion* ChannelUnits(int32_t channel) override { return m_channels.Units(channel); }
    // One range per channel: the kinds tell a channel's input from the channel itself.
    bool ChannelSavedRange(int32_t channel, int32_t, double range[2]) override
    {
        return m_channels.SavedRange(channel, range);
    }
    uint32_t ChannelMask() override { return 0xFFFFFFFFu; }
    bool IsChannelComputed(int32_t, ULONG*) override { return false; }
    ChannelParametersHost* ParametersHost() override { return &m_channels; }
    Kel::String UnitTitle() override { return {}; }
    SamplingRateSource* RateSource() override { return nullptr; }

private:
    // Looked up at each question, because the document may gain or lose its unit while the window
    // is open. The questions above therefore test the result for null.
    DocumentUnit* Unit() const { return m_recording ? m_recording->GetUnit() : nullptr; }

    KymarWindowView& m_view;
    Marker& m_marker;
    DKymarDocument* m_recording; // not counted: the document outlives its windows
    KymarDisplayInfo m_display;
    // Declared last, so that it is destroyed first: its functions reach back into the members
    // above.
    RecordingChannels m_channels;
};

// The panes are built here as objects, while their windows follow in SetupWindow. The order in the
// body matters: the document face comes first because the panes read it, then the sections, then
// the rows that refer to them, and the connection to the recording comes at the end.
KymarWindowView::KymarWindowView(TWindow* parent, IDocument* document, IDocView2* docView, TModule* module)
    : TWindow(parent, u"", module), KymarViewBase(parent, ViewClassOf(docView), docView, document, module),
      m_rowLayout(this, 0, 1, 0, kRowSeparator, 0, 0, false),
      m_sectionSplit(this, 2, 0, kSplitCollapsed, kSplitBar, 0, kSplitMargin, true)
{
    // Both faces are optional and found by a cast from the framework document. After this block
    // m_windowDocument is set, with DefaultDocument as the stand-by, so the rest of the code uses
    // it without a test. m_editing may stay null, and each use of it has to test for that.
    m_windowDocument = dynamic_cast<KymarWindowDocument*>(document);
    m_editing = dynamic_cast<KymarWindowEditing*>(document);
    if (!m_windowDocument) {
        m_ownDocument = std::make_unique<DefaultDocument>(*this, m_ownMarker, DocDataInfo::DocumentOf(document));
        m_windowDocument = m_ownDocument.get();
    }
    BuildTitle();
    Attr.Style &= 0xF9CFFFFFu;
    Attr.Style |= WS_CHILD | WS_VISIBLE;
    Attr.ExStyle |= WS_EX_ACCEPTFILES;

    m_calcEntries = std::make_unique<ManagerCalcEntries>(Target(), document, nullptr);
    // The function captures the window and reads m_windowDocument when a read-out is made, not
    // now. It is set ahead of the rows so that it is in place for the first row that asks.
    m_readoutMaker = [this](TWindow* parent, const TRect& bounds, UINT id, int32_t channel) {
        return std::unique_ptr<ChannelReadout>(
            std::make_unique<GainReadout>(parent, bounds, id, channel, MessageHandler(), *m_windowDocument));
    };
    const int32_t count = std::max(m_windowDocument->NumChannels(), 0);
    // Section 0 is the main section on the right and section 1 the one on the left. The rows keep
    // references to both, so the sections have to exist before the first row.
    m_section0 = std::make_unique<TimeScalePane>(*this, count, 0);
    m_section1 = std::make_unique<TimeScalePane>(*this, count, 1);
    m_rows.reserve(static_cast<size_t>(std::max(8, count)));
    for (int32_t i = 0; i < count; ++i)
        m_rows.push_back(std::make_unique<TKymarChannel>(i, *this, *m_section1, *m_section0));
    // Before the windows are made, so that the last row knows its place from the start;
    // SetupWindow marks again because rows can be dropped there.
    MarkLastRow();
    Marker* marker = m_windowDocument->GetMarker();
    m_markerBox = std::make_unique<MarkerWindow>(marker ? *marker : m_ownMarker, this);
    m_samplingPane =
        std::make_unique<SamplingControlPane>(this, ApplicationSettings(), m_windowDocument->IsSampling(), module);
    m_topPane = std::make_unique<KymarWinTopPane>(*this, m_windowDocument->RateSource(), module);
    m_topPane->ApplyDisplaySettings(m_windowDocument->DisplayInfo());
    m_rowLayout.SetCount(count);
    // Sets the first value refresh to now, so the idle refresh is due as soon as the clock has
    // moved on.
    m_nextValueRefresh = Now();
    // Comes last because a sink call may arrive once the window is registered, and the sink
    // methods use the sections, the rows and the panes without testing them. The cast names the
    // base whose pointer the destructor must give back to take the sink off the list.
    if (KymarMemData* recording = GetMemData()) {
        recording->AddOnLineSink(0, static_cast<IOnLineDataSink*>(this));
        WatchRecording(*recording, *this);
    }
}

KymarWindowView::~KymarWindowView()
{
    // The recording is let go before a single pane is destroyed, so that no sink call or change
    // notice meets a half-empty window. The two steps undo those of the constructor in reverse
    // order.
    if (KymarMemData* recording = GetMemData()) {
        StopWatchingRecording(*recording, *this);
        recording->RemoveOnLineSink(0, static_cast<IOnLineDataSink*>(this));
    }
    // Rows first: they hold references to both sections, which must still be there while a row is
    // taken down.
    m_rows.clear();
    m_section1.reset();
    m_section0.reset();
    m_topPane.reset();
    m_samplingPane.reset();
    m_markerBox.reset();
}

const Kel::String& KymarWindowView::ViewName() { return WindowViewText(kIdsViewName); }

Kel::String KymarWindowView::GetCopyMenuText() { return WindowViewText(kIdsCopyData); }

Kel::String KymarWindowView::GetPrintMenuText()
{
    return WindowViewText(HasSelection() ? kIdsPrintSelection : kIdsPrintView);
}

// Puts the unit's title in brackets after the view's name: a unit called A1 gives "Kymar View
// (A1)", and an empty unit title gives "Kymar View" alone. This changes m_title and nothing on the
// screen, which is why the constructor can call it before there is a window.
void KymarWindowView::BuildTitle()
{
    m_title = ViewName();
    const Kel::String unit = m_windowDocument ? m_windowDocument->UnitTitle() : Kel::String();
    if (!unit.View().empty()) {
        m_title += u" (";
        m_title += unit;
        m_title += u")";
    }
}

// The frame's title is set from the view title, so m_title has to be rebuilt first.
void KymarWindowView::UpdateTitle()
{
    BuildTitle();
    SetDocTitle(GetViewTitle().c_str(), 0);
}

// Null for an index outside the rows, negative ones included. Channel numbers come in with
// messages and unit events unchecked, and their handlers rely on this null to ignore a channel
// that has no row.
TKymarChannel* KymarWindowView::Row(int index) const
{
    return index >= 0 && index < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(index)].get() : nullptr;
}

// Sets the mark but does not clear an old one. SetChannelCount therefore takes the mark off the
// former last row before it adds rows, and calls this when the count is final.
void KymarWindowView::MarkLastRow()
{
    if (!m_rows.empty())
        m_rows.back()->SetLastChannel(true);
}

// Makes the child windows and brings the panes to their starting state. m_settingUp is held during
// all of it: a split message that arrives meanwhile stores its shares in the layout but leaves the
// panes where they are.
void KymarWindowView::SetupWindow()
{
    m_settingUp = true;
    KymarViewBase::SetupWindow();
    static constexpr ACCEL kAccels[] = {
        {FVIRTKEY | FCONTROL, VK_SPACE, kCmStartStop},
        {FVIRTKEY, VK_LEFT, static_cast<WORD>(kCmLineLeft)},
        {FVIRTKEY, VK_RIGHT, static_cast<WORD>(kCmLineRight)},
        {FVIRTKEY | FSHIFT, VK_LEFT, static_cast<WORD>(kCmPageLeft)},
        {FVIRTKEY | FSHIFT, VK_RIGHT, static_cast<WORD>(kCmPageRight)},
    };
    // A table that is already there is kept. The keys end as commands in EvCommand, so Ctrl+Space
    // runs the same code as the start and stop button's command, and the arrow keys scroll by a
    // line, or by a page with Shift.
    if (!GetAcceleratorTable())
        SetAcceleratorTable(CreateAcceleratorTable(kAccels, static_cast<int>(sizeof(kAccels) / sizeof(kAccels[0]))));
    m_rowLayout.LoadCursors();
    m_sectionSplit.LoadCursors();
    // A row whose windows cannot be made is dropped with those after it, so the remaining channels
    // stay a gapless run from 0. If the row at index 5 of 8 fails, rows 0 to 4 remain, and the
    // layout count and the last-row mark below are set from these five.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i]->Create()) {
            m_rows.resize(i);
            break;
        }
    }
    m_rowLayout.SetCount(static_cast<int>(m_rows.size()));
    MarkLastRow();
    // The left section starts paused and the main one does not: the left one keeps its place for
    // looking back while the main one can follow new data.
    m_section1->SetSweepMode(0);
    m_section1->SetScrollPaused(true);
    m_section0->SetSweepMode(0);
    m_section0->SetScrollPaused(false);
    bool recording = m_windowDocument->IsRecordMode();
    // A document left in monitor mode is switched over when the settings refuse monitoring. The
    // button is then set from the local value, since the switch goes out as a message and the
    // document is not asked a second time here.
    if (!recording && NoMonitorMode()) {
        ToggleRecordMode();
        recording = true;
    }
    m_samplingPane->SetRecordButtonState(recording);
    m_topPane->SetChannelRange(static_cast<int>(m_rows.size()));
    m_section0->ApplyDisplaySettings(true);
    m_section1->ApplyDisplaySettings(true);
    // The comment line takes the keyboard if it has a window, so that a comment can be typed at
    // once.
    if (TCommentEdit* edit = m_topPane->CommentEdit(); edit && edit->GetHandle())
        edit->SetFocus();
    m_settingUp = false;
}

bool KymarWindowView::NoMonitorMode() { return MonitoringRefused(ApplicationSettings()); }

IXMLSettings* KymarWindowView::ApplicationSettings()
{
    Kel::COMPtr<IQuonApplication> application = Application();
    if (!application)
        return nullptr;
    Kel::COMPtr<IXMLSettings> settings;
    if (FAILED(application->GetAppSettings(settings.ClearForOutput())))
        return nullptr;
    // The application keeps its settings for its life.
    return settings.get();
}

IMessageHandler* KymarWindowView::MessageHandler() { return HandlerFace(); }

// Works out the column widths and the strip height, gives both layouts their areas and then places
// the panes. LayoutPanes reads these members, so it has to run after them. A height of 0, as for a
// minimised window, changes nothing, which saves the split from being squeezed to nothing.
void KymarWindowView::EvSize(UINT sizeType, const TSize& size)
{
    KymarViewBase::EvSize(sizeType, size);
    if (size.cy == 0)
        return;
    const int width = size.cx;
    const int height = size.cy;
    // Paint starts its background at the same content height plus 6. The two sums must stay alike,
    // or a gap or an overlap appears under the top pane.
    const int topHeight = m_topPane->ContentHeight() + 6;
    if (m_topPane->GetHandle())
        m_topPane->MoveWindow(TRect(0, 0, width, topHeight));
    m_scaleWidth = DragScaleControl::PreferredControlWidth();
    m_sectionsLeft = m_scaleWidth + 5;
    // What is left after the scale column and the right column. In a window 1000 wide with a scale
    // of 60 and a right column of 140, the sections get 800 and begin at 65. A window narrower
    // than the two columns gives 0, not a negative width.
    m_sectionsWidth = std::max(0, width - m_scaleWidth - kRightColumn);
    // The strip under the rows holds the gadget bar and the time axis. A section without a bar
    // counts with its axis alone.
    const int barHeight = m_section0->GadgetBar() ? m_section0->GadgetBar()->GetHeight() : 0;
    m_stripHeight = barHeight + m_section0->TimeAxisHeight();
    const int top = topHeight + 2;
    // The rows end 4 pixels above the strip. With a height of 500, a strip of 60 and a top of 82
    // they run from 82 to 436. In a window of height 100 the bottom would be 36, and the maximum
    // turns that into an empty area at 82.
    m_rowLayout.SetArea(TRect(0, top, width, std::max(top, height - m_stripHeight - 4)));
    // Reaches 3 pixels beyond the sections on either side and down to the window's bottom edge, so
    // the bar between the sections can also be gripped beside the time axes.
    m_sectionSplit.SetArea(TRect(m_sectionsLeft - 3, top, m_sectionsLeft - 3 + m_sectionsWidth + 6, height));
    LayoutPanes();
    if (m_samplingPane->GetHandle()) {
        TSize desired(0, 0);
        m_samplingPane->GetDesiredSize(desired);
        // The pane stays clear of the window's corner by the larger of the two scroll bar
        // measures.
        const int grip = std::max(GetSystemMetrics(SM_CYHSCROLL), GetSystemMetrics(SM_CXVSCROLL));
        const int x = m_sectionsWidth + m_sectionsLeft + 5;
        // Centres the pane in the strip: the strip's top is height minus m_stripHeight, and half
        // of the spare height is added. For a height of 500, a strip of 60 and a pane of 40 this
        // gives 440 + 10 = 450.
        const int y = height + (m_stripHeight - desired.cy) / 2 - m_stripHeight;
        m_samplingPane->MoveWindow(TRect(x, y, x + kSamplingPaneWidth - grip, y + desired.cy));
    }
    if (m_markerBox->GetHandle()) {
        const int y = m_rowLayout.Area().bottom + 4;
        m_markerBox->MoveWindow(TRect(0, y, m_sectionsLeft - 2, y + m_stripHeight));
    }
}

// Moves the child windows to where the two layouts say and decides whether a section is closed. It
// moves windows but does not repaint this one; callers invalidate what they need afterwards.
void KymarWindowView::LayoutPanes()
{
    // Keeps the state of the layout before this one, and of no earlier one. WidenedUpdateRect
    // looks at both, so it has to be called after LayoutPanes, and after a single run of it.
    m_wasSection1Collapsed = m_section1Collapsed;
    m_wasSection0Collapsed = m_section0Collapsed;
    m_section1Collapsed = false;
    m_section0Collapsed = false;
    const auto& sizes = m_sectionSplit.Sizes();
    const auto& starts = m_sectionSplit.Starts();
    // The layout's first part is the left section, its second the main one. Missing parts count as
    // width 0 at the left edge, which the choice below turns into a main section over the full
    // width.
    int w1 = sizes.size() > 0 ? sizes[0] : 0;
    int w0 = sizes.size() > 1 ? sizes[1] : 0;
    int x1 = starts.size() > 0 ? starts[0] : m_sectionsLeft;
    int x0 = starts.size() > 1 ? starts[1] : m_sectionsLeft;
    // A closed section still gets a position, because Paint draws a frame there. With the sections
    // starting at 65 and 800 wide, closing the main one gives the left 798 from 65 and puts the
    // main one at 867 with width 0; closing the left one puts it at 63 and gives the main one 798
    // from 67. If both are 0 the second case holds, so one section stays open.
    if (w1 > 0 && w0 <= 0) {
        w1 = std::max(0, m_sectionsWidth - 2);
        x1 = m_sectionsLeft;
        w0 = 0;
        x0 = m_sectionsWidth + m_sectionsLeft + 2;
        m_section0Collapsed = true;
    } else if (w1 <= 0) {
        w1 = 0;
        x1 = m_sectionsLeft - 2;
        w0 = std::max(0, m_sectionsWidth - 2);
        x0 = m_sectionsLeft + 2;
        m_section1Collapsed = true;
    }
    const int stripTop = m_rowLayout.Area().bottom + 4;
    if (m_section1->GetHandle())
        m_section1->MoveWindow(TRect(x1, stripTop, x1 + w1, stripTop + m_stripHeight));
    if (m_section0->GetHandle())
        m_section0->MoveWindow(TRect(x0, stripTop, x0 + w0, stripTop + m_stripHeight));
    const auto& rowStarts = m_rowLayout.Starts();
    const auto& rowSizes = m_rowLayout.Sizes();
    // The layout's arrays and the rows need not have the same length while the channel count is
    // changing, so the shortest decides and a row without a size stays where it is.
    const size_t n = std::min({m_rows.size(), rowStarts.size(), rowSizes.size()});
    const int parametersLeft = m_sectionsWidth + m_sectionsLeft + 5;
    for (size_t i = 0; i < n; ++i) {
        TKymarChannel& row = *m_rows[i];
        const int y = rowStarts[i];
        const int h = std::max(0, rowSizes[i]);
        // Data panes grow one pixel into the separators they touch, while scale and parameters
        // keep the plain size. Three rows of height 100 starting at 0, 106 and 212 give data panes
        // from 0 to 101, 105 to 207 and 211 to 312, so 4 pixels remain between them. A single row
        // touches no separator and gets nothing extra.
        const bool edge = i == 0 || i + 1 == m_rows.size();
        const int extra = m_rows.size() == 1 ? 0 : edge ? 1 : 2;
        const int dataTop = y - (i > 0 ? 1 : 0);
        // Panes without a window are passed over, so the layout can be worked out before the
        // windows are made.
        auto place = [](TWindow* window, int x, int top, int w, int hh) {
            if (window && window->GetHandle())
                window->MoveWindow(TRect(x, top, x + w, top + hh));
        };
        place(row.ScalePane(), 0, y, m_scaleWidth, h);
        place(row.LeftPane(), x1, dataTop, w1, h + extra);
        place(row.MainPane(), x0, dataTop, w0, h + extra);
        place(row.ParametersPane(), parametersLeft, y, TKymarChannelParametersPane::kWidth, h);
    }
}

// Gives the client area, stretched where a section is closed now or was closed before the last
// layout. Counting the former state includes the edge of a section that has just been opened or
// shut.
TRect KymarWindowView::WidenedUpdateRect(bool widen) const
{
    TRect rect = GetClientRect();
    if (widen) {
        rect.top -= 2;
        if (m_section1Collapsed || m_wasSection1Collapsed)
            rect.left -= 3;
        if (m_section0Collapsed || m_wasSection0Collapsed)
            rect.right += 3;
    }
    return rect;
}

// The panes are moved first because the rectangle depends on the closed flags that LayoutPanes
// sets.
void KymarWindowView::RedrawLayout(bool widen)
{
    LayoutPanes();
    const TRect rect = WidenedUpdateRect(widen);
    InvalidateRect(GetHandle(), &rect, TRUE);
}

// A window's place in this window's client coordinates. No window gives an empty rectangle at 0,0,
// and callers go by its width or by FillFace's test. Both corners are mapped in one call, which
// keeps them in the same system.
TRect KymarWindowView::ChildRect(TWindow* window) const
{
    if (!window || !window->GetHandle())
        return TRect(0, 0, 0, 0);
    TRect rect = window->GetWindowRect();
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    MapWindowPoints(nullptr, GetHandle(), corners, 2);
    return TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
}

// Fills the gaps between the children and draws frames around the panes; the panes paint
// themselves. WindowProc answers the erase message without painting, so a gap that is not filled
// here keeps its old pixels. The fills come first, as the frames are drawn on the same ground.
void KymarWindowView::Paint(TDC& dc, bool erase, TRect& rect)
{
    const TRect client = GetClientRect();
    const int topHeight = m_topPane->ContentHeight() + 6;
    const TRect section1 = ChildRect(m_section1.get());
    const TRect section0 = ChildRect(m_section0.get());
    const TRect sampling = ChildRect(m_samplingPane.get());
    FillFace(dc, TRect(0, topHeight, m_sectionsLeft, client.bottom));
    FillFace(dc, TRect(section1.right, topHeight, section0.left, client.bottom));
    FillFace(dc, TRect(section0.right, topHeight, sampling.left, client.bottom));
    FillFace(dc, TRect(sampling.left, section0.top, client.right, client.bottom));
    FillFace(dc, TRect(sampling.left, topHeight, client.right, topHeight + 2));
    KymarViewBase::Paint(dc, erase, rect);

    // One turn more than there are rows: the last turn has no row and frames the two time axes
    // instead.
    for (size_t i = 0; i <= m_rows.size(); ++i) {
        const bool axes = i == m_rows.size();
        TKymarChannel* row = axes ? nullptr : m_rows[i].get();
        const TRect left = ChildRect(axes ? static_cast<TWindow*>(m_section1->Axis()) : row->LeftPane());
        const TRect main = ChildRect(axes ? static_cast<TWindow*>(m_section0->Axis()) : row->MainPane());
        // The rows run from top to bottom, so the first one wholly below the update area ends the
        // loop, while one above it is passed over. The margins of 2 and 3 pixels allow for frames
        // that lie outside the panes.
        if (rect.bottom < main.top - 2)
            break;
        if (main.bottom + 3 < rect.top)
            continue;
        // A closed section has width 0 and gets a shadow frame in place of the inset one, which
        // leaves a narrow mark where the section can be opened again.
        for (const TRect& data : {left, main}) {
            if (data.Width() > 0)
                DrawInsetFrame(dc, Inflated(data, 1, 1));
            else
                ShadowFrame(dc, Inflated(data, 1, 2));
        }
        if (!row)
            continue;
        ShadowFrame(dc, Inflated(ChildRect(row->ScalePane()), 1, 1));
        ShadowFrame(dc, Inflated(ChildRect(row->ParametersPane()), 1, 1));
        FillFace(dc, TRect(main.left, main.bottom, client.right, main.bottom + 6));
    }
}

// Adds or removes rows at the end, so the rows that stay keep their channel numbers and their
// state. From 3 rows to 5 it makes channels 3 and 4; from 5 to 3 it destroys the last two. The
// same count returns at once, without a layout or a rebuild.
void KymarWindowView::SetChannelCount(uint32_t count)
{
    if (count == m_rows.size())
        return;
    // The mark is taken off before rows are added, or a row in the middle would go on behaving as
    // the last one.
    if (!m_rows.empty())
        m_rows.back()->SetLastChannel(false);
    if (count > m_rows.size()) {
        for (size_t i = m_rows.size(); i < count; ++i) {
            auto row = std::make_unique<TKymarChannel>(static_cast<int32_t>(i), *this, *m_section1, *m_section0);
            // Windows are made here only if this window has its own; otherwise SetupWindow makes
            // them later. A failure is told once and ends the loop: the failed row is dropped with
            // its pointer, and the rows made so far stay.
            if (GetHandle() && !row->Create()) {
                Kel::MessageBoxCall call;
                call.text = Kel::String(u"The channel's windows could not be made.");
                call.caption = WindowViewText(kIdsProductName);
                call.style = MB_OK | MB_ICONSTOP;
                Kel::AppMessageBox(call);
                break;
            }
            m_rows.push_back(std::move(row));
        }
    } else {
        m_rows.resize(count);
    }
    // From here on the number of rows counts, not the number asked for, since the loop above may
    // have stopped early. The layout needs its count before LayoutPanes can read a size for the
    // new rows.
    m_rowLayout.SetCount(static_cast<int>(m_rows.size()));
    MarkLastRow();
    LayoutPanes();
    m_topPane->SetChannelRange(static_cast<int>(m_rows.size()));
    m_section0->Rebuild(false);
    m_section1->Rebuild(false);
    Invalidate(false);
}

// Brings the panes up to date with a recording that may have changed in any way. The clear flag
// goes on to both sections.
bool KymarWindowView::Reload(bool clear)
{
    m_topPane->RepaintCommentNumber();
    if (KymarMemData* recording = GetMemData()) {
        double secondsPerTick = 0;
        // If the recording gives no rate, the one shown stays.
        if (SUCCEEDED(recording->GetSegmentSecsPerTick(0xFFFE, &secondsPerTick)))
            m_topPane->SetSecondsPerTick(secondsPerTick);
    }
    m_topPane->ApplyDisplaySettings(m_windowDocument->DisplayInfo());
    for (const auto& row : m_rows)
        row->UpdateParameters();
    SetChannelCount(static_cast<uint32_t>(std::max(m_windowDocument->NumChannels(), 0)));
    // SetChannelCount rebuilds the sections too, but returns early when the count is unchanged and
    // passes no clear flag. The rebuild here covers both cases.
    m_section1->Rebuild(clear);
    m_section0->Rebuild(clear);
    m_markerBox->Invalidate(true);
    return true;
}

// The numbers are those of the members: 0 is the main section, 1 the left one. Another number
// gives null.
TimeScalePane* KymarWindowView::Section(int index)
{
    return index == 0 ? m_section0.get() : index == 1 ? m_section1.get() : nullptr;
}

TKymarChannelParametersPane* KymarWindowView::ParametersPane(int32_t channel)
{
    TKymarChannel* row = Row(channel);
    return row ? row->ParametersPane() : nullptr;
}

DragScaleControl* KymarWindowView::ChannelScale(int32_t channel)
{
    TKymarChannel* row = Row(channel);
    return row ? row->ScalePane() : nullptr;
}

HRESULT KymarWindowView::SendToDocument(IMessage* message) { return SendMessage(Target(), message); }

HRESULT KymarWindowView::SendDataRecord(const MessageRecord& record, ULONG flags)
{
    return SendDataMessage(Target(), record.Data(), flags);
}

// Adds this view's key pair, which tells the document and the receivers which of a document's
// views is meant. SendDataRecord leaves the pair out, for requests about the data and not about a
// view.
HRESULT KymarWindowView::SendViewRecord(const MessageRecord& record, ULONG flags)
{
    const auto key = GetViewKey();
    return SendViewMessage(Target(), record.Data(), key[0], key[1], flags);
}

// The channel's values over what the main section shows, top first; without data to show
// the scale falls back to its full range.
HRESULT KymarWindowView::ChannelAutoRange(int32_t channel, double range[2])
{
    KymarMemData* recording = GetMemData();
    int32_t segments = 0;
    // No recording, no place for the result or no segment: the answer is not an error of the
    // search but that there is nothing to search.
    if (!recording || !range || FAILED(recording->GetNumSegments(&segments)) || segments <= 0)
        return E_NOTIMPL;
    uint32_t start = 0, end = 0;
    m_section0->GetVisibleRange(start, end);
    // The view may reach past the last sample.
    int32_t lastLength = 0;
    recording->GetSegmentLength(segments - 1, &lastLength);
    // Cuts the visible range at the last sample. With 3 segments, the last of them 5000 long, a
    // view that reaches to place 8000 of segment 2 is searched up to place 5000. Segments count
    // from 0, hence segments - 1.
    end = std::min(end, PackPosition(static_cast<uint32_t>(segments - 1), static_cast<uint32_t>(std::max(0, lastLength))));
    FloatRange found;
    // The last test is written as a negated comparison so that flat data and a result that is no
    // number both fail: a range without height is of no use to a scale.
    if (start >= end || FAILED(recording->FindValueRange(kAutomaticDataFlags, start, end, channel, nullptr, nullptr,
                                                         nullptr, &found)) ||
        !(found.maximum > found.minimum))
        return E_FAIL;
    range[0] = found.maximum;
    range[1] = found.minimum;
    return S_OK;
}

// The area is the rows and the time strip together, from the left edge of the left section to the
// right edge of the main one. The bar between the sections and the separators between rows count
// as inside.
bool KymarWindowView::IsInDataArea(const TPoint& point)
{
    const TRect section0 = ChildRect(m_section0.get());
    const TRect section1 = ChildRect(m_section1.get());
    return point.x <= section0.right && point.y <= section0.bottom && point.y >= m_rowLayout.Area().top &&
           point.x >= section1.left;
}

// The pointer counts as in the data only if there is at least one record, so an empty recording
// goes on showing the rate in the top pane. The state kept here is compared by IdleAction to
// notice the pointer coming in.
void KymarWindowView::UpdateCursorDataShown(bool shown)
{
    int32_t records = 0;
    if (KymarMemData* recording = GetMemData())
        recording->GetNumRecords(&records);
    m_cursorInData = shown && records > 0;
    m_topPane->ShowRate(!m_cursorInData);
}

// Does not go below zero, so a paint that nobody counted beforehand is harmless to the count.
void KymarWindowView::PaintDone()
{
    if (m_pendingPaints > 0)
        --m_pendingPaints;
}

// Value and range share a place in the parameters pane, so values on means range text off. Rows
// without such a pane are passed over.
void KymarWindowView::SetValueDisplays(bool on)
{
    for (const auto& row : m_rows)
        if (TKymarChannelParametersPane* pane = row->ParametersPane())
            pane->ShowRangeText(!on);
}

// ---- Commands -------------------------------------------------------------------------------

bool KymarWindowView::CanStartStop() { return m_windowDocument->CanSampleNow(); }

// One command with three outcomes: stop a unit that samples, record a start step while a macro is
// being recorded, or start. The requests go to the document, and the button and the panes change
// when the sink calls come back, not here.
void KymarWindowView::StartStop()
{
    if (!CanStartStop())
        return;
    if (m_windowDocument->IsUnitSampling()) {
        Kel::COMPtr<IMessage> message(
            (new ActiveDocSpecificMessage(KymarIds::MakeActiveDocMsgId(kMsgStopSampling), 0))->AsMessage());
        SendToDocument(message.get());
        return;
    }
    // Tested after the stop branch, so sampling can be stopped while a macro is being recorded.
    // The step is sent with its options if the dialog is confirmed, and dropped if it is
    // cancelled.
    if (m_windowDocument->IsMacroRecording()) {
        KelDravex::MacroStartSamplingData options;
        if (m_windowDocument->RunStartSamplingDialog(this, options)) {
            Kel::COMPtr<IMessage> message(
                (new KelDravex::StartSamplingMsg(KymarIds::MakeActiveDocMsgId(kMsgStartSamplingOptions),
                                                 kRecordedNotRun, options))
                    ->AsMessage());
            SendToDocument(message.get());
        }
        // Runs after a cancelled dialog too. No sampling begins in this branch, so no sink call
        // would set the button back.
        m_samplingPane->SetSampling(false);
        return;
    }
    Kel::COMPtr<IMessage> message((new ActiveDocSpecificMessage(KymarIds::MakeActiveDocMsgId(kMsgStartSampling), 0))->AsMessage());
    SendToDocument(message.get());
}

// The mode is free unless the settings refuse monitoring or the document stores a lock other than
// 0. A document without a registrar, a missing key and a value that cannot be read count as not
// locked.
bool KymarWindowView::CanToggleRecordMode()
{
    if (NoMonitorMode())
        return false;
    ISettingsRegistrar* registrar = GetSettingsRep();
    if (!registrar)
        return true;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(0, 0));
    ULONG locked = 0;
    return !(key && SUCCEEDED(registrar->GetUint32(key.get(), &locked)) && locked != 0);
}

// Asks for the opposite of the present mode. The button is not touched: it follows in
// OnRecordModeChanged when the unit tells of the new mode, so it does not show a switch that was
// refused.
void KymarWindowView::ToggleRecordMode()
{
    const bool record = !m_windowDocument->IsRecordMode();
    Kel::COMPtr<IMessage> message((new BoolMessage(KymarIds::MakeActiveDocMsgId(kMsgRecordMode), 0, record))->AsMessage());
    SendToDocument(message.get());
}

// The main section is preferred if it has a window with some height and an enabled scroll bar;
// otherwise the left one is taken if its bar is enabled. Null means that nothing can scroll, and
// CeGoToStartEnd disables its commands on it.
TimeScalePane* KymarWindowView::ScrollingSection() const
{
    if (m_section0->GetHandle() && m_section0->GetClientRect().Height() > 0 && m_section0->IsScrollBarEnabled())
        return m_section0.get();
    if (m_section1->IsScrollBarEnabled())
        return m_section1.get();
    return nullptr;
}

// Sends the section what its own scroll bar would send, with that bar's handle, so keys and mouse
// run through the same code in the section.
void KymarWindowView::ScrollCommand(int code)
{
    if (TimeScalePane* section = ScrollingSection())
        section->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0),
                             reinterpret_cast<LPARAM>(section->ScrollBar()->GetHandle()));
}

// Takes the commands of the accelerator table and the mode button; other ids go to the base. The
// menu commands of the event table do not come through this switch.
LRESULT KymarWindowView::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    switch (id) {
    case kCmStartStop:
        StartStop();
        return 0;
    case kCmRecordMode:
        ToggleRecordMode();
        return 0;
    case kCmLineLeft:
        ScrollCommand(SB_LINELEFT);
        return 0;
    case kCmLineRight:
        ScrollCommand(SB_LINERIGHT);
        return 0;
    case kCmPageLeft:
        ScrollCommand(SB_PAGELEFT);
        return 0;
    case kCmPageRight:
        ScrollCommand(SB_PAGERIGHT);
        return 0;
    default:
        break;
    }
    return KymarViewBase::EvCommand(id, control, notifyCode);
}

void KymarWindowView::EvCommandEnable(TCommandEnabler& enabler)
{
    switch (enabler.GetId()) {
    case kCmStartStop: {
        const bool can = CanStartStop();
        enabler.Enable(can);
        if (can) {
            enabler.SetText(WindowViewText(kIdsStartStopText).c_str());
        } else {
            // Works on a copy, as the shared text must keep its placeholder for the next call. The
            // result reads "No Dravex available - sampling is disabled"; a text without %1 is
            // shown as it is.
            std::u16string text(WindowViewText(kIdsNoUnitText).View());
            if (const size_t at = text.find(u"%1"); at != std::u16string::npos)
                text.replace(at, 2, u"Dravex");
            enabler.SetText(text.c_str());
        }
        return;
    }
    case kCmRecordMode:
        enabler.Enable(CanToggleRecordMode());
        enabler.SetText(WindowViewText(kIdsRecordModeText).c_str());
        return;
    default:
        break;
    }
    KymarViewBase::EvCommandEnable(enabler);
}

// ---- Printing -------------------------------------------------------------------------------

namespace {


// The window's rows as the channels of a printed page: their ranges and heights.
class WindowPageLayout final : public PageChannelLayout {
public:
    // Lets the page builder ask about the rows without knowing the window. It refers to the window
    // and is made for the length of one call.
    explicit WindowPageLayout(KymarWindowView& window) : m_window(window) {}

    int32_t GetChannelCount() const override { return m_window.ChannelCount(); }
    // A result other than S_OK leaves the outputs alone and reports false, so the page is built
    // without that channel's range. A hidden row comes back as true with a height of 0.
    bool GetChannelDisplay(int32_t channel, double& top, double& bottom, int32_t& height) const override
    {
        KymarChannelDisplay display;
        if (m_window.GetChannelDisplay(channel, &display) != S_OK)
            return false;
        top = display.top;
        bottom = display.bottom;
        height = display.height;
        return true;
    }

private:
    KymarWindowView& m_window;
};

// No recording and a recording without segments are treated alike, so callers need no test for
// null of their own.
bool IsEmptyRecording(KymarMemData* recording) { return !recording || recording->Segments().empty(); }

} // namespace


// Gathers what a printout needs from the window, the document and the recording. Null means that
// there is nothing to print or no printing service; Print and PrintPreview ask about the service
// beforehand, so they can read null as nothing to print.
std::unique_ptr<KymarChannelPrintout> KymarWindowView::CreatePrintout()
{
    ChannelPrinting* printing = GetChannelPrinting();
    KymarMemData* recording = GetMemData();
    if (!printing || !recording)
        return nullptr;
    ChannelPrintoutContents contents;
    ChannelsDisplayInfo& channels = contents.channels;
    const WindowPageLayout layout(*this);
    // The builder takes the selection and fills the heights, ranges and shown flags as well as the
    // first and last position. An end position of 0 is the sign that nothing was found.
    BuildPageChannels(recording, &layout, GetDocumentSelection(), *channels.heights, *channels.ranges,
                      *channels.shown, contents.first, contents.last);
    if (contents.last == 0)
        return nullptr;

    // The title is optional: a document without this interface leaves it empty, and printing goes
    // on.
    Kel::COMPtr<ICustomDocument> custom;
    if (Document() && SUCCEEDED(Document()->QueryInterface(ICustomDocument::iid, custom.ClearForOutputVoid())))
        custom->GetTitle(Kel::BStrOutArg(contents.title));
    // The names and the stamp come from the document's settings when it has them.
    Kel::COMPtr<IAutoKymarDoc> automation;
    if (Document())
        Document()->QueryInterface(IAutoKymarDoc::iid, automation.ClearForOutputVoid());
    // The fallback works by channel: if the document's settings name channels 0 to 3 and fail for
    // 4, that one takes its name from the recording and the others keep theirs.
    for (int32_t i = 0; i < kPageChannels; ++i) {
        Kel::String& name = (*channels.names)[static_cast<size_t>(i)];
        if (!automation || FAILED(automation->GetChannelName(i, Kel::StringOutArg(name))))
            recording->GetChannelName(i, Kel::StringOutArg(name));
    }
    if (automation)
        automation->GetPrintStampText(Kel::StringOutArg(contents.printStamp));
    // The main section's compression is taken, so the page has the time scale of that section on
    // the screen.
    contents.ticksPerPixel = m_section0->Compression();
    contents.recording = recording;
    // A pointer into the document's settings, or into the stand-by document, and not a copy. The
    // printout is made from it in the next line, while it is sure to hold.
    contents.display = &m_windowDocument->DisplayInfo();
    return printing->MakePrintout(contents);
}

// S_FALSE stands for nothing printed without an error: an empty recording, nothing to show or a
// print that was not carried out. E_INVALIDARG means that there is neither a selection nor the
// setting to print the whole view, and E_NOTIMPL that there is no printing.
HRESULT KymarWindowView::Print(bool noDialog)
{
    if (IsEmptyRecording(GetMemData()))
        return S_FALSE;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(kPrintWholeViewSetting, 0));
    ULONG wholeView = 0;
    ISettingsRegistrar* registrar = GetSettingsRep();
    // The setting is looked at before the selection, so with it switched on a print needs no
    // selection. CePrintView enables its command on the same condition; change the two together.
    if (!(registrar && key && SUCCEEDED(registrar->GetUint32(key.get(), &wholeView)) && wholeView != 0) &&
        !HasSelection())
        return E_INVALIDARG;
    ChannelPrinting* printing = GetChannelPrinting();
    if (!printing)
        return E_NOTIMPL;
    std::unique_ptr<KymarChannelPrintout> printout = CreatePrintout();
    if (!printout)
        return S_FALSE;
    return printing->Print(*printout, !noDialog) ? S_OK : S_FALSE;
}

// The window answers the messages whatever the printing gives: the command is enabled only
// when the document can print.
long KymarWindowView::PrintMessage(IMessage*)
{
    // False leaves the print dialog in: the parameter says that there should be none.
    Print(false);
    return 0;
}

long KymarWindowView::PrintPreviewMessage(IMessage*)
{
    PrintPreview();
    return 0;
}

// Unlike Print it asks for neither a selection nor the whole-view setting, in line with
// CePrintPreview, which enables the command whenever the document can print.
HRESULT KymarWindowView::PrintPreview()
{
    if (IsEmptyRecording(GetMemData()))
        return S_FALSE;
    ChannelPrinting* printing = GetChannelPrinting();
    if (!printing)
        return E_NOTIMPL;
    std::unique_ptr<KymarChannelPrintout> printout = CreatePrintout();
    if (!printout)
        return S_FALSE;
    printing->Preview(*printout);
    return S_OK;
}

// ---- Mouse ----------------------------------------------------------------------------------

bool KymarWindowView::SetCursor(HWND window, UINT hitTest)
{
    if (window != GetHandle() || hitTest != HTCLIENT)
        return false;
    if (!m_rowLayout.SetCursorIfOnSeparator() && !m_sectionSplit.SetCursorIfOnSeparator())
        ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return true;
}

// The row layout is asked first and the section split only if no row separator was hit, so at most
// one of the two is dragged. A press elsewhere does nothing.
void KymarWindowView::LButtonDown(const TPoint& point)
{
    if (m_rowLayout.BeginDrag(point) || m_sectionSplit.BeginDrag(point)) {
        m_splitDragged = m_sectionSplit.IsDragActive();
        // Cursor marks are taken away before the bars move, and LButtonUp lets tracking begin
        // again. The capture keeps moves and the release coming here when the pointer leaves the
        // window.
        m_section0->EraseCursorPoints();
        m_section1->EraseCursorPoints();
        SetCapture(GetHandle());
    }
}

void KymarWindowView::MouseMove(const TPoint& point)
{
    if (m_rowLayout.IsDragActive())
        m_rowLayout.DragTo(point);
    else if (m_sectionSplit.IsDragActive())
        m_sectionSplit.DragTo(point);
}

// Tells the document the shares of one layout along with this view's key. The event table routes
// the same two message ids to PositionSectionSplit and PositionChannelRows, so what is sent here
// is in the form they take in.
void KymarWindowView::SendLayoutProportions(bool sections)
{
    const PaneLayout& layout = sections ? m_sectionSplit : m_rowLayout;
    AssignableArray<float> proportions(static_cast<int32_t>(layout.Percentages().size()));
    for (float share : layout.Percentages())
        proportions.Add(share);
    const auto key = GetViewKey();
    Kel::COMPtr<IMessage> message((new PositionDragRectsMsg(sections ? kMsgSectionSplit : kMsgChannelRows,
                                                            proportions, key[0], key[1]))
                                      ->AsMessage());
    SendToDocument(message.get());
}

void KymarWindowView::LButtonUp(const TPoint&)
{
    // The state is read before EndDrag, because afterwards the layout no longer tells which of the
    // two was being dragged. A release without a drag returns here and leaves the capture alone.
    const bool rows = m_rowLayout.IsDragActive();
    const bool sections = !rows && m_sectionSplit.IsDragActive();
    if (!rows && !sections)
        return;
    ReleaseCapture();
    const bool changed = rows ? m_rowLayout.EndDrag() : m_sectionSplit.EndDrag();
    // A drag that ends where it began causes neither a redraw nor a message to the document.
    if (changed) {
        RedrawLayout(true);
        SendLayoutProportions(sections);
    }
    m_section0->TrackCursorAtMouse(true);
    m_section1->TrackCursorAtMouse(true);
}

// A double click on a bar sets its layout back, rows before sections as in LButtonDown. The panes
// have to be moved before the shares are sent and the update area is worked out; a click beside
// the bars changes nothing.
void KymarWindowView::LButtonDblClk(const TPoint& point)
{
    bool sections = false;
    if (!m_rowLayout.ResetAt(point)) {
        if (!m_sectionSplit.ResetAt(point))
            return;
        sections = true;
    }
    LayoutPanes();
    SendLayoutProportions(sections);
    const TRect rect = WidenedUpdateRect(sections);
    InvalidateRect(GetHandle(), &rect, TRUE);
}

// The wheel message carries screen coordinates, unlike the other mouse messages, so they are
// converted for the test and passed on unconverted to the section.
bool KymarWindowView::MouseWheel(UINT keys, int delta, const TPoint& screenPoint)
{
    POINT point{screenPoint.x, screenPoint.y};
    ScreenToClient(GetHandle(), &point);
    // Without rows there is no pane to measure by, and the wheel counts as handled.
    if (m_rows.empty())
        return true;
    const TRect bottom = ChildRect(m_section0.get());
    for (TimeScalePane* section : {m_section1.get(), m_section0.get()}) {
        TKymarChannelDataPane* pane = section == m_section1.get() ? m_rows[0]->LeftPane() : m_rows[0]->MainPane();
        const TRect first = ChildRect(pane);
        // The first row's pane gives the section's left and right edge, and the area runs from
        // that row's top to the bottom of the time strip. A closed section is 0 wide, so no point
        // can fall into it.
        if (point.x >= first.left && point.x < first.right && point.y >= first.top && point.y < bottom.bottom)
            return section->EvMouseWheel(keys, delta, screenPoint);
    }
    return true;
}

// The value refresh is tried at each call, while the pointer is examined once per idle period, at
// count 0. False says that no further idle calls are wanted.
bool KymarWindowView::IdleAction(long idleCount)
{
    KymarViewBase::IdleAction(idleCount);
    ValueRefreshFromIdle();
    if (idleCount != 0 || !GetHandle())
        return false;
    POINT screen{0, 0};
    GetCursorPos(&screen);
    ScreenToClient(GetHandle(), &screen);
    const TPoint point(screen.x, screen.y);
    // Kept before the update, since the step from outside to inside is what counts. While
    // sampling, the pointer's read-out is not brought up this way, as the live values are shown
    // instead.
    const bool wasInData = m_cursorInData;
    UpdateCursorDataShown(IsInDataArea(point));
    // A pointer that came into the data shows its read-out now, not at its next move.
    if (m_cursorInData && !wasInData && !m_sampling) {
        const int mainLeft = ChildRect(m_section0.get()).left;
        TimeScalePane* section = point.x < mainLeft ? m_section1.get() : m_section0.get();
        section->TrackCursorAtMouse(true);
        // The section expects a distance from its own left edge: a pointer at 500 with a section
        // that starts at 465 gives 35.
        section->TrackCursor(point.x - ChildRect(section).left);
    }
    if (!m_section0->CursorTracking() && !m_section1->CursorTracking())
        return false;
    const int mainLeft = ChildRect(m_section0.get()).left;
    // A section loses its cursor marks when the pointer has gone to the other section or out of
    // the data. The boundary is the main section's left edge, so the bar between the two belongs
    // to the left one.
    if (m_section1->CursorTracking() && !(point.x < mainLeft && m_cursorInData))
        m_section1->EraseCursorPoints();
    if (m_section0->CursorTracking() && !(point.x >= mainLeft && m_cursorInData))
        m_section0->EraseCursorPoints();
    // With the pointer out of the data the panes go back from the range text to the values.
    if (!m_cursorInData)
        SetValueDisplays(true);
    return false;
}

bool KymarWindowView::PreProcessMsg(MSG& msg) { return KymarViewBase::PreProcessMsg(msg); }

namespace {

// Posted to the window itself: the recording tells of a change before it has made it.
UINT RecordingChangedMessage()
{
    static const UINT message = RegisterWindowMessage(u"KymarRecordingChannelChanged");
    return message;
}

} // namespace

void KymarWindowView::OnRecordingChannelChanged(int32_t)
{
    // Every change before the message arrives goes with one reload; a window not made yet
    // draws the recording as it finds it.
    if (m_reloadPending || !GetHandle())
        return;
    // The flag takes the result of the post. If posting fails it stays false, and the next change
    // tries again instead of waiting for a message that is not on its way.
    m_reloadPending = PostMessage(RecordingChangedMessage());
}

LRESULT KymarWindowView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Registering a message can fail with 0, which is also the number of WM_NULL; the second test
    // keeps such a message from causing a reload. The flag is cleared before the reload, so a
    // change made during it posts a new one.
    if (msg == RecordingChangedMessage() && msg != 0) {
        m_reloadPending = false;
        Reload(false);
        return 0;
    }
    // The halves are read as signed 16-bit numbers, as a pointer left of or above the origin has
    // negative coordinates: a low half of 0xFFF6 is -10, not 65526. This happens during a drag
    // with the capture and on screens left of the main one.
    const TPoint point(static_cast<short>(LOWORD(static_cast<DWORD>(lParam))),
                       static_cast<short>(HIWORD(static_cast<DWORD>(lParam))));
    switch (msg) {
    // Reports the background as erased without drawing it. Paint fills the gaps, and drawing them
    // twice would flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEWHEEL:
        return MouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point) ? 1 : 0;
    case WM_LBUTTONDOWN:
        LButtonDown(point);
        return 0;
    case WM_LBUTTONUP:
        LButtonUp(point);
        return 0;
    case WM_LBUTTONDBLCLK:
        LButtonDblClk(point);
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(point);
        return 0;
    case WM_SETCURSOR:
        if (SetCursor(reinterpret_cast<HWND>(wParam), LOWORD(static_cast<DWORD>(lParam))))
            return 1;
        break;
    default:
        break;
    }
    return KymarViewBase::WindowProc(msg, wParam, lParam);
}

// ---- Live data ------------------------------------------------------------------------------

uint32_t KymarWindowView::Now() const { return m_ticks ? m_ticks() : static_cast<uint32_t>(GetTickCount()); }

void KymarWindowView::SetTickSource(TickSource ticks)
{
    m_ticks = std::move(ticks);
    // The new source may count from a different start, so a time taken from the old one would make
    // the next refresh come far too early or too late.
    m_nextValueRefresh = Now();
}

HRESULT KymarWindowView::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IOnLineDataSink::iid) {
        *object = static_cast<IOnLineDataSink*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT KymarWindowView::GetSinkOptions(int32_t* option, VARIANT_BOOL* flag)
{
    if (option)
        *option = 0;
    if (flag)
        *flag = VARIANT_TRUE;
    return S_OK;
}

HRESULT KymarWindowView::GetPriority(int32_t* priority)
{
    if (!priority)
        return E_POINTER;
    *priority = kWindowSinkPriority;
    return S_OK;
}

// The channel's share of the row heights serves as its need, cut to a whole number: a share of
// 33.4 gives 33. A channel without a row, or a kind other than the one wanted, is answered with
// S_OK and not needed, so the caller need not treat it as a failure.
HRESULT KymarWindowView::GetChannelNeed(int32_t channel, int32_t flags, int32_t kind, int32_t* need)
{
    if (!need)
        return E_POINTER;
    *need = kChannelNotNeeded;
    // As an unsigned number a negative channel becomes very large and fails the same upper test as
    // a channel beyond the rows.
    const auto row = static_cast<uint32_t>(channel);
    const uint8_t wanted = (flags & 1) ? 2 : 1;
    const auto& shares = m_rowLayout.Percentages();
    if (row >= m_rows.size() || row >= shares.size() || static_cast<uint8_t>(kind) != wanted)
        return S_OK;
    *need = static_cast<int32_t>(static_cast<double>(shares[row]) * 100.0 * 0.01);
    return S_OK;
}

// The flag is set first, since IdleAction reads it to hold back the pointer's read-out and to
// allow the value refresh. The panes are then told, and the keyboard goes to the comment line
// last.
HRESULT KymarWindowView::SamplingStarted()
{
    m_sampling = true;
    m_samplingPane->SetSampling(true);
    if (SetTScalePane* bar = m_section0->GadgetBar(); bar && bar->GetHandle())
        bar->EnableWindow(true);
    // 0 is the choice that OnSelectionChanged uses when no single channel is selected; a comment
    // typed during sampling therefore starts out bound to no channel.
    m_topPane->SetChannelChoice(0);
    m_section0->OnSamplingStarted();
    m_section1->OnSamplingStarted();
    FocusCommentOrView();
    return S_OK;
}

HRESULT KymarWindowView::RecordStarted(const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL recording)
{
    // While it is set, AddCommentDialog does not offer insertion at the selection as its first
    // choice.
    m_recordOpen = true;
    const bool continued = recording != VARIANT_FALSE;
    m_section0->OnNewRecord(continued);
    m_section1->OnNewRecord(continued);
    return S_OK;
}

HRESULT KymarWindowView::BlocksAdded(IAllChan* segment)
{
    m_section0->OnNewBlock(segment);
    m_section1->OnNewBlock(segment);
    return S_OK;
}

// Passes the ticks to both sections and then, at intervals, refreshes the values beside the rows.
// The refresh is left out without new ticks, without rows, while the main section is paused, or
// while its first data pane has no height.
HRESULT KymarWindowView::DataAdded(int32_t ticks)
{
    m_section0->OnTicksAdded(ticks);
    m_section1->OnTicksAdded(ticks);
    if (ticks == 0 || m_rows.empty() || m_section0->ScrollPaused())
        return S_OK;
    TKymarChannelDataPane* first = m_rows.front()->MainPane();
    if (!first || !first->GetHandle() || first->GetClientRect().Height() <= 0)
        return S_OK;
    // Compared by 32-bit subtraction: the tick count wraps.
    const uint32_t now = Now();
    // Idle calls refresh as soon as the time is reached; this path waits for a further pause, so
    // it steps in when data comes so fast that idle calls stay away. The signed difference holds
    // across the wrap: a time of 0xFFFFFFF0 and a count of 5 give 21, not a large negative number.
    if (static_cast<int32_t>(now - m_nextValueRefresh) > kTicksValueRefreshPause && !m_section1->CursorTracking()) {
        m_nextValueRefresh = Now() + kIdleValueRefresh;
        RefreshChannelValues();
    }
    return S_OK;
}

HRESULT KymarWindowView::RecordEnded(uint32_t*)
{
    m_recordOpen = false;
    m_section0->OnRecordEnd();
    m_section1->OnRecordEnd();
    return S_OK;
}

// The sections end their live display before the flag falls. After that the pointer is looked up
// afresh, since it may have been resting over the data throughout, and its read-out appears
// without a move.
HRESULT KymarWindowView::SamplingStopped(VARIANT_BOOL changed)
{
    const bool redraw = changed != VARIANT_FALSE;
    m_section0->OnSamplingStopped(redraw);
    m_section1->OnSamplingStopped(redraw);
    m_sampling = false;
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    if (GetHandle())
        ScreenToClient(GetHandle(), &pointer);
    const TPoint point(pointer.x, pointer.y);
    // Without a window the pointer was not converted and says nothing, so the handle is tested
    // first and the pointer counts as outside.
    UpdateCursorDataShown(GetHandle() && IsInDataArea(point));
    SetValueDisplays(!m_cursorInData);
    if (m_cursorInData) {
        const int mainLeft = ChildRect(m_section0.get()).left;
        TimeScalePane* section = point.x < mainLeft ? m_section1.get() : m_section0.get();
        section->TrackCursor(point.x - ChildRect(section).left);
    }
    FocusCommentOrView();
    m_samplingPane->SetSampling(false);
    return S_OK;
}

HRESULT KymarWindowView::Notify(uint32_t code, int32_t)
{
    m_section0->OnDataError(static_cast<HRESULT>(code));
    m_section1->OnDataError(static_cast<HRESULT>(code));
    return S_OK;
}

// Refreshes when sampling is on, the time has passed and the main section follows the data. While
// the left section tracks the pointer the values belong to that, and this stays out of the way.
// The time is set before the values are read.
void KymarWindowView::ValueRefreshFromIdle()
{
    if (!m_sampling || static_cast<int32_t>(Now() - m_nextValueRefresh) <= 0 || !m_section0->Following() ||
        m_section1->CursorTracking())
        return;
    m_nextValueRefresh = Now() + kIdleValueRefresh;
    RefreshChannelValues();
}

// Shows the newest value of each row. The cursor position in the top pane is cleared, because the
// values no longer belong to a place under the pointer.
void KymarWindowView::RefreshChannelValues()
{
    m_topPane->ClearCursorPosition();
    KymarMemData* recording = GetMemData();
    AllChan* live = recording ? recording->SegmentAt(kTemplateSegment) : nullptr;
    for (const auto& row : m_rows) {
        TKymarChannelParametersPane* parameters = row->ParametersPane();
        double value = 0;
        // A row without a pane or without a current value keeps what it shows, and the loop goes
        // on with the next one.
        if (!parameters || FAILED(row->MainPane()->GetCurrentValue(&value)))
            continue;
        Kel::COMPtr<IBlockData> block;
        // The block stays null without a live segment, and the value is shown without it.
        if (live)
            live->GetBlock(0xC0000000, row->MainPane()->Channel(), block.ClearForOutput());
        parameters->ShowValue(value, block.get());
    }
}

// Climbs the parents to the document window and asks the MDI client whether it is the active one.
// The keyboard is taken only in that case, so sampling that starts in a background window does not
// draw the typing away from another.
void KymarWindowView::FocusCommentOrView()
{
    KymarMDIChild* child = nullptr;
    for (TWindow* window = GetParentO(); window && !child; window = window->GetParentO())
        child = dynamic_cast<KymarMDIChild*>(window);
    bool active = false;
    if (child)
        if (auto* client = dynamic_cast<TMDIClient*>(child->GetParentO()))
            active = client->GetActiveMDIChild() == child;
    TCommentEdit* edit = m_topPane->CommentEdit();
    if (edit && edit->GetHandle() && edit->IsWindowEnabled()) {
        if (active)
            edit->SetFocus();
        // The whole text is selected even in an inactive window, so that the next comment typed
        // there replaces the old one. The disabled or missing edit leaves the view itself as the
        // target.
        edit->SetSelection(0, -1);
        edit->Invalidate(false);
    } else if (active && GetHandle()) {
        SetFocus();
    }
}

// ---- IKymarView -----------------------------------------------------------------------------

HRESULT KymarWindowView::GetVisibleRange(int32_t* start, int32_t* end)
{
    if (!start || !end)
        return E_POINTER;
    uint32_t s0 = 0, e0 = 0, s1 = 0, e1 = 0;
    m_section0->GetVisibleRange(s0, e0);
    m_section1->GetVisibleRange(s1, e1);
    const bool has0 = m_section0->Width() > 0;
    const bool has1 = m_section1->Width() > 0;
    if (!has0 && !has1) {
        *start = Signed(s0);
        *end = Signed(e0);
        return S_OK;
    }
    // The range spans both sections, with whatever lies between them: 100 to 300 on the left and
    // 200 to 900 in the main one give 100 to 900.
    if (has0 && has1) {
        *start = std::min(Signed(s0), Signed(s1));
        *end = std::max(Signed(e0), Signed(e1));
    } else {
        *start = Signed(has0 ? s0 : s1);
        *end = Signed(has0 ? e0 : e1);
    }
    return S_OK;
}

// The end is not used: the start alone decides. S_FALSE tells that no section can scroll now,
// which is not an error.
HRESULT KymarWindowView::ScrollToPosition(uint32_t start, uint32_t)
{
    TimeScalePane* section = ScrollingSection();
    if (!section)
        return S_FALSE;
    section->ScrollToPosition(start, 2);
    return S_OK;
}

// Scrolls so that the range's start, end or middle is placed, or, for other placements, only when
// the start is out of view.
HRESULT KymarWindowView::ShowRange(uint32_t start, uint32_t end, int placement)
{
    TimeScalePane* section = ScrollingSection();
    if (!section)
        return S_FALSE;
    switch (placement) {
    case 2: section->ScrollToPosition(start, 2); break;
    case 3: section->ScrollToPosition(end, 3); break;
    case 1: {
        uint32_t middle = start;
        int32_t first = 0, last = 0;
        KymarMemData* recording = GetMemData();
        // The middle is worked out in ticks, since a packed position holds a segment and a place
        // in it and cannot be halved. Ticks 1000 and 5000 give 1000 + 4000 / 2 = 3000, and taking
        // half the distance avoids adding two large numbers. If a conversion fails the start
        // stands for the middle.
        if (recording && SUCCEEDED(recording->PositionToTick(start, &first)) &&
            SUCCEEDED(recording->PositionToTick(end, &last)))
            recording->TickToPosition(static_cast<uint32_t>(first + (last - first) / 2), &middle);
        section->ScrollToPosition(middle, 1);
        break;
    }
    default: {
        uint32_t shownStart = 0, shownEnd = 0;
        section->GetVisibleRange(shownStart, shownEnd);
        // A start that is already visible stays where it is, even if the range's end is not in
        // view.
        if (start < shownStart || start > shownEnd)
            section->ScrollToPosition(start, 0);
        break;
    }
    }
    return S_OK;
}

HRESULT KymarWindowView::GetTicksPerPixel(double* ticksPerPixel)
{
    if (!ticksPerPixel)
        return E_POINTER;
    if (m_section0->GetHandle() && m_section0->GetClientRect().Height() > 0)
        *ticksPerPixel = m_section0->Compression();
    else if (m_section1->GetHandle() && m_section1->GetClientRect().Height() > 0)
        *ticksPerPixel = m_section1->Compression();
    return S_OK;
}

// Gives a row's range and height to callers outside, among them the printed page. A channel
// without a row is an invalid argument.
HRESULT KymarWindowView::GetChannelDisplay(int32_t channel, KymarChannelDisplay* display)
{
    if (!display)
        return E_POINTER;
    TKymarChannel* row = Row(channel);
    if (!row)
        return E_INVALIDARG;
    double range[2] = {0, 0};
    row->ScalePane()->GetDataRange(range);
    // The scale gives its range top first.
    display->bottom = range[1];
    display->top = range[0];
    const auto& sizes = m_rowLayout.Sizes();
    const bool hidden = row->MainPane()->IsHidden();
    // 0 tells that the row is not shown: its data pane is hidden, or the layout has no size for it
    // yet. In both cases the call itself succeeds.
    display->height = hidden || static_cast<size_t>(channel) >= sizes.size() ? 0 : sizes[static_cast<size_t>(channel)];
    return S_OK;
}

// ---- KymarWindowCOMView ---------------------------------------------------------------------

HRESULT KymarWindowCOMView::QueryInterface(REFIID riid, void** object)
{
    // Adds one interface to those of the base and takes a reference for the caller, as COM asks.
    // Other requests, IUnknown included, go to the base, which keeps the object's identity in one
    // place.
    if (!object)
        return E_POINTER;
    if (riid == IKymarView::iid) {
        *object = static_cast<IKymarView*>(this);
        AddRef();
        return S_OK;
    }
    return DocWindowViewBase::QueryInterface(riid, object);
}

HRESULT KymarWindowCOMView::GetViewName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    // The view can be asked for its name without a window and then gives the plain one, without a
    // unit's title. The caller owns the string and frees it.
    const KymarWindowView* window = Window();
    *name = SysAllocString((window ? window->Title() : KymarWindowView::ViewName()).c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT KymarWindowCOMView::GetVisibleRange(int32_t* start, int32_t* end)
{
    // This object and the window do not share one life, so each forwarded call looks the window up
    // again and answers E_FAIL without one.
    KymarWindowView* window = Window();
    return window ? window->GetVisibleRange(start, end) : E_FAIL;
}

HRESULT KymarWindowCOMView::ScrollToPosition(uint32_t start, uint32_t end)
{
    KymarWindowView* window = Window();
    return window ? window->ScrollToPosition(start, end) : E_FAIL;
}

HRESULT KymarWindowCOMView::GetTicksPerPixel(double* ticksPerPixel)
{
    KymarWindowView* window = Window();
    return window ? window->GetTicksPerPixel(ticksPerPixel) : E_FAIL;
}

HRESULT KymarWindowCOMView::GetChannelCount(int32_t, int32_t* count)
{
    KymarWindowView* window = Window();
    // A missing window is reported ahead of a missing result pointer. The first parameter plays no
    // part in the answer.
    if (!window)
        return E_FAIL;
    if (!count)
        return E_POINTER;
    *count = window->ChannelCount();
    return S_OK;
}

HRESULT KymarWindowCOMView::GetChannelDisplay(int32_t, int32_t channel, KymarChannelDisplay* display)
{
    KymarWindowView* window = Window();
    return window ? window->GetChannelDisplay(channel, display) : E_FAIL;
}

// ---- Commands, messages and events -----------------------------------------------------------

namespace {

// The event table takes functions that give an id, not ids. This one wraps a constant so that
// fixed ids fit beside those that have to be worked out at run time.
template <TQuonId Id>
TQuonId FixedId()
{
    return Id;
}
template <uint16_t N>
TQuonId DocEvent()
{
    return KymarDocEventId(N);
}
// The unit's message family is asked at run time and fills the high half, the event number the low
// half: a family of 0x800D and event 5 give 0x800D0005.
template <uint16_t N>
TQuonId UnitEvent()
{
    return (static_cast<TQuonId>(KymarIds::GetDravexMsgFamilyId()) << 16) | N;
}

// Ids under which ApplyDisplayOptions looks up the stored values; the settings use message ids as
// keys.
constexpr TQuonId kMsgShowDate = 0x800C0044;
constexpr TQuonId kMsgSweepMode = 0x800C0049;
constexpr UINT kAskStyle = MB_OKCANCEL | MB_ICONQUESTION;

void SetEnablerText(IQuonCommandEnabler* enabler, Kel::String text) { enabler->SetText(text.Interface()); }

// False covers a missing registrar, a key that could not be made and a value that is not stored.
// The value counts only after true, which lets callers keep the present state when nothing is
// stored. Attach takes over the reference of the new key.
bool StoredValue(ISettingsRegistrar* registrar, TQuonId id, ULONG& value)
{
    if (!registrar)
        return false;
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(id, 0));
    return key && SUCCEEDED(registrar->GetUint32(key.get(), &value));
}

} // namespace

// Asks the clipboard which formats it offers and fetches nothing, so it is cheap enough for
// enabling a command. Registering a format name again gives the same number, so this agrees with
// whoever put the data there. The comparison is with S_OK, as S_FALSE would pass a mere success
// test.
bool ClipboardHoldsRecordingData()
{
    Kel::COMPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(data.ClearForOutput())) || !data)
        return false;
    FORMATETC wanted{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"KymarData")), nullptr, DVASPECT_CONTENT, -1,
                     TYMED_ISTORAGE};
    return data->QueryGetData(&wanted) == S_OK;
}

// Paste at end and the two clear commands are listed twice, as a command and as a message. The
// command handler asks the user where needed and sends the message; the message handler does the
// work and tests the conditions itself, because a message can arrive without the menu. A new
// editing command should keep to that split.
QUON_BEGIN_EVENT_TABLE(KymarWindowView, KymarViewBase)
Quon::EnablerEntry<&KymarWindowView::CeGoToStartEnd>(&FixedId<kCmGoToStart>),
Quon::EnablerEntry<&KymarWindowView::CeGoToStartEnd>(&FixedId<kCmGoToEnd>),
Quon::EnablerEntry<&KymarWindowView::CeAutoScale>(&FixedId<kCmAutoScaleAll>),
Quon::EnablerEntry<&KymarWindowView::CePrintView>(&FixedId<kCmPrintView>),
Quon::EnablerEntry<&KymarWindowView::CePrintPreview>(&FixedId<kCmPrintPreview>),
Quon::EnablerEntry<&KymarWindowView::CeUndo>(&FixedId<kCmUndo>),
Quon::EnablerEntry<&KymarWindowView::CeRedo>(&FixedId<kCmRedo>),
Quon::EnablerEntry<&KymarWindowView::CeCopyData>(&FixedId<kCmCopyData>),
Quon::EnablerEntry<&KymarWindowView::CeCutData>(&FixedId<kCmCutData>),
Quon::EnablerEntry<&KymarWindowView::CePaste>(&FixedId<kCmPaste>),
Quon::EnablerEntry<&KymarWindowView::CeClear>(&FixedId<kCmClear>),
Quon::EnablerEntry<&KymarWindowView::CeSelectAll>(&FixedId<kCmSelectAll>),
Quon::EnablerEntry<&KymarWindowView::CePasteAtEnd>(&FixedId<kCmPasteAtEnd>),
Quon::EnablerEntry<&KymarWindowView::CeClearChannel>(&FixedId<kCmClearChannel>),
Quon::EnablerEntry<&KymarWindowView::CeAddComment>(&FixedId<kCmAddCommentMenu>),
Quon::CommandEntry<&KymarWindowView::PasteAtEndCommand>(&FixedId<kCmPasteAtEnd>),
Quon::CommandEntry<&KymarWindowView::ClearCommand>(&FixedId<kCmClear>),
Quon::CommandEntry<&KymarWindowView::ClearChannelCommand>(&FixedId<kCmClearChannel>),
Quon::CommandEntry<&KymarWindowView::AddCommentCommand>(&FixedId<kCmAddCommentMenu>),
Quon::MessageEntry<&KymarWindowView::CutMessage>(&FixedId<kMsgCutData>),
Quon::MessageEntry<&KymarWindowView::CopyMessage>(&FixedId<kMsgCopyData>),
Quon::MessageEntry<&KymarWindowView::PasteMessage>(&FixedId<kMsgPasteData>),
Quon::MessageEntry<&KymarWindowView::ClearMessage>(&FixedId<kMsgClearData>),
Quon::MessageEntry<&KymarWindowView::PrintMessage>(&FixedId<kMsgPrintView>),
Quon::MessageEntry<&KymarWindowView::PrintPreviewMessage>(&FixedId<kMsgPrintPreview>),
Quon::MessageEntry<&KymarWindowView::SelectAllMessage>(&FixedId<kMsgSelectAll>),
Quon::MessageEntry<&KymarWindowView::GoToStart>(&FixedId<kMsgGoToStart>),
Quon::MessageEntry<&KymarWindowView::GoToEnd>(&FixedId<kMsgGoToEnd>),
Quon::MessageEntry<&KymarWindowView::SetCompression1>(&FixedId<kMsgSetCompression1>),
Quon::MessageEntry<&KymarWindowView::SetCompression0>(&FixedId<kMsgSetCompression0>),
Quon::MessageEntry<&KymarWindowView::SetScroll1>(&FixedId<kMsgSetScroll1>),
Quon::MessageEntry<&KymarWindowView::SetScroll0>(&FixedId<kMsgSetScroll0>),
Quon::MessageEntry<&KymarWindowView::PositionSectionSplit>(&FixedId<kMsgSectionSplit>),
Quon::MessageEntry<&KymarWindowView::PositionChannelRows>(&FixedId<kMsgChannelRows>),
Quon::MessageEntry<&KymarWindowView::AutoScale>(&FixedId<kMsgAutoScale>),
Quon::MessageEntry<&KymarWindowView::PasteAtEndMessage>(&FixedId<kMsgPasteAtEnd>),
Quon::MessageEntry<&KymarWindowView::ClearChannelMessage>(&FixedId<kMsgClearChannel>),
Quon::MessageEntry<&KymarWindowView::GoToMessage>(&FixedId<kMsgGoToEvent>),
Quon::MessageEntry<&KymarWindowView::GoToFound>(&FixedId<kMsgGoToFound>),
Quon::MessageEntry<&KymarWindowView::ShowEventMessage>(&FixedId<kMsgShowEvent>),
Quon::MessageEntry<&KymarWindowView::AddCommentDialog>(&FixedId<kMsgAddCommentRequest>),
Quon::MessageEntry<&KymarWindowView::ShowPopup>(&FixedId<kMsgReadoutWindow>),
Quon::ObserverEntry<&KymarWindowView::OnSelectionChanged>(&DocEvent<kDocSelectionChanged>),
Quon::ObserverEntry<&KymarWindowView::OnMarkerChanged>(&DocEvent<kDocMarkerChanged>),
Quon::ObserverEntry<&KymarWindowView::OnDisplaySettingsChanged>(&DocEvent<kDocDisplaySettingsChanged>),
Quon::ObserverEntry<&KymarWindowView::ReloadEvent>(&DocEvent<kDocReload>),
Quon::ObserverEntry<&KymarWindowView::ApplyDisplayOptions>(&DocEvent<kDocUnitSettings>),
Quon::ObserverEntry<&KymarWindowView::ApplyDisplayOptions>(&DocEvent<kDocDisplayOptions>),
Quon::ObserverEntry<&KymarWindowView::OnCommentsAdded>(&DocEvent<kDocCommentsAdded>),
Quon::ObserverEntry<&KymarWindowView::OnLiveCommentsAdded>(&DocEvent<kDocLiveCommentsAdded>),
Quon::ObserverEntry<&KymarWindowView::ReloadEvent>(&DocEvent<kDocStructureChanged>),
Quon::ObserverEntry<&KymarWindowView::SetCommentBatch>(&DocEvent<kDocCommentBatch>),
Quon::ObserverEntry<&KymarWindowView::OnStartFailed>(&UnitEvent<kUnitStartFailed>),
Quon::ObserverEntry<&KymarWindowView::OnRecordModeChanged>(&UnitEvent<kUnitRecordMode>),
Quon::ObserverEntry<&KymarWindowView::OnChannelRangeChanged>(&UnitEvent<kUnitChannelRange>),
Quon::ObserverEntry<&KymarWindowView::OnChannelCountChanged>(&UnitEvent<kUnitChannelCount>),
Quon::ObserverEntry<&KymarWindowView::OnChannelScalingChanged>(&UnitEvent<kUnitChannelScaling>),
Quon::ObserverEntry<&KymarWindowView::OnChannelTextChanged>(&UnitEvent<kUnitChannelText>),
Quon::ObserverEntry<&KymarWindowView::OnRateChanged>(&UnitEvent<kUnitRate>),
Quon::ObserverEntry<&KymarWindowView::OnChannelRangeReset>(&UnitEvent<kUnitChannelRangeReset>),
Quon::ObserverEntry<&KymarWindowView::OnTitleChanged>(&UnitEvent<kUnitTitleText>),
Quon::ObserverEntry<&KymarWindowView::OnTitleChanged>(&UnitEvent<kUnitTitle>),
Quon::ObserverEntry<&KymarWindowView::ApplyStoredViewSettings>(&FixedId<kViewSettingsEvent>),
QUON_END_EVENT_TABLE(KymarWindowView, KymarViewBase)

bool KymarWindowView::DocumentSampling() { return m_windowDocument->IsSampling(); }

bool KymarWindowView::RecordingEmpty() { return IsEmptyRecording(GetMemData()); }

// No selection and a failed call count as 0. Callers compare with exactly 1, so both mean that
// there is no single channel to work on.
int32_t KymarWindowView::SelectedChannelCount()
{
    LONG count = 0;
    IAutoKymarSelection* selection = GetDocumentSelection();
    if (!selection || FAILED(selection->GetSelectedChannelCount(&count)))
        return 0;
    return count;
}

HRESULT KymarWindowView::SendViewCommand(TQuonId id) { return SendViewRecord(MessageRecord(id, 0), kViewMessageFlag); }

bool KymarWindowView::AskUser(const std::u16string& text)
{
    return MessageBox(GetHandle(), text.c_str(), WindowViewText(kIdsProductName).c_str(), kAskStyle) == IDOK;
}

void KymarWindowView::CeGoToStartEnd(IQuonCommandEnabler* enabler) { enabler->Enable(ScrollingSection() != nullptr); }

void KymarWindowView::CeAutoScale(IQuonCommandEnabler* enabler) { enabler->Enable(!RecordingEmpty()); }

// Follows the condition in Print, so an enabled command does not end there for want of a
// selection. The text names the selection if there is one, even when the setting would print the
// whole view.
void KymarWindowView::CePrintView(IQuonCommandEnabler* enabler)
{
    const bool selection = HasSelection();
    ULONG wholeView = 0;
    const bool whole = StoredValue(GetSettingsRep(), kPrintWholeViewSetting, wholeView) && wholeView != 0;
    enabler->Enable(CanPrintNow() && (selection || whole));
    SetEnablerText(enabler, WindowViewText(selection ? kIdsPrintSelection : kIdsPrintView));
}

void KymarWindowView::CePrintPreview(IQuonCommandEnabler* enabler) { enabler->Enable(CanPrintNow()); }

// Without the edit requests the recording document itself tells.
bool KymarWindowView::CanPrintNow()
{
    if (m_editing)
        return m_editing->CanPrint();
    DKymarDocument* document = DocDataInfo::DocumentOf(Document());
    // A document that is no recording document has no say about printing, and the presence of a
    // printer decides.
    return document ? document->CanPrint() : HasPrinter();
}

void KymarWindowView::CeUndo(IQuonCommandEnabler* enabler)
{
    // The edit requests come before the recording document, which is looked up only without them.
    // One of the two gives both the answer and the text, so they match. With neither, the command
    // is disabled and its text stays; during sampling it is disabled but still named.
    DKymarDocument* document = m_editing ? nullptr : DocDataInfo::DocumentOf(Document());
    const bool can = m_editing ? m_editing->CanUndo() : document && document->CanUndo();
    enabler->Enable(can && !DocumentSampling());
    if (m_editing || document)
        SetEnablerText(enabler, m_editing ? m_editing->UndoText() : document->GetUndoText());
}

void KymarWindowView::CeRedo(IQuonCommandEnabler* enabler)
{
    // Chosen in the same way as for undo, and to be kept in step with it: the two must speak to
    // the same source.
    DKymarDocument* document = m_editing ? nullptr : DocDataInfo::DocumentOf(Document());
    const bool can = m_editing ? m_editing->CanRedo() : document && document->CanRedo();
    enabler->Enable(can && !DocumentSampling());
    if (m_editing || document)
        SetEnablerText(enabler, m_editing ? m_editing->RedoText() : document->GetRedoText());
}

void KymarWindowView::CeCopyData(IQuonCommandEnabler* enabler)
{
    enabler->Enable(HasSelection());
    SetEnablerText(enabler, WindowViewText(kIdsCopyData));
}

void KymarWindowView::CeCutData(IQuonCommandEnabler* enabler)
{
    enabler->Enable(m_editing && !DocumentSampling() && HasSelection());
    SetEnablerText(enabler, WindowViewText(kIdsCutData));
}

void KymarWindowView::CePaste(IQuonCommandEnabler* enabler)
{
    if (!m_editing || DocumentSampling()) {
        enabler->Enable(false);
        return;
    }
    // Pasting needs a place: a selected channel, or an empty recording that takes the data as its
    // start. During sampling or without edit requests the answer is no before selection and
    // clipboard are looked at.
    VARIANT_BOOL anyChannel = VARIANT_FALSE;
    IAutoKymarSelection* selection = GetDocumentSelection();
    const bool channel = selection && SUCCEEDED(selection->HasSelectedChannels(&anyChannel)) && anyChannel;
    // The clipboard stands last because asking it goes through OLE to another program, and this
    // runs each time the command is updated.
    enabler->Enable((channel || RecordingEmpty()) && ClipboardHoldsRecordingData());
}

void KymarWindowView::CeClear(IQuonCommandEnabler* enabler)
{
    enabler->Enable(m_editing && !DocumentSampling() && HasSelection());
    SetEnablerText(enabler, WindowViewText(kIdsClearSelectionCommand));
}

void KymarWindowView::CeSelectAll(IQuonCommandEnabler* enabler)
{
    enabler->Enable(!RecordingEmpty() && !DocumentSampling());
}

void KymarWindowView::CePasteAtEnd(IQuonCommandEnabler* enabler)
{
    enabler->Enable(m_editing && !DocumentSampling() && ClipboardHoldsRecordingData());
}

void KymarWindowView::CeClearChannel(IQuonCommandEnabler* enabler)
{
    // Exactly one channel: with several selected the question and the request, which name a single
    // channel, would not be clear.
    enabler->Enable(m_editing && !DocumentSampling() && SelectedChannelCount() == 1);
}

void KymarWindowView::CeAddComment(IQuonCommandEnabler* enabler)
{
    // An empty recording has no place for a comment, but a macro can record the step for later, so
    // recording a macro is enough.
    enabler->Enable(m_windowDocument->OffersAddCommentDialog() &&
                    (!RecordingEmpty() || m_windowDocument->IsMacroRecording()));
}

void KymarWindowView::PasteAtEndCommand() { SendViewCommand(kMsgPasteAtEnd); }

// The question is put here and not in ClearMessage, so a message from elsewhere clears without
// stopping for an answer.
void KymarWindowView::ClearCommand()
{
    if (AskUser(std::u16string(WindowViewText(kIdsAskClearSelection).View())))
        SendViewCommand(kMsgClearData);
}

// Asks with the channel's name in the text, so for a channel called Pulse it reads "Delete all
// data of channel Pulse?". The message carries no channel: ClearChannelMessage takes it from the
// selection again.
void KymarWindowView::ClearChannelCommand()
{
    LONG channel = -1;
    IAutoKymarSelection* selection = GetDocumentSelection();
    KymarMemData* recording = GetMemData();
    if (!selection || !recording || FAILED(selection->GetFirstSelectedChannel(&channel)) || channel < 0)
        return;
    Kel::String name;
    recording->GetChannelName(channel, Kel::StringOutArg(name));
    std::u16string text(WindowViewText(kIdsAskClearChannel).View());
    if (const size_t at = text.find(u"%1"); at != std::u16string::npos)
        text.replace(at, 2, name.View());
    if (AskUser(text))
        SendViewCommand(kMsgClearChannel);
}

void KymarWindowView::AddCommentCommand() { SendIdMessage(Target(), kMsgAddCommentRequest, kAddCommentRequestFlags); }

long KymarWindowView::CutMessage()
{
    // Tests again what the enabler tested, since the message can come without the menu and
    // sampling may have begun in between. The view goes along as the same pointer that
    // QueryInterface gives for IUnknown.
    if (m_editing && !DocumentSampling() && HasSelection())
        m_editing->CutSelection(static_cast<IOnLineDataSink*>(this));
    return 0;
}

long KymarWindowView::CopyMessage()
{
    IUnknown* view = static_cast<IOnLineDataSink*>(this);
    // Copying is the one edit that also works without the edit requests, and the one without a
    // test for sampling, as it leaves the recording alone.
    if (m_editing)
        m_editing->CopySelection(view);
    else if (const auto document = Kel::Query<IAutoKymarDoc>(Document()))
        // Copying changes nothing: the recording document does it without the edit requests.
        document->Copy(view);
    return 0;
}

long KymarWindowView::PasteMessage()
{
    if (m_editing && !DocumentSampling())
        m_editing->PasteAtSelection();
    return 0;
}

long KymarWindowView::ClearMessage()
{
    if (m_editing && !DocumentSampling() && HasSelection())
        m_editing->ClearDataSelection(GetDocumentSelection());
    return 0;
}

// Everything, each channel over the values its main row shows.
long KymarWindowView::SelectAllMessage()
{
    KymarMemData* recording = GetMemData();
    if (IsEmptyRecording(recording))
        return 0;
    // The message is held by a counted pointer from the start, so the early return below frees it.
    // The casts lead back from the interface to the class, whose setters fill it.
    Kel::COMPtr<IMessage> held((new SelectionMessage())->AsMessage());
    auto* message = dynamic_cast<SelectionMessage*>(static_cast<ISettingsMessage*>(held.get()));
    if (!message)
        return 0;
    message->SetRange(0, recording->EndPosition());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        double range[2] = {0, 0};
        // The value range comes from the main pane even if the left section is the one in view.
        // The selection is not set here: it goes to the document, and the panes redraw in
        // OnSelectionChanged when the document tells of it.
        m_rows[i]->MainPane()->GetValueRange(range);
        const ChannelExtent extent{range[0], range[1]};
        message->SelectChannel(static_cast<LONG>(i), &extent);
    }
    SendToDocument(held.get());
    return 0;
}

long KymarWindowView::GoToStart()
{
    ScrollFirstScrollableSection(SB_LEFT);
    return 0;
}

long KymarWindowView::GoToEnd()
{
    ScrollFirstScrollableSection(SB_RIGHT);
    return 0;
}

// Scrolls the first section with an enabled bar, the main one before the left, and leaves the
// other alone. The new position is posted afterwards because the scroll message was sent by the
// program and not by the user's hand on the bar.
void KymarWindowView::ScrollFirstScrollableSection(int code)
{
    for (TimeScalePane* section : {m_section0.get(), m_section1.get()}) {
        if (!section->IsScrollBarEnabled())
            continue;
        section->SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(section->ScrollBar()->GetHandle()));
        section->PostScrollPosition(false);
        return;
    }
}

// A replayed compression is not recorded again.
long KymarWindowView::SetCompression1(double compression, uint32_t ctrl)
{
    m_section1->SetCompression(compression, ctrl != 0, false);
    return 0;
}

long KymarWindowView::SetCompression0(double compression, uint32_t ctrl)
{
    m_section0->SetCompression(compression, ctrl != 0, false);
    return 0;
}

long KymarWindowView::SetScroll1(int32_t position)
{
    // A stored position is dropped if the bar is disabled, as there is then nothing to scroll
    // over.
    if (m_section1->IsScrollBarEnabled())
        m_section1->OnHScroll(0, true, position);
    return 0;
}

long KymarWindowView::SetScroll0(int32_t position)
{
    if (m_section0->IsScrollBarEnabled())
        m_section0->OnHScroll(0, true, position);
    return 0;
}

// Takes in shares that a drag sent out or that were stored. A message of another class is ignored.
long KymarWindowView::PositionSectionSplit(IMessage* message)
{
    auto* drag = dynamic_cast<PositionDragRectsMsg*>(message);
    if (!drag)
        return 0;
    m_sectionSplit.SetPercentages(std::vector<float>(drag->begin(), drag->end()));
    // During set-up, or without a window, the shares are kept in the layout and take effect with
    // the next layout, so they are not lost.
    if (!m_settingUp && GetHandle())
        RedrawLayout(true);
    return 0;
}

long KymarWindowView::PositionChannelRows(IMessage* message)
{
    auto* drag = dynamic_cast<PositionDragRectsMsg*>(message);
    if (!drag)
        return 0;
    m_rowLayout.SetPercentages(std::vector<float>(drag->begin(), drag->end()));
    // The rows change over the full width, so the whole client area is redrawn and no widened
    // rectangle is worked out.
    if (!m_settingUp && GetHandle()) {
        LayoutPanes();
        InvalidateRect(GetHandle(), nullptr, TRUE);
    }
    return 0;
}

long KymarWindowView::AutoScale(int32_t channel)
{
    // -1 stands for all rows. A single number goes to that channel's scale, and one without a row
    // is ignored.
    if (channel == -1) {
        for (const auto& row : m_rows)
            if (TKymarChannelScalePane* scale = row->ScalePane())
                scale->AutoScale();
    } else if (DragScaleControl* scale = ChannelScale(channel)) {
        scale->AutoScale();
    }
    return 0;
}

long KymarWindowView::PasteAtEndMessage()
{
    if (m_editing && !DocumentSampling()) {
        // The paste is done before the scroll, so that the end scrolled to is the new one and the
        // pasted data come into view.
        m_editing->PasteAtEnd();
        m_section0->ScrollToEnd();
    }
    return 0;
}

long KymarWindowView::ClearChannelMessage()
{
    LONG channel = -1;
    IAutoKymarSelection* selection = GetDocumentSelection();
    // The conditions of the enabler are tested again, and the channel is read from the selection
    // as it is now, not as it was when the user was asked.
    if (m_editing && !DocumentSampling() && SelectedChannelCount() == 1 && selection &&
        SUCCEEDED(selection->GetFirstSelectedChannel(&channel)))
        m_editing->ClearChannel(channel);
    return 0;
}

// A section that follows live data unpaused stays where it is.
void KymarWindowView::GoToEvent(uint32_t position, bool bringToFront, bool scrollTo, bool highlight)
{
    if (!m_section0->Following())
        m_section0->GoToPosition(position, bringToFront, scrollTo, highlight);
    if (!m_section1->Following())
        m_section1->GoToPosition(position, bringToFront, scrollTo, highlight);
}

long KymarWindowView::GoToMessage(uint32_t position, uint32_t bringToFront, uint32_t scrollTo, uint32_t highlight)
{
    // Tracking is held off while the sections move, so the resting pointer does not set a read-out
    // for data that are about to slide away under it, and is taken up again at the end. The early
    // returns in ShowEventMessage stand before this step for that reason: tracking must not stay
    // off.
    m_section0->TrackCursorAtMouse(false);
    m_section1->TrackCursorAtMouse(false);
    GoToEvent(position, bringToFront != 0, scrollTo != 0, highlight != 0);
    m_section0->TrackCursorAtMouse(true);
    m_section1->TrackCursorAtMouse(true);
    return 0;
}

long KymarWindowView::GoToFound(IMessage* message)
{
    // The found position goes the same way as any other, with bring to front, scroll and highlight
    // all switched on.
    if (auto* found = dynamic_cast<Uint32Message*>(message))
        GoToMessage(found->Value(), 1, 1, 1);
    return 0;
}

long KymarWindowView::ShowEventMessage(IMessage* message)
{
    Kel::COMPtr<IKymarEventMessage> carried;
    // Asked by interface and not by class, so a message from another module can carry an event as
    // well. One that does not is ignored.
    if (!message || FAILED(message->QueryInterface(IKymarEventMessage::iid, carried.ClearForOutputVoid())) || !carried)
        return 0;
    Kel::COMPtr<IKymarComment> event;
    uint32_t flags = 0;
    if (FAILED(carried->GetEvent(event.ClearForOutput(), &flags)) || !event)
        return 0;
    m_section0->TrackCursorAtMouse(false);
    m_section1->TrackCursorAtMouse(false);
    // One section shows the event: the main one, unless it follows live data or has no height, and
    // then the left one. Three high bits of the flags become the section's three switches, so
    // 0xA0000000 sets the first and the third.
    const bool section0Shows =
        !m_section0->Following() && m_section0->GetHandle() && m_section0->GetClientRect().Height() > 0;
    (section0Shows ? m_section0 : m_section1)
        ->ShowEvent(event.get(), (flags & 0x80000000u) != 0, (flags & 0x40000000u) != 0, (flags & 0x20000000u) != 0);
    m_section0->TrackCursorAtMouse(true);
    m_section1->TrackCursorAtMouse(true);
    return 0;
}

// Initially the dialog offers the single selected channel, and insertion at the selection
// when a channel is selected and no record is being sampled.
long KymarWindowView::AddCommentDialog()
{
    uint32_t mask = 0;
    // One bit per row: 3 rows give 7. The remainder keeps the shift below 32, which C++ requires
    // for a 32-bit number; row 32 uses bit 0 again.
    for (size_t i = 0; i < m_rows.size(); ++i)
        mask |= 1u << (i % 32);
    IAutoKymarSelection* selection = GetDocumentSelection();
    VARIANT_BOOL anyChannel = VARIANT_FALSE;
    const bool channelSelected = selection && SUCCEEDED(selection->HasSelectedChannels(&anyChannel)) && anyChannel;
    LONG channel = -1;
    // -1 tells the dialog that there is no single channel. It is set again after a failed call,
    // which may have left something else in the variable.
    if (SelectedChannelCount() != 1 || !selection || FAILED(selection->GetFirstSelectedChannel(&channel)))
        channel = -1;
    AddCommentChoice choice;
    if (!m_windowDocument->RunAddCommentDialog(this, mask, channel, channelSelected && !m_recordOpen ? 1 : 0, choice))
        return 0;
    // The fields have to be added in the order of the payload description, the channel first and
    // then the text. The chosen option decides between the two message ids; the record is
    // otherwise the same.
    MessageRecord record(choice.option == 1 ? kMsgAddCommentAtSelection : kMsgAddComment, kCommentPayload);
    record.Add(choice.channel);
    // The message's copy of the record takes its own reference to the text.
    record.Add(choice.text.Interface());
    SendDataRecord(record, 0);
    return 0;
}

long KymarWindowView::ShowPopup(uint32_t popup, uint32_t channel, uint32_t flag)
{
    if (flag == 0)
        return 0;
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    // Above the pointer, so that the window that opens does not lie under it.
    const TPoint at(pointer.x, pointer.y - kTwinAbovePointer);
    if (popup == kReadoutId) {
        if (TKymarChannelParametersPane* pane = ParametersPane(static_cast<int32_t>(channel)))
            pane->ShowReadoutPopup(at);
    } else if (popup == kRateReadoutId || popup == kDateReadoutId) {
        TearableStaticText* readout = popup == kRateReadoutId ? static_cast<TearableStaticText*>(m_topPane->RateReadout())
                                                              : m_topPane->DateReadout();
        if (readout)
            readout->OpenTornWindow(GetSettingsRep(), at);
    }
    return 0;
}

void KymarWindowView::OnSelectionChanged()
{
    m_section0->RefreshSelection();
    m_section1->RefreshSelection();
    LONG channel = -1;
    IAutoKymarSelection* selection = GetDocumentSelection();
    const bool one = SelectedChannelCount() == 1 && selection && SUCCEEDED(selection->GetFirstSelectedChannel(&channel));
    // The top pane's choice counts channels from 1 and keeps 0 for no single channel: channel 2
    // becomes choice 3, and a selection of two channels becomes 0.
    m_topPane->SetChannelChoice(one ? channel + 1 : 0);
    m_topPane->RepaintCommentNumber();
}

void KymarWindowView::OnMarkerChanged()
{
    m_section0->ApplyDocumentMarker();
    m_section1->ApplyDocumentMarker();
    m_markerBox->Invalidate(true);
}

void KymarWindowView::OnDisplaySettingsChanged()
{
    m_topPane->ApplyDisplaySettings(m_windowDocument->DisplayInfo());
    m_section0->InvalidateAll();
    m_section1->InvalidateAll();
}

void KymarWindowView::ReloadEvent() { Reload(false); }

// Options that are not stored leave the present state as it is. The sweep mode goes to the main
// section alone, and it is set before both sections take up the display settings, so they do so in
// the new mode.
void KymarWindowView::ApplyDisplayOptions()
{
    ISettingsRegistrar* registrar = GetSettingsRep();
    ULONG value = 0;
    if (StoredValue(registrar, kMsgShowDate, value))
        m_topPane->ShowDate(value != 0);
    if (StoredValue(registrar, kMsgSweepMode, value))
        m_section0->SetSweepMode(static_cast<int>(value));
    m_section1->ApplyDisplaySettings(true);
    m_section0->ApplyDisplaySettings(true);
}

// Both sections are told of each comment, as either may show its place. A null list is allowed and
// draws nothing.
void KymarWindowView::DrawComments(const CommentsEventData& data)
{
    if (!data.comments)
        return;
    for (int32_t i = 0; i < data.count; ++i) {
        m_section0->DrawCommentAt(data.comments[i]);
        m_section1->DrawCommentAt(data.comments[i]);
    }
}

void KymarWindowView::OnCommentsAdded(const CommentsEventData* data)
{
    if (!data || (data->kind != 0 && data->kind != 2))
        return;
    // From this number on a full reload replaces drawing them one by one, and it brings the
    // comment number up to date too, which the other path does in its last step.
    if (data->count >= kCommentsReloadCount) {
        Reload(false);
        return;
    }
    DrawComments(*data);
    m_topPane->RepaintCommentNumber();
}

void KymarWindowView::OnLiveCommentsAdded(const CommentsEventData* data)
{
    if (!data)
        return;
    // While a batch runs and neither section follows the data, the comments are counted and not
    // drawn. Batches of 3 and 4 leave 7 pending, and SetCommentBatch makes one reload of them at
    // the end. A section that follows shows live data, so there the comments are drawn at once.
    if (m_commentsDeferred && !m_section0->Following() && !m_section1->Following()) {
        m_pendingComments += std::max(data->count, 0);
        return;
    }
    if (data->count >= kCommentsReloadCount) {
        Reload(false);
        // The reload has drawn the waiting comments as well, so the end of the batch need not do
        // it again.
        m_pendingComments = 0;
        return;
    }
    DrawComments(*data);
}

// A flag other than 0 opens a batch and forgets an older count; 0 closes it and reloads if
// something was held back. The deferral ends before the reload, so comments that arrive from then
// on are drawn directly.
void KymarWindowView::SetCommentBatch(int32_t flag, int32_t)
{
    if (flag != 0) {
        m_commentsDeferred = true;
        m_pendingComments = 0;
        return;
    }
    m_commentsDeferred = false;
    if (m_pendingComments != 0)
        Reload(false);
}

// Sets the button back, so that it does not show sampling after a start that came to nothing.
void KymarWindowView::OnStartFailed() { m_samplingPane->SetSampling(false); }

// The second half of a mode switch, whoever asked for it. The comment line is told because its
// state depends on the mode.
void KymarWindowView::OnRecordModeChanged(int32_t record)
{
    m_samplingPane->SetRecordButtonState(record != 0);
    if (TCommentEdit* edit = m_topPane->CommentEdit())
        edit->UpdateCommentState();
}

void KymarWindowView::OnChannelRangeChanged(int32_t channel)
{
    if (TKymarChannelParametersPane* pane = ParametersPane(channel))
        pane->UpdateRangeText();
}

// The limit at 0 matters because of the cast: -1 as an unsigned number would ask for 4294967295
// rows.
void KymarWindowView::OnChannelCountChanged(int32_t count) { SetChannelCount(static_cast<uint32_t>(std::max(count, 0))); }

// Stored data keep the scaling they were recorded with: only an empty recording's scale
// follows the unit.
void KymarWindowView::OnChannelScalingChanged(int32_t channel, IUnitsConversion* scaling)
{
    OnChannelRangeChanged(channel);
    if (DragScaleControl* scale = ChannelScale(channel); scale && RecordingEmpty())
        scale->SetScaling(scaling);
}

void KymarWindowView::OnRateChanged(double secondsPerTick) { m_topPane->SetSecondsPerTick(secondsPerTick); }

// A range the unit cannot give, or one that is no pair of numbers, is the whole range.
void KymarWindowView::OnChannelRangeReset(int32_t channel)
{
    double range[2] = {32000, -32000};
    if (!m_windowDocument->UnitChannelRange(channel, range) || !std::isfinite(range[0]) || !std::isfinite(range[1])) {
        // Both ends are set again, since the call may have filled one of them before it failed.
        // The higher value stands first, as the scales take their range top first.
        range[0] = 32000;
        range[1] = -32000;
    }
    if (DragScaleControl* scale = ChannelScale(channel))
        scale->SetDataRange(range);
    OnChannelRangeChanged(channel);
}

void KymarWindowView::OnChannelTextChanged(int32_t channel)
{
    if (TKymarChannel* row = Row(channel))
        row->UpdateParameters();
}

void KymarWindowView::OnTitleChanged() { UpdateTitle(); }

void KymarWindowView::ApplyStoredViewSettings()
{
    // Applied one at a time in this order, the compressions ahead of the scroll positions and the
    // two layouts after them, before the rest of the window's family follows.
    for (TQuonId id : {kMsgSetCompression1, kMsgSetCompression0, kMsgSetScroll1, kMsgSetScroll0, kMsgSectionSplit,
                       kMsgChannelRows})
        ApplyStoredSetting(id);
    ApplyStoredSettings(kWindowSettingsFamily);
}

} // namespace Kymar
