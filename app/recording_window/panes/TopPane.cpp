/*
 * Runs a control strip of the recording window: a channel spinner and comment edit with an Add
 * button, the next comment's number, a rate/time read-out, a date read-out and a speed menu. A
 * typed comment goes from the edit, with the pane's channel choice, into a message record that the
 * view sends while sampling is shown. The edit and the pane find each other through the view, and
 * the edit decides from the view's state whether the comment controls are enabled. Setup measures
 * the fonts first, layout turns those measurements into rectangles, and painting draws frames and
 * text from the rectangles that layout stored.
 */
#include "app/recording_window/panes/TopPane.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/AllChan.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/panes/DateDisplayPane.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/TimeScalePane.h"
#include "app/shell/Readouts.h"
#include "base/winops/Drawing.h"
#include "controls/buttons/PopupMenu.h"
#include "controls/spin/SpinEdit.h"
#include "framework/client/handlers/MessageHandler.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Frames.h"
#include "platform/ui/gdi/WindowDc.h"

namespace Kymar {

namespace {

constexpr UINT kIdsChannelLabel = 18403;
constexpr UINT kIdsComment = 18404;
constexpr UINT kIdsAdd = 18405;
constexpr UINT kIdsRateTime = 18406;
constexpr UINT kIdsCursorData = 18407;
constexpr UINT kIdsCopyComment = 9704;
constexpr UINT kIdsClearComment = 9708;
constexpr UINT kIdsCutComment = 9709;

constexpr UINT kCmEditCut = 24322;
constexpr UINT kCmEditCopy = 24323;
constexpr UINT kCmEditClear = 24326;
constexpr UINT kCmSelectAllData = 11614;

// In characters; the built-in "Channel:" has 8 and fits, so the limit matters just for a longer
// text from the resources.
constexpr int kLabelLimit = 15;
constexpr int kAddMinChars = 5;
constexpr int kFontPoints = 10;
constexpr int kRateControlId = 7;
constexpr int kDateControlId = 8;
constexpr int32_t kCursorTimeMode = 6;
constexpr int32_t kClearedTimeMode = 2;
// Passed in place of a record number at setup, to ask for the tick length of new data.
constexpr int32_t kNewDataRecord = 0x7FFFFFFE;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
constexpr uint32_t kAddCommentDescriptor = 0x71;
// Sample text whose measured width is reserved for the date read-out, so the layout does not shift
// with the date shown.
constexpr const char16_t* kWidestDate = u"00/00/0000 UT";

constexpr resource::StringResource kTopPaneTexts[] = {
    {kIdsChannelLabel, u"Channel:"},
    {kIdsComment, u"Comment"},
    {kIdsAdd, u"Add"},
    {kIdsRateTime, u"Rate/Time"},
    {kIdsCursorData, u"Cursor data"},
    {kIdsCopyComment, u"&Copy comment text"},
    {kIdsClearComment, u"Cle&ar comment text"},
    {kIdsCutComment, u"Cu&t comment text"},
};

// Looks up one of the pane's texts by its string id. The texts are loaded once, on the first call;
// an id that is not in the table gets the first text, the channel label.
const Kel::String& TopPaneText(UINT id)
{
    // Must stay ahead of the array below: local statics are initialised in order, and the strings
    // are loaded by id from the module this table is registered for.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kTopPaneTexts));
    // Same order as kTopPaneTexts, because the loop below uses an index found in that table to
    // pick from this one. A new text has to go into both at the same place.
    static const Kel::String texts[] = {
        Kel::String(resource::ProgramModule(), kIdsChannelLabel, true),
        Kel::String(resource::ProgramModule(), kIdsComment, true),
        Kel::String(resource::ProgramModule(), kIdsAdd, true),
        Kel::String(resource::ProgramModule(), kIdsRateTime, true),
        Kel::String(resource::ProgramModule(), kIdsCursorData, true),
        Kel::String(resource::ProgramModule(), kIdsCopyComment, true),
        Kel::String(resource::ProgramModule(), kIdsClearComment, true),
        Kel::String(resource::ProgramModule(), kIdsCutComment, true),
    };
    for (size_t i = 0; i < std::size(kTopPaneTexts); ++i)
        if (kTopPaneTexts[i].id == id)
            return texts[i];
    return texts[0];
}

// The channel label, at most its first characters.
const std::u16string& ChannelLabel()
{
    static const std::u16string label = [] {
        std::u16string text(TopPaneText(kIdsChannelLabel).c_str());
        if (text.size() > static_cast<size_t>(kLabelLimit))
            text.resize(kLabelLimit);
        return text;
    }();
    return label;
}

// Measures on a screen DC, so it also works before the pane has a window; the constructor relies
// on that for the date width.
int TextWidth(const TFont& font, const std::u16string& text)
{
    TScreenDC screen;
    screen.SelectObject(font);
    const int width = screen.GetTextExtent(text.c_str(), static_cast<int>(text.size())).cx;
    screen.RestoreFont();
    return width;
}

TColor FaceColour() { return TColor(GetSysColor(COLOR_BTNFACE)); }

} // namespace

// Draws two nested one-step frames, the second a pixel outside the rectangle given, so a caller
// must leave room around it.
void DrawInsetFrame(TDC& dc, const TRect& rect)
{
    Kel::Draw3DFrame(dc, rect, TColor(GetSysColor(COLOR_BTNTEXT)), FaceColour());
    TRect outer = rect;
    outer = Inflated(outer, 1, 1);
    Kel::Draw3DFrame(dc, outer, TColor(GetSysColor(COLOR_BTNSHADOW)), TColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
}

// ---- TCommentEdit ---------------------------------------------------------------------------

TCommentEdit::TCommentEdit(TWindow* parent, KymarWindowFace& view, int id)
    : TEdit(parent, id, TopPaneText(kIdsComment).c_str(), 0, 0, 0, 0, kCommentLimit, false, parent->GetModule()),
      m_view(view)
{
    // The edit goes without its own border because the pane paints an inset frame around it.
    Attr.Style &= ~WS_BORDER;
}

void TCommentEdit::SetupWindow()
{
    TEdit::SetupWindow();
    SetReadOnly(false);
    LimitText(kCommentLimit);
}

// Sends the typed text as a comment for the chosen channel. The message goes out just while the
// view shows sampling, but the edit is emptied in either case; without a window nothing happens.
void TCommentEdit::AddComment()
{
    if (!GetHandle())
        return;
    std::u16string text = GetText();
    // Cuts the text to the same limit the edit control is given, so the message stays within it
    // whatever way the text got in.
    if (text.size() > static_cast<size_t>(kCommentLimit))
        text.resize(kCommentLimit);
    KymarWinTopPane* pane = m_view.TopPane();
    const int choice = pane ? pane->ChannelChoice() : 0;
    // The spinner counts channels from 1 and uses 0 for no particular one, while the message
    // counts from 0: choice 3 becomes channel 2, and choice 0, or a missing pane, becomes -1.
    const auto channel = static_cast<int32_t>(choice - 1);
    if (m_view.IsSamplingShown()) {
        const Kel::String comment(text.c_str());
        MessageRecord record(kMsgAddComment, kAddCommentDescriptor);
        // The order of the two values is part of the message: channel first, then text.
        record.Add(channel);
        // The message's copy of the record takes its own reference to the text.
        record.Add(comment.Interface());
        m_view.SendDataRecord(record, 0);
    }
    Clear();
}

// Comments can be entered just while the first section follows live data, with its scrolling not
// paused, and the document's unit is sampling. Applies the result to the pane's controls, if there
// is a pane, and returns it.
bool TCommentEdit::UpdateCommentState()
{
    TimeScalePane* main = m_view.Section(0);
    const bool enable = main && main->Following() && m_view.WindowDocument().IsUnitSampling();
    if (KymarWinTopPane* pane = m_view.TopPane())
        pane->EnableCommentControls(enable);
    return enable;
}

bool TCommentEdit::PreProcessMsg(MSG& msg)
{
    // Enter adds the comment rather than reaching the edit.
    if (msg.hwnd == GetHandle() && msg.message == WM_CHAR && msg.wParam == u'\r') {
        AddComment();
        return true;
    }
    return TEdit::PreProcessMsg(msg);
}

LRESULT TCommentEdit::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A null control means the command came from a menu or accelerator and not as a notification
    // from a child control, whose id could be the same number.
    if (id == kCmEditClear && !control) {
        Clear();
        return 0;
    }
    return TEdit::EvCommand(id, control, notifyCode);
}

void TCommentEdit::EvCommandEnable(TCommandEnabler& enabler)
{
    const UINT id = enabler.GetId();
    // The data's select-all command is switched off while this edit answers for the commands.
    if (id == kCmSelectAllData) {
        enabler.Enable(false);
        return;
    }
    // The edit commands are retitled for comment text just while the edit has the focus; otherwise
    // the base class decides.
    if (GetHandle() && ::GetFocus() == GetHandle() && (id == kCmEditClear || id == kCmEditCopy || id == kCmEditCut)) {
        int start = 0;
        int end = 0;
        GetSelection(start, end);
        const bool selected = start != end;
        switch (id) {
        case kCmEditClear:
            enabler.SetText(TopPaneText(kIdsClearComment).c_str());
            // Clear empties the whole text, so unlike cut and copy it needs no selection.
            enabler.Enable(true);
            return;
        case kCmEditCopy:
            enabler.SetText(TopPaneText(kIdsCopyComment).c_str());
            enabler.Enable(selected);
            return;
        default:
            enabler.SetText(TopPaneText(kIdsCutComment).c_str());
            enabler.Enable(selected);
            return;
        }
    }
    TEdit::EvCommandEnable(enabler);
}

// ---- KymarWinTopPane ------------------------------------------------------------------------

KymarWinTopPane::KymarWinTopPane(KymarWindowFace& view, SamplingRateSource* rates, TModule* module)
    : TWindow(view.Window(), nullptr, module ? module : view.Window()->GetModule()), m_view(view),
      m_font(std::make_unique<TGadgetWindowFont>(kFontPoints))
{
    // WS_CLIPCHILDREN keeps the background fill in Paint from drawing over the child controls.
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    TModule* own = GetModule();
    m_channelCount = std::max(0, view.ChannelCount());
    m_spin = std::make_unique<Kel::SpinWin>(this, kSpinId, u"*", own);
    m_edit = std::make_unique<TCommentEdit>(this, view, kCommentId);
    m_addBar = std::make_unique<Kel::BorderlessGadgetWindow>(this, TGadgetWindow::Horizontal,
                                                             new TGadgetWindowFont(kFontPoints), own);
    // The raw pointer is kept so that EnableCommentControls can reach the gadget after it has gone
    // into the bar.
    m_addButton = new Kel::TextButtonGadget(kCmAddComment, Kel::TextButtonGadget::AlignCentre, kAddMinChars,
                                            TopPaneText(kIdsAdd).c_str(), TButtonGadget::Command, false);
    m_addBar->Insert(*m_addButton);
    m_addBar->SetShrinkWrap(true, true);
    m_speedButton = std::make_unique<PopupMenuWithTooltip>(this, kSpeedMenuId, 0, 0, kReadoutHeight, kReadoutHeight,
                                                           this, PopupMenu::kKeepCheck, own);
    // Fills the popup menu that belongs to the speed button, so the button has to exist first; the
    // destructor releases the two in the opposite order.
    m_speedMenu = std::make_unique<KymarSpeedMenu>(rates, m_speedButton->GetPopupMenu());
    m_speedMenu->BuildItems();

    const std::array<ULONG, 2> key = view.ViewKey();
    IMessageHandler* handler = view.MessageHandler();
    // The pane passes itself to the read-out, which ties in with its FormatPositionTime and
    // FormatTimeBetween methods. It starts in the cleared time mode, and SetupWindow switches it
    // to showing the rate.
    m_rate = std::make_unique<TimeSpeedDisplayPane>(this, kRateControlId, TopPaneText(kIdsRateTime).c_str(), 0, 0, 0,
                                                    kReadoutHeight, handler, 0, kRateReadoutId, key[1], this,
                                                    kClearedTimeMode, own);
    m_date = std::make_unique<DateDisplayPane>(this, kDateControlId, 0, 0, 0, kReadoutHeight, handler, 0,
                                               kDateReadoutId, key[1], view.Recording(), 0, own);
    m_rate->EnableTearOff(true);
    m_date->EnableTearOff(true);
    m_date->SetShowDate(false);
    m_dateWidth = TextWidth(Kel::StaticText::SharedFont(), kWidestDate);
}

KymarWinTopPane::~KymarWinTopPane()
{
    // The window goes first, while the child objects are still alive, and then the children are
    // released one by one. The speed menu precedes the button because it was built on the button's
    // popup menu.
    Destroy();
    m_rate.reset();
    m_date.reset();
    m_speedMenu.reset();
    m_speedButton.reset();
    m_addBar.reset();
    m_edit.reset();
    m_spin.reset();
}

// Measures the fonts, sets the controls' starting values and does the first layout. The order
// matters: LayoutChildren needs the character height, the spinner font, the label width and the
// number box, all set here.
void KymarWinTopPane::SetupWindow()
{
    TWindow::SetupWindow();
    m_font = std::make_unique<TGadgetWindowFont>(kFontPoints);
    {
        TScreenDC screen;
        screen.SelectObject(*m_font);
        TEXTMETRICW metrics{};
        screen.GetTextMetrics(metrics);
        screen.RestoreFont();
        const int h = metrics.tmHeight + metrics.tmExternalLeading;
        m_averageWidth = metrics.tmAveCharWidth;
        m_charHeight = h;
        // The strip's height is even, so that the controls centre exactly.
        m_contentHeight = (h % 2) ? h + 3 : h + 4;
    }
    m_edit->UpdateCommentState();
    // The spinner gets its own copy of this font, and the pane keeps this one to measure the
    // digits in LayoutChildren.
    m_spinFont = std::make_unique<TFont>(DefaultGuiFont().Face().c_str(), m_charHeight, 400);
    m_spin->SetFont(new TFont(*m_spinFont));
    SetChannelRange(m_channelCount);

    m_rate->SetSpeedMode(true);
    m_rate->Repaint();
    if (KymarMemData* data = m_view.Recording()) {
        double seconds = 0;
        // On failure the read-out keeps the value it has.
        if (SUCCEEDED(data->GetRecordSecsPerTick(0, kNewDataRecord, &seconds)))
            m_rate->SetSecondsPerSample(seconds);
    }
    // Just the width counts here; LayoutChildren later takes the top and bottom from the number
    // box.
    m_labelRect = TRect(0, 0, TextWidth(*m_font, ChannelLabel()), 0);
    // Room for eight average characters, one line high.
    m_numberBox = TRect(0, 0, 8 * m_averageWidth, m_charHeight);
    UpdateSpeedMenuTip();
    LayoutChildren(GetClientRect().Size());
}

// Places the controls from both ends. The rate, speed button, date and Add bar are set from the
// right edge, the label, spinner and number box from the left, and the edit takes what remains
// between them. It also decides whether the strip is too narrow for the comment controls.
void KymarWinTopPane::LayoutChildren(const TSize& size)
{
    const int w = size.cx;
    const int h = size.cy;
    const int labelWidth = m_labelRect.Width();
    // Room for two digits beside the spinner arrows, plus 2 pixels.
    const int spinWidth = m_spin->GetSpinnerWidth() + (m_spinFont ? TextWidth(*m_spinFont, u"88") : 0) + 2;
    const int spinLeft = labelWidth + 4;
    const int controlTop = 3;
    const int controlBottom = std::max(controlTop, h - 3);
    const int centredTop = (h - kReadoutHeight) / 2;

    const int speedLeft = w - kSpeedMenuLeft;
    // A hidden date takes no width, so the Add bar moves right by that amount and the edit grows.
    const int dateWidth = m_dateShown ? m_dateWidth : 0;
    const int dateRight = speedLeft - 5;
    const int dateLeft = dateRight - dateWidth;
    TSize addSize(0, 0);
    m_addBar->GetDesiredSize(addSize);
    const int addRight = dateLeft - 5;
    const int addLeft = addRight - addSize.cx;
    // The 12 pixels are 6 on either side of the number box, which is moved to its place further
    // down.
    const int editLeft = spinLeft + spinWidth + m_numberBox.Width() + 12;
    const int editRight = addLeft - 10;

    // Never produces a negative width or height: a right or bottom edge that falls short is pulled
    // to the left or top. A control without a window is not moved, but its rectangle is still
    // returned, and Paint frames the ones kept for the edit and the spinner.
    auto place = [](TWindow& window, int left, int top, int right, int bottom) {
        const TRect bounds(left, top, std::max(left, right), std::max(top, bottom));
        if (window.GetHandle())
            window.MoveWindow(bounds, true);
        return bounds;
    };
    m_spinRect = place(*m_spin, spinLeft, controlTop, spinLeft + spinWidth, controlBottom);
    m_editRect = place(*m_edit, editLeft, controlTop, editRight, controlBottom);
    place(*m_addBar, addLeft, 1, addRight, std::max(1, h - 1));
    place(*m_date, dateLeft, centredTop, dateRight, centredTop + kReadoutHeight);
    place(*m_speedButton, speedLeft, centredTop, speedLeft + kReadoutHeight, centredTop + kReadoutHeight);
    place(*m_rate, w - kRateLeft, centredTop, w - 2, centredTop + kReadoutHeight);

    const int boxHeight = m_numberBox.Height();
    m_numberBox.MoveTo(spinLeft + spinWidth + 6, (h - boxHeight) / 2);
    m_labelRect.top = m_numberBox.top;
    m_labelRect.bottom = m_numberBox.bottom;

    // The gaps around the edit add up to 36 pixels (4 + 12 on the left, 5 + 5 + 10 on the right).
    // At exactly the limit the edit is therefore 159 - 36 - kSpeedMenuLeft pixels wide; one pixel
    // less and the edit, spinner, label and number box all disappear, while the Add bar and
    // read-outs stay.
    m_controlsHidden = w < dateWidth + labelWidth + m_numberBox.Width() + spinWidth + addSize.cx + 159;
    if (m_spin->GetHandle())
        m_spin->Show(m_controlsHidden ? SW_HIDE : SW_SHOW);
    if (m_edit->GetHandle())
        m_edit->Show(m_controlsHidden ? SW_HIDE : SW_SHOW);
}

void KymarWinTopPane::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // A size message can arrive while the window is being created, before SetupWindow has measured
    // the fonts. It is skipped then, since SetupWindow does the layout itself.
    if (m_contentHeight > 0)
        LayoutChildren(size);
}

