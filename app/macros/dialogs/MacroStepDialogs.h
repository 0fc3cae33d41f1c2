/*
 * Each macro-only step gets one dialog class here and one Run function that takes a parent window
 * handle and the step's record. A dialog keeps its record by reference, so the record has to live
 * at least as long as the dialog object. SetupWindow and CmOk are the two overridden points at
 * which a dialog can exchange values with that record, and the controls in between are members of
 * the dialog. The public accessors and handlers let outside code reach the controls of an existing
 * dialog without going through window messages.
 */
#pragma once
// The dialogs of the steps that exist only in macros: repeat the next steps n times, show a
// message, wait, and start sampling with a stop rule. Each fills its record only on OK.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "base/winops/WindowPlacement.h"
#include "controls/combos/TypedComboBox.h"
#include "controls/spin/SpinEdit.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MacroMessages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"

namespace Kymar {

inline constexpr char16_t kMacroRepeatDialogName[] = u"MacroRepeatDlg";
inline constexpr char16_t kMacroMessageDialogName[] = u"MacroMessageDlg";
inline constexpr char16_t kMacroWaitDialogName[] = u"MacroWaitDlg";
inline constexpr char16_t kStartSamplingDialogName[] = u"StartSamplingMacroDlg";

// A text of the step dialogs' string table.
Kel::String MacroStepText(UINT id);

// ---- repeat ------------------------------------------------------------------------------------

class RepeatMacroDlg : public TDialog, public Kel::WindowLocation {
public:
    static constexpr int kCount = 101;
    static constexpr UINT kCountLimit = 9;

    // The template name is a parameter, so one class can run on more than one layout; the other
    // three dialogs take no such name. The count is bound by reference to m_value and must outlive
    // the dialog.
    RepeatMacroDlg(TWindow* parent, const char16_t* templateName, int32_t& count, TModule* module = nullptr);

    TEdit& CountEdit() { return m_count; }

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    // This is the caller's own variable, not a copy: a value written here is seen by the caller at
    // once and is not undone by a later Cancel.
    int32_t& m_value;
    TEdit m_count;
};

// The count the text gives: empty (after trimming) 1, else the value of its leading digits.
int32_t RepeatCountOfText(const std::u16string& text);

int RunRepeatMacroDialog(HWND parent, const char16_t* templateName, int32_t& count, TModule* module = nullptr);

// ---- message -----------------------------------------------------------------------------------

struct MacroMessageStep {
    // The record is both input and result: the caller's values go in through the reference, and
    // the defaults here (no cancel button, icon kind 0) hold for a step that was never edited.
    Kel::String text;
    bool showCancel = false;
    // 0 exclamation, 1 information, 2 stop.
    uint32_t iconKind = 0;
};

class MacroMessageDlg : public TDialog {
public:
    // Icons and radio buttons share no fixed id offset: icon 103 goes with radio 105, 106 with 110
    // and 107 with 109. The radio ids do not follow iconKind either, since stop is 109 but kind 2
    // and information is 110 but kind 1. Map them by name, never by arithmetic.
    static constexpr int kText = 101;
    static constexpr int kShowCancel = 104;
    static constexpr int kExclamation = 105;
    static constexpr int kStop = 109;
    static constexpr int kInformation = 110;
    static constexpr int kExclamationIcon = 103;
    static constexpr int kInformationIcon = 106;
    static constexpr int kStopIcon = 107;

    MacroMessageDlg(TWindow* parent, MacroMessageStep& step, TModule* module = nullptr);

    // A click on an icon selects the radio button beside it.
    void IconClicked(int iconId);

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    // Takes a radio button's id, not an icon's id and not an iconKind value.
    void SelectRadio(int radioId);

    MacroMessageStep& m_step;
    TEdit m_text;
    TCheckBox m_showCancel;
    TRadioButton m_exclamation;
    TRadioButton m_information;
    TRadioButton m_stop;
    // The dialog owns these wrappers, and they go when its members are destroyed, before the
    // TDialog base. Holding them by pointer keeps each object's address fixed while the vector
    // grows.
    std::vector<std::unique_ptr<TStatic>> m_icons;

