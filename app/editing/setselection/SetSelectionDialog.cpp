/*
 * Runs the modeless dialog that shows a recording's selection as start, end, duration and
 * channels, and lets the user change it. Edits travel outward: a time view reads the fields and
 * reports a new range, ApplyChannels writes range and picked channels into a working copy of the
 * selection, and SendSelection sends that copy on as a message. Document events travel inward
 * through Notify, and Refresh clones the document's selection again and fills the controls from
 * it. The m_updating flag is shared by both directions and keeps a change made here from coming
 * back as a new one. The time view is replaced when the time base or the seconds option changes,
 * and it takes its range and lock along.
 */
#include "app/editing/setselection/SetSelectionDialog.h"

#include <algorithm>

#include "app/documents/datainfo/KymarViewFace.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/settings/DocumentClass.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/client/messages/TypedMessages.h"
#include "framework/windows/ApplicationVisible.h"
#include "platform/kernel/TickCount.h"
#include "platform/ui/controls/ControlMessages.h"

namespace SetSelection {

using namespace KelTimeGUI::FieldIds;
using namespace Ids;
using KelTimeGUI::Row;

namespace {

// The handler lives in a function-local static, so it is constructed on first use and does not
// depend on the order in which static objects of other translation units start up. It stays empty
// until SetHelpHandler is called.
std::function<void(const char16_t*)>& HelpHandler()
{
    static std::function<void(const char16_t*)> handler;
    return handler;
}

constexpr int kCaptionText = 123;
constexpr ULONG kDialogMessageFlags = 0;
// Upper bound of ChannelCount. It also keeps shifts such as 1u << c well inside the 32-bit channel
// masks.
constexpr int32_t kMaxChannels = 16;
constexpr uint16_t kStartSamplingNumber = 47;
constexpr uint16_t kStopSamplingNumber = 49;

// The sampling ids are functions because the event table below takes their addresses and not
// ready-made values.
TQuonId StartSamplingId() { return KymarIds::MakeActiveDocMsgId(kStartSamplingNumber); }
TQuonId StopSamplingId() { return KymarIds::MakeActiveDocMsgId(kStopSamplingNumber); }

// The program carries no resource file: the template is made here. The view's fields of
// all six layouts are its controls; a view shows the ones of its layout.
const DialogTemplate& SetSelectionTemplate()
{
    // Built on the first call and kept for the life of the program. The dialog's constructor hands
    // the base class a pointer to it, so it must not be a temporary.
    static const DialogTemplate made = [] {
        DialogTemplate dialog;
        dialog.caption = Text(kCaptionText).ToU16String();
        dialog.cx = 250;
        dialog.cy = 150;
        const DWORD edit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
        const DWORD check = WS_TABSTOP | BS_AUTOCHECKBOX;
        auto label = [](int id, UINT text, int x, int y, int w) {
            return DialogItem(kStaticClass, id, Text(text).c_str(), x, y, w, 9, SS_LEFT);
        };
        // Several items overlap on purpose, since no layout shows them together. In the start row
        // the block field covers x 40 to 62 and the days field 64 to 84, while the date picker
        // covers 40 to 104 in the same place. The "more than one block" text lies over the
        // duration fields in the same way. An item moved here must be checked against each layout
        // that shows it.
        dialog.items = {
            DialogItem(u"COMBOBOX", kTimeBase, u"", 7, 7, 140, 12, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(kButtonClass, kAsSeconds, Text(121).c_str(), 155, 8, 88, 10, check),
            DialogItem(kStaticClass, kViewPlace, u"", 7, 22, 1, 1, 0),
            DialogItem(kStaticClass, kColumnLabel, u"", 40, 25, 150, 9, SS_LEFT),
            label(kStartLabel, 115, 7, 38, 32),
            DialogItem(kEditClass, kStartBlock, u"", 40, 36, 22, 12, edit),
            DialogItem(kEditClass, kStartDays, u"", 64, 36, 20, 12, edit),
            DialogItem(kDatePickerClass, kStartDate, u"", 40, 36, 64, 12, WS_TABSTOP),
            DialogItem(kEditClass, kStartTime, u"", 106, 36, 70, 12, edit),
            DialogItem(kUpDownClass, kNudgeStart, u"", 178, 36, 10, 12, 0),
            label(kEndLabel, 116, 7, 54, 32),
            DialogItem(kEditClass, kEndBlock, u"", 40, 52, 22, 12, edit),
            DialogItem(kEditClass, kEndDays, u"", 64, 52, 20, 12, edit),
            DialogItem(kDatePickerClass, kEndDate, u"", 40, 52, 64, 12, WS_TABSTOP),
            DialogItem(kEditClass, kEndTime, u"", 106, 52, 70, 12, edit),
            DialogItem(kUpDownClass, kNudgeEnd, u"", 178, 52, 10, 12, 0),
            label(kDurationLabel, 117, 7, 70, 32),
            DialogItem(kEditClass, kDurationDays, u"", 64, 68, 20, 12, edit),
            DialogItem(kStaticClass, kDurationDaysLabel, u"days", 86, 70, 18, 9, SS_LEFT),
            DialogItem(kEditClass, kDurationTime, u"", 106, 68, 70, 12, edit),
            DialogItem(kStaticClass, kDiscontinuous, Text(114).c_str(), 40, 70, 140, 9, SS_LEFT),
            DialogItem(kButtonClass, kLocked, Text(120).c_str(), 192, 69, 50, 10, check),
            DialogItem(kStaticClass, kNothingSelected, Text(118).c_str(), 7, 88, 236, 9, SS_LEFT),
            label(kChannelsLabel, 122, 7, 104, 32),
            DialogItem(u"COMBOBOX", kChannels, u"", 40, 102, 136, 12,
                       WS_TABSTOP | CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS),
            DialogItem(kButtonClass, kActivePoint, Text(119).c_str(), 186, 103, 57, 10, check),
            DialogItem(kButtonClass, IDOK, u"OK", 85, 129, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, kHelp, u"Help", 140, 129, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Close", 195, 129, 48, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

// A missing selection and a failed query both count as "no channel", so callers need no null check
// of their own.
bool AnyChannel(IAutoKymarSelection* selection)
{
    VARIANT_BOOL any = VARIANT_FALSE;
    return selection && SUCCEEDED(selection->HasSelectedChannels(&any)) && any;
}

} // namespace

Kel::String Text(UINT id)
{
    switch (id) {
    case 107: return Kel::String(u"From start of block");
    case 108: return Kel::String(u"From start of file");
    case 109: return Kel::String(u"Time of day");
    case 114: return Kel::String(u"The selection spans more than one block");
    case 115: return Kel::String(u"Start");
    case 116: return Kel::String(u"End");
    case 117: return Kel::String(u"Duration");
    case 118: return Kel::String(u"Nothing is selected");
    case 119: return Kel::String(u"Active Point");
    case 120: return Kel::String(u"Locked");
    case 121: return Kel::String(u"As seconds");
    case 122: return Kel::String(u"Channels");
    case 123: return Kel::String(u"Set Selection Range");
    default: return Kel::String();
    }
}

// Set the handler before a dialog opens: SetupWindow looks at it once to decide whether the Help
// button is enabled.
void SetHelpHandler(std::function<void(const char16_t*)> handler) { HelpHandler() = std::move(handler); }

// The dialog both sends these two ids, when the user changes an option, and listens for them in
// its event table. The number within the family tells them apart.
TQuonId AsSecondsMessageId() { return QuonIdOf(kSelectionFamily, 0); }
TQuonId TimeBaseMessageId() { return QuonIdOf(kSelectionFamily, 1); }

QUON_BEGIN_EVENT_TABLE(SetSelectionDialogImp, PersistantWnd)
Quon::MessageEntry<&SetSelectionDialogImp::OnAsSecondsMessage>(&AsSecondsMessageId),
Quon::MessageEntry<&SetSelectionDialogImp::OnTimeBaseMessage>(&TimeBaseMessageId),
Quon::MessageEntry<&SetSelectionDialogImp::OnSamplingStarted>(&StartSamplingId),
Quon::MessageEntry<&SetSelectionDialogImp::OnSamplingStopped>(&StopSamplingId),
QUON_END_EVENT_TABLE(SetSelectionDialogImp, PersistantWnd)

DEFINE_RESPONSE_TABLE3(SetSelectionDialogImp, TDialog, ContextualWindow, PersistantWnd)
    EV_WM_TIMER,
    EV_MESSAGE(WM_VSCROLL, EvVScroll),
    EV_CHILD_NOTIFY(kTimeBase, CBN_SELCHANGE, OnTimeBase),
    EV_CHILD_NOTIFY(kAsSeconds, BN_CLICKED, OnAsSeconds),
    EV_CHILD_NOTIFY(kLocked, BN_CLICKED, OnLocked),
    EV_CHILD_NOTIFY(kActivePoint, BN_CLICKED, OnActivePoint),
    EV_CHILD_NOTIFY(kChannels, EN_CHANGE, OnChannels),
    EV_CHILD_NOTIFY(kHelp, BN_CLICKED, OnHelp),
    EV_NOTIFY(kStartBlock, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kEndBlock, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kStartDays, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kEndDays, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kDurationDays, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kStartTime, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kEndTime, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kDurationTime, KelTimeGUI::TSSTimeControl::kChangeCode, EvFieldChange),
    EV_NOTIFY(kStartDate, DTN_DATETIMECHANGE, EvDateChange),
    EV_NOTIFY(kEndDate, DTN_DATETIMECHANGE, EvDateChange),
    EV_CHILD_NOTIFY(kStartBlock, EN_KILLFOCUS, EvLeft<kStartBlock>),
    EV_CHILD_NOTIFY(kEndBlock, EN_KILLFOCUS, EvLeft<kEndBlock>),
    EV_CHILD_NOTIFY(kStartDays, EN_KILLFOCUS, EvLeft<kStartDays>),
    EV_CHILD_NOTIFY(kEndDays, EN_KILLFOCUS, EvLeft<kEndDays>),
    EV_CHILD_NOTIFY(kDurationDays, EN_KILLFOCUS, EvLeft<kDurationDays>),
    EV_CHILD_NOTIFY(kStartTime, EN_KILLFOCUS, EvLeft<kStartTime>),
    EV_CHILD_NOTIFY(kEndTime, EN_KILLFOCUS, EvLeft<kEndTime>),
    EV_CHILD_NOTIFY(kDurationTime, EN_KILLFOCUS, EvLeft<kDurationTime>),
END_RESPONSE_TABLE;

// Each control member is bound to a template item by its id, so an id named here must also appear
// in SetSelectionTemplate. The control windows do not exist until Create has run, which is why
// later methods test GetHandle before they touch them.
SetSelectionDialogImp::SetSelectionDialogImp(TWindow* parent, IMessageHandler* handler, Kymar::DKymarDocument& recording)
    : TWindow(parent, nullptr, nullptr),
      TDialog(parent, TResId(u"SetSelection"), &SetSelectionTemplate(), NoAutoDelete),
      ContextualWindow(0),
      PersistantWnd(parent, handler, kWindowId1, kWindowId2, PersistantWnd::kKeepSize),
      m_document(&recording),
      m_timeBase(this, kTimeBase),
      m_asSeconds(this, kAsSeconds),
      m_nothing(this, kNothingSelected),
      m_startLabel(this, kStartLabel),
      m_endLabel(this, kEndLabel),
      m_durationLabel(this, kDurationLabel),
      m_nudgeStart(this, kNudgeStart),
      m_nudgeEnd(this, kNudgeEnd),
      m_locked(this, kLocked),
      m_channels(this, kChannels),
      m_activePoint(this, kActivePoint),
      m_help(this, kHelp),
      m_startBlock(this, kStartBlock),
      m_endBlock(this, kEndBlock),
      m_startDays(this, kStartDays),
      m_endDays(this, kEndDays),
      m_durationDays(this, kDurationDays),
      m_startTime(this, kStartTime),
      m_endTime(this, kEndTime),
      m_durationTime(this, kDurationTime),
      m_startDate(this, kStartDate),
      m_endDate(this, kEndDate),
      m_columnLabel(this, kColumnLabel),
      m_discontinuous(this, kDiscontinuous),
      m_durationDaysLabel(this, kDurationDaysLabel)
{
    // Its messages go to the document; a dialog the user closes goes (the window base
    // deletes it), and its OwnedBase part tells the document.
    SetHandler(handler, true);
    SetFlag(wfDeleteOnClose);
}

// The subject refers to this object as an observer, so it is detached first. The view goes next,
// explicitly, because it holds pointers to the control members and callbacks that capture this,
// and both must still be alive when it is destroyed.
SetSelectionDialogImp::~SetSelectionDialogImp()
{
    Detach();
    m_view.reset();
}

// The new dialog is put into the document's slot before its window is created, so the document
// already knows it while SetupWindow runs. If creation fails the slot is emptied and the pointer
// must not be used again. The caller gets a pointer it does not own.
ISetSelectionDialog* SetSelectionDialogImp::Create(TWindow* parent, IDocument*, IMessageHandler* handler,
                                                   Kymar::DKymarDocument& recording)
{
    auto* dialog = new SetSelectionDialogImp(parent, handler, recording);
    recording.SetSelectionDialog().Reset(dialog);
    if (!dialog->TDialog::Create()) {
        recording.SetSelectionDialog().Reset(nullptr);
        return nullptr;
    }
    // While the application itself is hidden the dialog is created hidden too. BringToTop shows it
    // later.
    dialog->Show(Kel::IsApplicationVisible() ? SW_SHOW : SW_HIDE);
    return dialog;
}

bool SetSelectionDialogImp::IsDurationLocked() { return m_view && m_view->IsLocked(); }

void SetSelectionDialogImp::BringToTop()
{
    if (!GetHandle())
        return;
    Show(SW_SHOW);
    SetForegroundWindow(GetHandle());
    m_timeBase.SetFocus();
}

// Maps a control id to its time field. Any id not listed, kStartTime included, gives the start
// time field, so callers must pass one of the eight edit ids.
KelTimeGUI::TSSTimeControl& SetSelectionDialogImp::Field(int id)
{
    switch (id) {
    case kStartBlock: return m_startBlock;
    case kEndBlock: return m_endBlock;
    case kStartDays: return m_startDays;
    case kEndDays: return m_endDays;
    case kDurationDays: return m_durationDays;
    case kEndTime: return m_endTime;
    case kDurationTime: return m_durationTime;
    default: return m_startTime;
    }
}

// Null once the document has been destroyed, because Notify clears m_document. Callers ask again
// each time instead of keeping the pointer, and they do not release it.
IKymarData* SetSelectionDialogImp::Data() const
{
    return m_document ? static_cast<IKymarData*>(m_document->GetMemData()) : nullptr;
}

// The data is asked first; when it is missing or reports nothing, the document's own count is
// used. The result lies between 0 and 16: a count of 20 gives 16, and no document gives 0.
int32_t SetSelectionDialogImp::ChannelCount() const
{
    int32_t count = 0;
    if (IKymarData* data = Data())
        data->GetNumChannels(&count);
    if (count <= 0 && m_document)
        count = m_document->GetNumChannels();
    return std::clamp(count, 0, kMaxChannels);
}

bool SetSelectionDialogImp::HasRecords() const
{
    const KelTimeGUI::Timeline line(Data());
    return !line.Empty();
}

// The order matters. The combo and the check boxes get their values before Refresh, because
// BuildView reads them to create the first view, and m_hasRecords is known before FillChannels,
// which enables the picker from it. m_initialised is set last, so OnChannels ignores changes
// reported while the window is being filled.
void SetSelectionDialogImp::SetupWindow()
{
    TDialog::SetupWindow();
    if (m_document)
        ApplyStoredWindowSettings(*this, m_document->GetSettingsRegistrar());
    if (m_document && m_document->GetDocDataInfo()) {
        // The subject is kept so that Detach can reach it later without going through the
        // document.
        m_subject = m_document->GetDocDataInfo()->DocumentSubject();
        if (m_subject) {
            m_subject->AttachObserver(static_cast<IObserver*>(this));
            m_observing = true;
        }
    }
    BuildCaption();
    // BuildView casts the selected index straight to a time base, so the order of these three
    // texts must match the enumeration: index 0 is start of block, 1 start of file, 2 time of day.
    for (UINT text : {107u, 108u, 109u})
        m_timeBase.AddString(Text(text).c_str());
    // Used when the document has no settings. The same value picks the combo entry and, further
    // down, the seconds option.
    uint32_t mode = 2;
    if (Kymar::KymarSettingsRep* settings = m_document ? m_document->GetSettingsRep() : nullptr)
        mode = settings->DisplayInfo().TimeDisplayWord();
    m_timeBase.SetSelIndex(KelTimeGUI::ComboIndexOfDisplayMode(mode));
    // The range is wide and has 0 in its middle, and EvVScroll puts the position back to 0 after
    // each message. A click can therefore always move up or down, and the sign of the position
    // gives the direction.
    m_nudgeStart.SetRange(-1000000, 1000000);
    m_nudgeEnd.SetRange(-1000000, 1000000);
    m_help.EnableWindow(bool(HelpHandler()));

    m_hasRecords = HasRecords();
    m_hasRecordsValid = true;
    FillChannels();

    m_settings = m_document ? FindOrMakeDocument(m_document->GetIDocument(), KelTimeGUI::DisplayModeShowsSeconds(mode))
                            : nullptr;
    // With stored settings both boxes show their effective values. Without them the seconds box
    // follows the display mode and the lock box stays as it was created.
    if (m_settings) {
        Settings& settings = m_settings->Settings();
        settings.durationLocked.defaultValue = false;
        m_locked.SetCheck(settings.durationLocked.Effective() ? BST_CHECKED : BST_UNCHECKED);
        m_asSeconds.SetCheck(settings.asSeconds.Effective() ? BST_CHECKED : BST_UNCHECKED);
        settings.MarkBothSet();
    } else {
        m_asSeconds.SetCheck(KelTimeGUI::DisplayModeShowsSeconds(mode) ? BST_CHECKED : BST_UNCHECKED);
    }
    // The argument asks for a default selection if the recording has records but no channel is
    // selected yet.
    Refresh(true);
    m_initialised = true;
    m_timeBase.SetFocus();
}

// The slot is released only if it still holds this very dialog. One that was emptied or given
// another dialog in the meantime is left alone.
void SetSelectionDialogImp::CleanupWindow()
{
    // The document lets go of a dialog that goes by itself, so that only one side deletes it.
    if (m_document && m_document->SetSelectionDialog().Get() == static_cast<OwnedBase*>(this))
        m_document->SetSelectionDialog().Release();
    // Timers belong to the window, so they are stopped while its handle is still valid.
    for (UINT timer : {kCheckRecordsTimer, kRefreshTimer})
        KillTimer(timer);
    TDialog::CleanupWindow();
}

// Can be called more than once: the flag and the reference are cleared, so the destructor does
// nothing further here after a "document destroyed" event has already detached.
void SetSelectionDialogImp::Detach()
{
    if (m_observing && m_subject)
        m_subject->DetachObserver(static_cast<IObserver*>(this));
    m_observing = false;
    m_subject.Reset();
}

// Gives "Set Selection Range - " followed by the title, or the plain text when there is no
// document. It runs again when the title changes.
void SetSelectionDialogImp::BuildCaption()
{
    std::u16string caption = Text(kCaptionText).ToU16String();
    if (m_document) {
        caption += u" - ";
        caption += m_document->GetTitle();
    }
    SetCaption(caption.c_str());
}

// Builds the picker's list from channel number to name. A channel whose name cannot be read is
// still listed, with an empty name, so the numbers keep matching the bits of the selection mask.
// The picker is enabled only while there are records.
void SetSelectionDialogImp::FillChannels()
{
    KelControls::ChannelMap channels;
    IKymarData* data = Data();
    for (int32_t c = 0; c < ChannelCount(); ++c) {
        Kel::String name;
        IAutoKelString* text = nullptr;
        if (data && SUCCEEDED(data->GetChannelName(c, &text)) && text) {
            name = Kel::String(text);
            // The name object returned by the data is held by this code, so it is released once
            // its text has been taken.
            text->Release();
        }
        channels[c] = name;
    }
    m_channels.SetChannelList(channels);
    m_channels.EnableWindow(m_hasRecords);
}

// Creates the view for the current time base and seconds option, or returns at once if the present
// view already has both. Callers then refresh the fields themselves, because a new view has not
// filled them yet.
void SetSelectionDialogImp::BuildView()
{
    // With nothing selected the combo returns a negative index, which the clamp turns into 0, the
    // first time base.
    const auto base = KelTimeGUI::TimeBase(std::clamp(m_timeBase.GetSelIndex(), 0, 2));
    const bool seconds = m_asSeconds.IsChecked();
    if (m_view && m_view->Base() == base && m_view->Seconds() == seconds)
        return;
    KelTimeGUI::ViewControls controls;
    controls.startBlock = &m_startBlock;
    controls.endBlock = &m_endBlock;
    controls.startDays = &m_startDays;
    controls.endDays = &m_endDays;
    controls.durationDays = &m_durationDays;
    controls.startTime = &m_startTime;
    controls.endTime = &m_endTime;
    controls.durationTime = &m_durationTime;
    controls.startDate = &m_startDate;
    controls.endDate = &m_endDate;
    controls.columnLabel = &m_columnLabel;
    controls.discontinuous = &m_discontinuous;
    controls.durationDaysLabel = &m_durationDaysLabel;
    // The callbacks capture this, so the view must never outlive the dialog. Through them the view
    // reports ranges and states, and borrows the dialog's timers and data.
    KelTimeGUI::TimeView::Owner owner;
    owner.rangeChanged = [this] { ViewRangeChanged(); };
    owner.showStates = [this](const KelTimeGUI::FieldStates& states) { ShowStates(states); };
    owner.startTimer = [this](UINT timer, UINT ms) { SetTimer(timer, ms); };
    // The view can still exist after the window has gone, until the destructor resets it, and
    // there is no timer to stop by then.
    owner.stopTimer = [this](UINT timer) {
        if (GetHandle())
            KillTimer(timer);
    };
    owner.data = [this] { return Data(); };
    // Range and lock are taken from the old view before it is replaced. For the first view the
    // range is the default one and the lock comes from the check box.
    KelTimeGUI::SelRange range;
    bool locked = m_locked.IsChecked();
    if (m_view) {
        range = m_view->Range();
        locked = m_view->IsLocked();
    }
    m_view = std::make_unique<KelTimeGUI::TimeView>(controls, base, seconds, std::move(owner));
    m_view->SetRange(range);
    m_view->SetLocked(locked);
}

// Brings the dialog in line with the document. m_updating is held throughout, so the event raised
// by a selection sent from here, or a change in the picker, does not start another round.
void SetSelectionDialogImp::Refresh(bool withDefault)
{
    m_updating = true;
    BuildView();
    if (m_document) {
        if (IAutoKymarSelection* current = m_document->GetDocumentSelection()) {
            // Edits are made on a clone, and the document learns of them by message. If cloning
            // fails the previous working copy stays in use.
            Kel::COMPtr<IAutoKymarSelection> copy;
            if (SUCCEEDED(current->Clone(copy.ClearForOutput())) && copy)
                m_working = copy;
        }
    }
    // Nothing is selected, but there is something to select: take all channels and the range 0 to
    // 1. Picker and view must be set before ApplyChannels, which reads both.
    if (!AnyChannel(m_working.get()) && withDefault && m_hasRecords) {
        m_channels.SetSelectedChannels(KelControls::kAllChannels);
        m_view->SetRange({0, 1, true});
        ApplyChannels();
        SendSelection();
    } else if (m_working) {
        ULONG mask = 0;
        m_working->GetChannelMask(&mask);
        // Mask with one bit per existing channel. With three channels it is (1 << 3) - 1 = 7, so a
        // selection mask of 7 is shown as "all channels" while 5 is shown as channels 0 and 2. The
        // separate case for 32 avoids a shift by the full width of the type, which is undefined.
        const ULONG all = ChannelCount() >= 32 ? 0xFFFFFFFFu : (1u << ChannelCount()) - 1;
        m_channels.SetSelectedChannels(mask != 0 && (mask & all) == all ? KelControls::kAllChannels : mask);
        ULONG start = 0, end = 0;
        m_working->GetRange(&start, &end);
        // Whether there is a selection depends on the channel mask and not on the range, so equal
        // start and end with a channel selected still count as one.
        m_view->SetRange({start, end, mask != 0});
    }
    m_view->RefreshFields();
    m_updating = false;
}

// Writes the picker's channels and the view's range into the working copy. It sends nothing;
// callers follow it with SendSelection. BeginUpdate and EndUpdate must stay paired around the
// changes, so there is no early return between them.
void SetSelectionDialogImp::ApplyChannels()
{
    if (!m_working || !m_view)
        return;
    BitSet32 mask = m_channels.GetSelectedChannels();
    m_working->BeginUpdate();
    if (!m_view->Range().hasSelection) {
        if (mask != 0)
            m_channels.SetSelectedChannels(0);
        // Runs to the fixed maximum and not to ChannelCount, so channels beyond the present count
        // are cleared as well.
        for (LONG c = 0; c < kMaxChannels; ++c)
            m_working->DeselectChannel(c);
    } else {
        m_working->SetRange(m_view->Range().start, m_view->Range().end);
        // A range without any picked channel applies to all of them. This happens when a time is
        // entered while the picker is empty; a user who empties the picker has already lost the
        // selection in OnChannels. Only the local mask changes here, not the picker.
        if (mask == 0)
            mask = KelControls::kAllChannels;
        for (LONG c = 0; c < ChannelCount(); ++c) {
            if (!(mask & (1u << c))) {
                m_working->DeselectChannel(c);
                continue;
            }
            // A channel that already has a vertical extent keeps it. If the query fails, or top
            // equals bottom (5 and 5, say), the default extent is used, so changing the time range
            // does not lose the height chosen for a channel.
            ChannelExtent extent{COMKymarSelectionBase::kDefaultTop, COMKymarSelectionBase::kDefaultBottom};
            double top = 0, bottom = 0;
            if (SUCCEEDED(m_working->GetChannelInfo(c, &top, &bottom)) && top != bottom)
                extent = {top, bottom};
            m_working->SelectChannel(c, &extent);
        }
    }
    m_working->EndUpdate(VARIANT_FALSE);
}

// The message is sent even when no channel is selected, since that is how a cleared selection
// reaches the document. Only the scrolling after it is skipped in that case.
void SetSelectionDialogImp::SendSelection()
{
    if (!m_working)
        return;
    Kel::COMPtr<SelectionMessage> message(new SelectionMessage());
    message->CopyFrom(m_working.get());
    PersistantWnd::SendMessage(message.get());
    // The recording window shows the selection's end; without a window nothing scrolls.
    if (!m_document || !AnyChannel(m_working.get()))
        return;
    Kymar::DocumentServices& services = Kymar::DocServices();
    TView* view = services.FindRecordingView(*m_document, services.RecordingWindowViewClassId(), Kymar::kAnyViewInstance);
    IDocView2* face = view ? services.ViewFace(view) : nullptr;
    Kel::COMPtr<IKymarView> shown;
    // Scrolling is optional: no open view, no face or no such interface simply ends the method,
    // with the selection already sent.
    if (face && SUCCEEDED(face->QueryInterface(IKymarView::iid, shown.ClearForOutputVoid())) && shown) {
        ULONG start = 0, end = 0;
        m_working->GetRange(&start, &end);
        shown->ScrollToPosition(end, end);
    }
}

// Called by the view when its range changes, possibly while Refresh or another method already
// holds m_updating. The old value is therefore restored instead of writing false, which would lift
// the outer method's guard too early.
void SetSelectionDialogImp::ViewRangeChanged()
{
    const bool was = m_updating;
    m_updating = true;
    ApplyChannels();
    SendSelection();
    m_updating = was;
}

// Called by the view to set the controls around the time fields; the fields themselves were handed
// to the view in BuildView. Controls without a window are skipped.
void SetSelectionDialogImp::ShowStates(const KelTimeGUI::FieldStates& f)
{
    auto place = [](TWindow& control, bool shown, bool enabled) {
        if (!control.GetHandle())
            return;
        control.Show(shown ? SW_SHOW : SW_HIDE);
        control.EnableWindow(enabled);
    };
    place(m_endLabel, f.endLabelShown, true);
    place(m_durationLabel, f.durationLabelShown, true);
    place(m_locked, f.lockShown, true);
    place(m_activePoint, true, f.activePointEnabled);
    if (m_activePoint.GetHandle())
        m_activePoint.SetCheck(f.activePointChecked ? BST_CHECKED : BST_UNCHECKED);
    // While BuildView is creating a view, m_view is still the previous one or null, hence the
    // test.
    if (m_locked.GetHandle() && m_view)
        m_locked.SetCheck(m_view->IsLocked() ? BST_CHECKED : BST_UNCHECKED);
    place(m_nudgeStart, f.startUpDownShown, true);
    place(m_nudgeEnd, f.endUpDownShown, true);
    place(m_nothing, f.noSelectionShown, true);
    place(m_channels, true, f.channelsEnabled);
}

// Acts only when the presence of records changes. When the first records arrive, Refresh may make
// the default selection; when the last ones go, the selection is dropped and the cleared state is
// sent.
void SetSelectionDialogImp::CheckHasRecords()
{
    const bool has = HasRecords();
    if (m_hasRecordsValid && has == m_hasRecords)
        return;
    // An invalid cached value counts as "no records before", so a recording that has some is then
    // treated as newly filled.
    const bool before = m_hasRecordsValid && m_hasRecords;
    m_hasRecords = has;
    m_hasRecordsValid = true;
    FillChannels();
    if (has && !before) {
        Refresh(true);
    } else if (!has && m_view) {
        m_updating = true;
        m_view->SetHasSelection(false);
        m_view->RefreshFields();
        ApplyChannels();
        SendSelection();
        m_updating = false;
    }
}

// ---- observed events and messages ---------------------------------------------------------

HRESULT SetSelectionDialogImp::RegisterEvents(ISubject* subject)
{
    // The events registered here are the ones Notify handles. A new branch there needs its id
    // added here as well.
    for (uint16_t n : {0, 3, 4, 5, 24})
        subject->RegisterEvent(static_cast<IObserver*>(this), Kymar::KymarDocEventId(n), 0);
    subject->RegisterEvent(static_cast<IObserver*>(this), Kymar::kEventTitleChanged, 0);
    subject->RegisterEvent(static_cast<IObserver*>(this), Kymar::kEventDocumentDestroyed, 0);
    return S_OK;
}

// The first two events are handled before the window check, because the document pointer must be
// dropped even when the dialog has no window. After that point both document and window are known
// to exist.
HRESULT SetSelectionDialogImp::Notify(ISubject*, TQuonId eventId, ULONG, void*)
{
    if (eventId == Kymar::kEventDocumentDestroyed) {
        // The document closes: nothing of it may be read any more.
        Detach();
        m_view.reset();
        m_document = nullptr;
        return S_OK;
    }
    if (eventId == Kymar::kEventTitleChanged) {
        BuildCaption();
        return S_OK;
    }
    if (!m_document || !GetHandle())
        return S_OK;
    if (eventId == Kymar::KymarDocEventId(0)) {
        // The selection changed. If this dialog caused it, m_updating is set and the fields
        // already show the new state.
        if (!m_updating)
            Refresh(false);
    } else if (eventId == Kymar::KymarDocEventId(3) || eventId == Kymar::KymarDocEventId(5)) {
        FillChannels();
    } else if (eventId == Kymar::KymarDocEventId(4)) {
        // CheckHasRecords brings the dialog up to date itself when the presence of records
        // changes. Only if it stayed the same is a refresh still needed, so the work is not done
        // twice.
        const bool before = m_hasRecords;
        CheckHasRecords();
        if (before == m_hasRecords && !m_updating)
            Refresh(false);
    } else if (eventId == Kymar::KymarDocEventId(24)) {
        // The check is postponed. Setting a timer that is already running restarts it, so a burst
        // of these events leads to one check after the last of them.
        SetTimer(kCheckRecordsTimer, kCheckRecordsMs);
    }
    return S_OK;
}

long SetSelectionDialogImp::OnAsSecondsMessage(IMessage* message)
{
    // A message of another type leaves the box alone; the cast gives null for it.
    if (auto* value = dynamic_cast<BoolMessage*>(message); value && m_asSeconds.GetHandle())
        m_asSeconds.SetCheck(value->Value() ? BST_CHECKED : BST_UNCHECKED);
    return 1;
}

long SetSelectionDialogImp::OnTimeBaseMessage(IMessage* message)
{
    // Values of 3 and above are ignored, as the combo has entries 0 to 2.
    if (auto* value = dynamic_cast<Uint32Message*>(message); value && value->Value() < 3 && m_timeBase.GetHandle())
        m_timeBase.SetSelIndex(int(value->Value()));
    return 1;
}

long SetSelectionDialogImp::OnSamplingStarted(IMessage*)
{
    // The fields are refreshed a little later by EvTimer, not at once; a second start within that
    // time restarts the wait.
    if (GetHandle())
        SetTimer(kRefreshTimer, kRefreshMs);
    return 1;
}

long SetSelectionDialogImp::OnSamplingStopped(IMessage*)
{
    if (m_view && !m_updating)
        m_view->RefreshFields();
    return 1;
}

void SetSelectionDialogImp::EvTimer(UINT timerId)
{
    if (timerId == kCheckRecordsTimer || timerId == kRefreshTimer) {
        // Windows timers repeat until killed, so both of these are stopped as soon as they fire
        // and act once per SetTimer.
        KillTimer(timerId);
        if (timerId == kCheckRecordsTimer)
            CheckHasRecords();
        else if (m_view && !m_updating)
            m_view->RefreshFields();
        return;
    }
    // The remaining timers the view knows are those it started through the startTimer callback
    // while the user types. Ids it does not recognise go to the base class.
    if (m_view && KelTimeGUI::FieldOfTypingTimer(timerId))
        m_view->TypingPause(timerId);
    else
        TDialog::EvTimer(timerId);
}

// ---- the user's changes --------------------------------------------------------------------

LRESULT SetSelectionDialogImp::EvFieldChange(NMHDR& header)
{
    if (m_view)
        m_view->FieldChanged(int(header.idFrom));
    return 0;
}

LRESULT SetSelectionDialogImp::EvDateChange(NMHDR& header)
{
    if (m_view)
        m_view->DateChanged(int(header.idFrom));
    return 0;
}

bool SetSelectionDialogImp::PreProcessMsg(MSG& msg)
{
    // Enter in a field applies its row as leaving it does.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && m_view) {
        // The key is swallowed when the focus is in one of the fields. Otherwise Enter would reach
        // the default button, OK, and close the dialog.
        for (int id : {kStartBlock, kEndBlock, kStartDays, kEndDays, kDurationDays, kStartTime, kEndTime, kDurationTime})
            if (Field(id).GetHandle() == msg.hwnd) {
                m_view->FieldLeft(id);
                return true;
            }
    }
    // Alt with S, E, D or C moves the focus to start, end, duration or channels. Which control
    // stands for a row depends on the layout, so the view is asked; if it has none, the key goes
    // on to the base class.
    if (msg.message == WM_SYSKEYDOWN && m_view) {
        KelTimeGUI::TSSTimeControl* target = nullptr;
        switch (msg.wParam) {
        case 'S': target = m_view->TimeField(Row::Start); break;
        case 'E': target = m_view->TimeField(Row::End); break;
        case 'D': target = m_view->TimeField(Row::Duration); break;
        case 'C':
            m_channels.SetFocus();
            return true;
        default: break;
        }
        if (target && target->GetHandle()) {
            target->SetFocus();
            // An empty selection at the end of the text puts the caret behind the last character,
            // so typing does not replace the value.
            const int length = int(target->GetCaption().size());
            target->SetSelection(length, length);
            return true;
        }
    }
    return TDialog::PreProcessMsg(msg);
}

LRESULT SetSelectionDialogImp::EvVScroll(WPARAM wParam, LPARAM lParam)
{
    const HWND from = reinterpret_cast<HWND>(lParam);
    // The position is a signed 16-bit number in the high word. The inner cast keeps the sign:
    // 0xFFFF becomes -1 and not 65535.
    const int position = int(int16_t(HIWORD(wParam)));
    if (from == m_nudgeStart.GetHandle() || from == m_nudgeEnd.GetHandle()) {
        const bool start = from == m_nudgeStart.GetHandle();
        (start ? m_nudgeStart : m_nudgeEnd).SetPos(0);
        // Only the sign of the position counts. A message with position 0 carries no step and is
        // ignored.
        if (position != 0)
            Nudge(start ? kNudgeStart : kNudgeEnd, position > 0 ? 1 : -1, GetTickCount());
    }
    return 0;
}

// The run of clicks decides how many ticks one click is worth, and the direction gives the sign: 5
// ticks downward become -5. Start and end keep separate runs, so clicks on one button do not count
// towards the other. The time is passed in, not read here.
void SetSelectionDialogImp::Nudge(int control, int direction, uint32_t nowMs)
{
    if (!m_view)
        return;
    const bool start = control == kNudgeStart;
    const int64_t ticks = (start ? m_startRun : m_endRun).Click(nowMs) * direction;
    if (start)
        m_view->NudgeStart(ticks);
    else
        m_view->NudgeEnd(ticks);
}

// The guard covers the rebuild, during which the fields are rewritten by the program and not by
// the user. The message goes out only after it, when the view already shows the new base; a combo
// without a selection is reported as 0.
void SetSelectionDialogImp::OnTimeBase()
{
    if (!m_view)
        return;
    m_updating = true;
    BuildView();
    m_view->RefreshFields();
    m_updating = false;
    Kel::COMPtr<Uint32Message> message(
        new Uint32Message(TimeBaseMessageId(), kDialogMessageFlags, ULONG(std::max(0, m_timeBase.GetSelIndex()))));
    PersistantWnd::SendMessage(message.get());
}

// The choice is stored with the document's settings before the view is rebuilt. BuildView reads
// the box itself, so box and view agree by the time the message is sent.
void SetSelectionDialogImp::OnAsSeconds()
{
    if (!m_view)
        return;
    const bool seconds = m_asSeconds.IsChecked();
    if (m_settings)
        m_settings->Settings().SetAsSeconds(seconds);
    m_updating = true;
    BuildView();
    m_view->RefreshFields();
    m_updating = false;
    Kel::COMPtr<BoolMessage> message(new BoolMessage(AsSecondsMessageId(), kDialogMessageFlags, seconds));
    PersistantWnd::SendMessage(message.get());
}

void SetSelectionDialogImp::OnLocked()
{
    if (!m_view)
        return;
    m_view->SetLocked(m_locked.IsChecked());
    // A point cannot be locked: the box shows what the view took.
    m_locked.SetCheck(m_view->IsLocked() ? BST_CHECKED : BST_UNCHECKED);
    // What is stored is the state the view accepted, not the one the user clicked.
    if (m_settings)
        m_settings->Settings().SetDurationLocked(m_view->IsLocked());
}

void SetSelectionDialogImp::OnActivePoint()
{
    if (m_view)
        m_view->SetActivePoint(m_activePoint.IsChecked());
}

// Emptying the picker drops the selection, and picking a channel while nothing is selected creates
// one; in both cases the time fields must be redrawn. Changing channels within an existing
// selection leaves the fields untouched and only applies and sends the new mask.
void SetSelectionDialogImp::OnChannels()
{
    if (!m_initialised || !m_view || m_updating)
        return;
    // Reading the picker applies its typed text, which tells the dialog again.
    m_updating = true;
    const bool chosen = m_channels.GetSelectedChannels() != 0;
    if (!chosen || !m_view->Range().hasSelection) {
        m_view->SetHasSelection(chosen);
        m_view->RefreshFields();
    }
    ApplyChannels();
    SendSelection();
    m_updating = false;
}

void SetSelectionDialogImp::OnHelp()
{
    if (HelpHandler())
        HelpHandler()(kHelpTopic);
}

// Pressing Enter elsewhere in the dialog can end it without the field losing focus first, so the
// focused field is applied here by hand. ClosedSent makes sure the closing notice goes out once,
// and it must be sent while the window still exists.
void SetSelectionDialogImp::CmOk()
{
    // A row still being typed applies before the dialog goes.
    if (m_view)
        for (int id : {kStartBlock, kEndBlock, kStartDays, kEndDays, kDurationDays, kStartTime, kEndTime, kDurationTime})
            if (Field(id).GetHandle() && ::GetFocus() == Field(id).GetHandle())
                m_view->FieldLeft(id);
    if (!ClosedSent())
        SendClosed();
    Destroy(IDOK);
}

// Closes without undoing anything: changes were sent to the document as they were made. Unlike
// CmOk it does not apply the focused field itself.
void SetSelectionDialogImp::CmCancel()
{
    if (!ClosedSent())
        SendClosed();
    Destroy(IDCANCEL);
}

void SetSelectionDialogImp::EvClose() { TDialog::EvClose(); }

// The document's slot allows one such dialog per document, so a second request brings the open one
// to the front and ignores the parent given.
void ShowSetSelectionDialog(Kymar::DKymarDocument& document, TWindow* parent)
{
    if (auto* open = document.SetSelectionDialog().As<ISetSelectionDialog>()) {
        open->BringToTop();
        return;
    }
    SetSelectionDialogImp::Create(parent, document.GetIDocument(), document.MessageHandler(), document);
}

} // namespace SetSelection