void KymarWinTopPane::Paint(TDC& dc, bool erase, TRect& rect)
{
    TWindow::Paint(dc, erase, rect);
    dc.FillRect(GetClientRect(), TBrush(FaceColour()));
    if (m_controlsHidden)
        return;
    dc.SetBkColor(FaceColour());
    dc.SetTextColor(TColor(GetSysColor(COLOR_BTNTEXT)));
    dc.SelectObject(*m_font);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    const std::u16string& label = ChannelLabel();
    dc.TextOut(m_labelRect.left, m_labelRect.top, label.c_str(), static_cast<int>(label.size()));
    dc.RestoreFont();
    PaintCommentNumber(dc);
    // Works on copies, so the stored rectangles stay those of the controls. The frame is moved one
    // pixel out here and DrawInsetFrame adds another outside it, which keeps both clear of the
    // control.
    for (TRect bounds : {m_editRect, m_spinRect}) {
        bounds = Inflated(bounds, 1, 1);
        DrawInsetFrame(dc, bounds);
    }
}

// Shows the number the next comment will get: with 4 as the last number it draws 5, and without a
// recording it draws 1.
void KymarWinTopPane::PaintCommentNumber(TDC& dc)
{
    if (m_controlsHidden)
        return;
    KymarMemData* data = m_view.Recording();
    const int32_t next = data ? data->LastCommentNumber() + 1 : 1;
    const std::string digits = std::to_string(next);
    // Decimal digits have the same codes in both character sets, so they can be widened one by
    // one.
    const std::u16string text(digits.begin(), digits.end());
    dc.SetBkColor(FaceColour());
    dc.SetTextColor(TColor(GetSysColor(COLOR_BTNTEXT)));
    dc.SelectObject(*m_font);
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    // With centred alignment the x given is the middle of the box. The opaque flag fills the whole
    // box, so nothing of an earlier number shows, and the clip flag keeps a long number inside it.
    dc.ExtTextOut(m_numberBox.left + m_numberBox.Width() / 2, m_numberBox.top, ETO_OPAQUE | ETO_CLIPPED, &m_numberBox,
                  text.c_str(), static_cast<int>(text.size()));
    // Puts the alignment back, since the caller goes on using the DC.
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.RestoreFont();
    TRect edge = m_numberBox;
    DrawEdge(dc, edge, EDGE_BUMP, BF_RECT);
}