    DECLARE_RESPONSE_TABLE(MacroMessageDlg);
};

int RunMacroMessageDialog(HWND parent, MacroMessageStep& step, TModule* module = nullptr);

// ---- wait --------------------------------------------------------------------------------------

class MacroWaitDlg : public TDialog {
public:
    // These values are written out, so reordering the names changes nothing. IntervalEnum below
    // numbers itself by position, from k1Minute as 0 to kHour as 7, so an entry inserted in the
    // middle shifts those after it.
    enum WaitMode : int32_t { kDuration = 0, kClockTime = 1, kInterval = 2 };
    enum IntervalEnum : int32_t {
        k1Minute,
        k2Minutes,
        k5Minutes,
        k10Minutes,
        k15Minutes,
        k20Minutes,
        k30Minutes,
        kHour,
    };
    static constexpr int kMode = 101;
    static constexpr int kIntervalList = 102;
    static constexpr int kHours = 103;
    static constexpr int kMinutes = 104;
    static constexpr int kSeconds = 105;
    static constexpr int kAmPm = 106;
    static constexpr int kHoursLabel = 107;
    static constexpr int kMinutesLabel = 108;
    static constexpr int kSecondsLabel = 109;
    static constexpr int kExample = 110;
    static constexpr int kShowDialog = 111;

    // The seconds of an interval of the table.
    static double IntervalSeconds(IntervalEnum interval);

    MacroWaitDlg(TWindow* parent, MacroWaitData& data, TModule* module = nullptr);

    // The accessors return references to members, which are valid only while the dialog object
    // exists.
    Kel::TypedComboBox<WaitMode>& ModeCombo() { return m_mode; }
    Kel::TypedComboBox<IntervalEnum>& IntervalCombo() { return m_interval; }
    Kel::TRangeSpinEdit& Hours() { return m_hours; }
    Kel::TRangeSpinEdit& Minutes() { return m_minutes; }
    Kel::TRangeSpinEdit& Seconds() { return m_seconds; }
    Kel::TListSpinEdit& AmPm() { return m_amPm; }
    // The mode or interval choice as the list's selection change makes it.
    void ModeChanged();
    void ShowExample();

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    MacroWaitData& m_data;
    Kel::TypedComboBox<WaitMode> m_mode;
    Kel::TypedComboBox<IntervalEnum> m_interval;
    Kel::TRangeSpinEdit m_hours;
    Kel::TRangeSpinEdit m_minutes;
    Kel::TRangeSpinEdit m_seconds;
    Kel::TListSpinEdit m_amPm;
    TCheckBox m_showDialog;

    DECLARE_RESPONSE_TABLE(MacroWaitDlg);
};

int RunMacroWaitDialog(HWND parent, MacroWaitData& data, TModule* module = nullptr);

// ---- start sampling ----------------------------------------------------------------------------

class StartSamplingDialog : public TDialog {
public:
    enum StopMode : int32_t { kFixedTime = 0, kTrigger = 1, kUser = 2 };
    static constexpr int kHours = 101;
    static constexpr int kMinutes = 102;
    // The two radio buttons have ids 103 and 105 with the seconds field at 104 between them, so
    // they cannot be handled as one run of ids.
    static constexpr int kWaitForEnd = 103;
    static constexpr int kSeconds = 104;
    static constexpr int kRunOn = 105;
    static constexpr int kHoursLabel = 106;
    static constexpr int kMinutesLabel = 108;
    static constexpr int kStopMode = 109;
    static constexpr int kSecondsLabel = 112;

    StartSamplingDialog(TWindow* parent, KelDravex::MacroStartSamplingData& data, TModule* module = nullptr);

    Kel::TypedComboBox<StopMode>& StopModeCombo() { return m_stopMode; }
    Kel::TRangeSpinEdit& Hours() { return m_hours; }
    Kel::TRangeSpinEdit& Minutes() { return m_minutes; }
    Kel::TRangeSpinEdit& Seconds() { return m_seconds; }
    void StopModeChanged();

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    KelDravex::MacroStartSamplingData& m_data;
    TRadioButton m_waitForEnd;
    TRadioButton m_runOn;
    Kel::TypedComboBox<StopMode> m_stopMode;
    Kel::TRangeSpinEdit m_hours;
    Kel::TRangeSpinEdit m_minutes;
    Kel::TRangeSpinEdit m_seconds;

    DECLARE_RESPONSE_TABLE(StartSamplingDialog);
};

int RunStartSamplingDialog(HWND parent, KelDravex::MacroStartSamplingData& data, TModule* module = nullptr);

} // namespace Kymar
