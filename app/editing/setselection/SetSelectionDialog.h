#pragma once
// The set-selection dialog: modeless, one per recording document, it shows the document's
// selection as times and channels and makes every change typed in it the document's
// selection, sent as a selection message like any user command. Selection changes made
// elsewhere show in it at once.
#include <functional>
#include <memory>

#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/SetSelectionFace.h"
#include "app/editing/setselection/SetSelectionDocument.h"
#include "app/editing/setselection/TimeView.h"
#include "controls/combos/ChannelPicker.h"
#include "framework/windows/ContextualWindow.h"
#include "framework/windows/OwnedWindow.h"
#include "framework/windows/PersistantWnd.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/UpDown.h"

namespace SetSelection {

// Control and string ids of the dialog.
namespace Ids {
inline constexpr int kTimeBase = 1050, kAsSeconds = 1051, kViewPlace = 1052, kNothingSelected = 1036;
inline constexpr int kStartLabel = 1072, kEndLabel = 1073, kDurationLabel = 1074;
inline constexpr int kNudgeStart = 1056, kNudgeEnd = 1057, kLocked = 1035, kChannelsLabel = 1075;
inline constexpr int kChannels = 1059, kActivePoint = 1053, kHelp = 9;
inline constexpr UINT kCheckRecordsTimer = 1, kCheckRecordsMs = 400;
inline constexpr UINT kRefreshTimer = 2, kRefreshMs = 700;
} // namespace Ids

// The dialog's texts by string id (107 to 123).
Kel::String Text(UINT id);
// The help topic of the dialog.
inline constexpr char16_t kHelpTopic[] = u"def-setseldlg1.htm";
// Opens a help topic; without one the Help button is greyed.
void SetHelpHandler(std::function<void(const char16_t* topic)> handler);
// The dialog messages' ids: n = 0 as seconds (bool), n = 1 the time base index.
TQuonId AsSecondsMessageId();
TQuonId TimeBaseMessageId();

class SetSelectionDialogImp final : public TDialog,
                                    public ISetSelectionDialog,
                                    public OwnedBase,
                                    public ContextualWindow,
                                    public PersistantWnd {
    QUON_DECLARE_EVENT_TABLE()

public:
    // Makes and shows the dialog over the parent for the document; the document keeps it.
    static ISetSelectionDialog* Create(TWindow* parent, IDocument* document, IMessageHandler* handler,
                                       Kymar::DKymarDocument& recording);
    ~SetSelectionDialogImp() override;

    // Its placement is kept under these window identifiers.
    static constexpr ULONG kWindowId1 = 0x800D0009;
    static constexpr ULONG kWindowId2 = 9;

    using TWindow::SendMessage;
    using PersistantWnd::SendMessage;

    bool IsDurationLocked() override;
    void BringToTop() override;

    // For the tests: the view and what the dialog holds.
    KelTimeGUI::TimeView* View() const { return m_view.get(); }
    IAutoKymarSelection* WorkingCopy() const { return m_working.get(); }
    SetSelection::Document* SettingsDocument() const { return m_settings; }
    bool Observing() const { return m_observing; }
    KelControls::ChannelPicker& Channels() { return m_channels; }
    TComboBox& TimeBaseCombo() { return m_timeBase; }
    TCheckBox& AsSecondsBox() { return m_asSeconds; }
    TCheckBox& LockBox() { return m_locked; }
    TCheckBox& ActivePointBox() { return m_activePoint; }
    TStatic& NothingSelected() { return m_nothing; }
    KelTimeGUI::TSSTimeControl& Field(int id);
    // An up-down click at the time (ms), +1 later, -1 earlier.
    void Nudge(int control, int direction, uint32_t nowMs);

    // Observer events of the document and the data.
    HRESULT RegisterEvents(ISubject* subject) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;
    // The dialog's family messages and the sampling messages.
    long OnAsSecondsMessage(IMessage* message);
    long OnTimeBaseMessage(IMessage* message);
    long OnSamplingStarted(IMessage* message);
    long OnSamplingStopped(IMessage* message);

    // Alt+S, Alt+E, Alt+D: the view's start, end and duration time; Alt+C: the channels.
    bool PreProcessMsg(MSG& msg) override;

protected:
    void SetupWindow() override;
    void CleanupWindow() override;
    void EvTimer(UINT timerId) override;
    LRESULT EvVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT EvFieldChange(NMHDR& header);
    LRESULT EvDateChange(NMHDR& header);
    // Leaving a field applies its row with snapping.
    template <int Id>
    void EvLeft()
    {
        if (m_view)
            m_view->FieldLeft(Id);
    }
    void CmOk() override;
    void CmCancel() override;
    void EvClose() override;

    DECLARE_RESPONSE_TABLE(SetSelectionDialogImp);

private:
    SetSelectionDialogImp(TWindow* parent, IMessageHandler* handler, Kymar::DKymarDocument& recording);

    void BuildCaption();
    void FillChannels();
    void Refresh(bool withDefault);
    void BuildView();
    void ApplyChannels();
    void SendSelection();
    void ViewRangeChanged();
    void ShowStates(const KelTimeGUI::FieldStates& states);
    void CheckHasRecords();
    bool HasRecords() const;
    void Detach();
    IKymarData* Data() const;
    int32_t ChannelCount() const;

    void OnTimeBase();
    void OnAsSeconds();
    void OnLocked();
    void OnActivePoint();
    void OnChannels();
    void OnHelp();

    Kymar::DKymarDocument* m_document;
    Kel::COMPtr<IAutoKymarSelection> m_working;
    std::unique_ptr<KelTimeGUI::TimeView> m_view;
    SetSelection::Document* m_settings = nullptr;
    Kel::COMPtr<ISubject> m_subject;

    TComboBox m_timeBase;
    TCheckBox m_asSeconds;
    TStatic m_nothing;
    TStatic m_startLabel, m_endLabel, m_durationLabel;
    TUpDown m_nudgeStart, m_nudgeEnd;
    TCheckBox m_locked;
    KelControls::ChannelPicker m_channels;
    TCheckBox m_activePoint;
    TButton m_help;
    KelTimeGUI::TSSTimeControl m_startBlock, m_endBlock, m_startDays, m_endDays, m_durationDays;
    KelTimeGUI::TSSTimeControl m_startTime, m_endTime, m_durationTime;
    TDatePicker m_startDate, m_endDate;
    TStatic m_columnLabel, m_discontinuous, m_durationDaysLabel;

    bool m_observing = false;
    bool m_updating = false;
    bool m_initialised = false;
    bool m_hasRecords = false;
    bool m_hasRecordsValid = false;
    KelTimeGUI::NudgeRun m_startRun, m_endRun;
};

// The document's command: makes the dialog once, then brings it to the top.
void ShowSetSelectionDialog(Kymar::DKymarDocument& document, TWindow* parent);

} // namespace SetSelection