// Invalidates just the number box and paints at once, so a new number shows without waiting for
// the next paint message.
void KymarWinTopPane::RepaintCommentNumber()
{
    if (!GetHandle())
        return;
    InvalidateRect(GetHandle(), &m_numberBox, FALSE);
    UpdateWindow();
}

// Switches the rate read-out from the rate to the time at the cursor. The modes are set before the
// position, and the repaint comes last so that it shows them together. With redrawNow the
// read-outs are brought up to date immediately.
void KymarWinTopPane::ShowCursorPosition(uint32_t position, bool redrawNow)
{
    m_rate->SetSpeedMode(false);
    m_rate->SetTimeMode(kCursorTimeMode);
    m_rate->SetPosition(position);
    m_rate->Repaint();
    m_date->SetPosition(position, redrawNow);
    if (redrawNow && m_rate->GetHandle())
        m_rate->UpdateWindow();
}

// Leaves both read-outs without a position and turns the date on in the date pane.
void KymarWinTopPane::ClearCursorPosition()
{
    m_rate->SetSpeedMode(false);
    m_rate->SetTimeMode(kClearedTimeMode);
    m_rate->SetPosition(kNoPosition);
    m_rate->Repaint();
    m_date->SetShowDate(true);
    m_date->SetPosition(kNoPosition, false);
}

void KymarWinTopPane::ShowRate(bool rate)
{
    // The rate read-out is touched just on a change of this setting, but the date pane is set on
    // every call.
    if (rate != m_rateShown) {
        m_rateShown = rate;
        m_rate->SetSpeedMode(rate);
        m_rate->Repaint();
    }
    m_date->SetShowDate(!rate);
}

void KymarWinTopPane::ShowDate(bool show)
{
    if (show == m_dateShown)
        return;
    m_dateShown = show;
    // Hiding or showing the date moves the Add bar and resizes the edit, and the pane itself
    // paints the frame around the edit, so it must be both laid out and repainted. Before the
    // window exists the flag is enough, as SetupWindow lays out with it.
    if (GetHandle()) {
        LayoutChildren(GetClientRect().Size());
        Invalidate();
    }
}

void KymarWinTopPane::EnableCommentControls(bool enable)
{
    if (m_edit->GetHandle())
        m_edit->EnableWindow(enable);
    if (m_spin->GetHandle())
        m_spin->EnableWindow(enable);
    // The button is a gadget without a window of its own, so it needs no handle check.
    m_addButton->SetEnabled(enable);
}

// The range starts at 0, the choice that AddComment sends as channel -1. A negative count is
// treated as no channels.
void KymarWinTopPane::SetChannelRange(int count)
{
    m_channelCount = std::max(0, count);
    m_spin->Edit().SetRange(0, m_channelCount);
}

void KymarWinTopPane::SetChannelChoice(int value) { m_spin->Edit().SetValue(value); }

int KymarWinTopPane::ChannelChoice() const
{
    const double value = m_spin->Edit().GetValue();
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(value, 0.0, static_cast<double>(m_channelCount))));
}

void KymarWinTopPane::ApplyDisplaySettings(const KymarDisplayInfo& display)
{
    const uint32_t time = display.TimeDisplayWord();
    // Just the universal time bit concerns the date pane. The rate read-out's times are written by
    // FormatPositionTime, which reads the document's settings itself, so below it is simply marked
    // dirty and repainted.
    m_date->SetTimeFlags(time & DateDisplayPane::kUniversalTime);
    m_rate->SetDirty();
    m_rate->Repaint();
}

void KymarWinTopPane::SetSecondsPerTick(double seconds)
{
    m_rate->SetSecondsPerSample(seconds);
    m_rate->Repaint();
}

void KymarWinTopPane::UpdateSpeedMenuTip()
{
    // The menu has to renew its text before the button copies it.
    m_speedMenu->UpdateSpeedMenuTip();
    m_speedButton->SetTooltipText(m_speedMenu->GetTipText());
}

void KymarWinTopPane::SetMarkerPosition(uint32_t position)
{
    m_rate->SetMarkerPosition(position);
    m_rate->Repaint();
}

// The read-out's own mode only says whether it follows the cursor: times are written as
// the document's time display asks, as the time axis writes them.
bool KymarWinTopPane::FormatPositionTime(uint32_t position, ClockTime& time, int32_t)
{
    KymarMemData* data = m_view.Recording();
    // Both values that stand for no position are refused, as is a pane without a recording, and
    // the time is left untouched.
    if (!data || position == TimeDisplayPane::kNoPosition || position == kNoPosition)
        return false;
    time.modeWord = m_view.WindowDocument().DisplayInfo().TimeDisplayWord();
    return data->FormatPositionTime(position, time);
}

// Works out the time from one position to the other and writes it as plain seconds, whatever the
// document's time display is. Returns false, leaving the result unchanged, when there is no
// recording, a position is missing or a time cannot be found.
bool KymarWinTopPane::FormatTimeBetween(uint32_t from, uint32_t to, ClockTime& time, int32_t)
{
    const uint32_t timeMode = m_view.WindowDocument().DisplayInfo().TimeDisplayWord();
    KymarMemData* data = m_view.Recording();
    if (!data || from == TimeDisplayPane::kNoPosition || to == TimeDisplayPane::kNoPosition)
        return false;
    // The record number a position belongs to. The live position has no stored segment to look up,
    // so its number comes from the recording's template; a position without a segment gives -1.
    auto recordOf = [data](uint32_t position) -> int32_t {
        if (position == kLivePosition)
            return data->Template().m_info.recordNumber;
        const AllChan* segment = data->SegmentAt(SegmentOf(position));
        return segment ? segment->m_info.recordNumber : -1;
    };
    double seconds = 0;
    // The low byte of the mode word holds the time format; the higher bits are masked off for the
    // comparison.
    if ((timeMode & 0xFF) == ClockTime::kPlainSeconds) {
        // Plain seconds count from their record's start: only one record's positions compare.
        const int32_t record = recordOf(from);
        if (record < 0 || record != recordOf(to))
            return false;
        ClockTime a;
        ClockTime b;
        a.modeWord = b.modeWord = ClockTime::kPlainSeconds;
        if (!data->FormatPositionTime(from, a) || !data->FormatPositionTime(to, b))
            return false;
        // For example, 2.5 s and 4 s in one record give 1.5; with the positions swapped the result
        // is -1.5.
        seconds = b.TotalSeconds(0) - a.TotalSeconds(0);
    } else {
        // The other formats go by each position's date and time, so the two may lie in different
        // records.
        TimeDate a;
        TimeDate b;
        if (!data->GetPositionTimeValue(from, a) || !data->GetPositionTimeValue(to, b))
            return false;
        seconds = TimeDate::Difference(b, a);
    }
    time.modeWord = ClockTime::kPlainSeconds;
    time.SetRelative(time.modeWord, seconds, TimeDate(0, 0), TimeDate(0, 0));
    return true;
}

MarkerWindow* KymarWinTopPane::GetMarkerWindow()
{
    auto* holder = dynamic_cast<MarkerBoxHolder*>(m_view.Window());
    // The pane is a marker holder too; the comparison with this stops the call from going round to
    // itself for ever.
    return holder && holder != this ? holder->GetMarkerWindow() : nullptr;
}

LRESULT KymarWinTopPane::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // A choice from the speed menu is sent on through the view. Commands with a control handle are
    // notifications and go to the base class.
    if (!control && m_speedMenu->IsItemCommand(id)) {
        m_speedMenu->SendRateChoice(m_view.MessageSender(), nullptr);
        return 0;
    }
    if (id == kCmAddComment && !control) {
        m_edit->AddComment();
        return 0;
    }
    return TWindow::EvCommand(id, control, notifyCode);
}

void KymarWinTopPane::EvCommandEnable(TCommandEnabler& enabler)
{
    if (enabler.GetId() == kCmAddComment) {
        // Add follows the state of the edit, which EnableCommentControls sets, so the command is
        // available exactly when a comment can be typed.
        enabler.Enable(m_edit->GetHandle() && m_edit->IsWindowEnabled());
        return;
    }
    TWindow::EvCommandEnable(enabler);
}

LRESULT KymarWinTopPane::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITMENUPOPUP) {
        // Lets the speed menu prepare itself just before it opens. For WM_INITMENUPOPUP, wParam is
        // the handle of the menu about to open; if the speed menu does not claim it, the message
        // goes on to the base class.
        if (m_speedMenu->InitMenuPopup(reinterpret_cast<HMENU>(wParam)))
            return 0;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

} // namespace Kymar
