#pragma once
// The preference dialogs of the recording window and of new documents: the waveform
// cursor, the default settings, adding to the Data Pad while sampling and the display
// settings; and two small pieces that the find and selection dialogs use.
#include <memory>
#include <vector>

#include "app/documents/datainfo/AutoAddDataPadOptions.h"
#include "base/containers/SmartPtr.h"
#include "base/winops/WindowPlacement.h"
#include "controls/edits/ValidEdits.h"
#include "controls/units/ErrorProvider.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "platform/ui/controls/Controls.h"

class CursorPreferencesDlg : public TDialog {
public:
    // The buttons of the shapes 0 (X-shaped), 1 (target), 2 (hollow target), 3 (square).
    static constexpr int kShapeButtons[] = {101, 104, 103, 102};

    CursorPreferencesDlg(TWindow* parent, int32_t* shape, const TResId& resId = TResId(u"CursorPreferencesDlg"),
                         TModule* module = nullptr);

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    Kel::WindowLocation m_location{this, Kel::kCentreOnMainWindow};
    int32_t* m_shape;
    std::vector<std::unique_ptr<TRadioButton>> m_buttons;
};

// Ends with kSave, kRevert or IDCANCEL (close).
class NewDocSettsDlg : public TDialog {
public:
    static constexpr int kSave = 101;
    static constexpr int kRevert = 102;
    static constexpr int kSaveText = 104;

    NewDocSettsDlg(TWindow* parent, const Kel::String& documentName,
                   const TResId& resId = TResId(u"NewDocSettsDialog"), TModule* module = nullptr);

protected:
    void SetupWindow() override;
    void CmSave() { CloseWindow(kSave); }
    void CmRevert() { CloseWindow(kRevert); }

private:
    Kel::WindowLocation m_location{this};
    Kel::String m_documentName;
    TStatic m_saveText;

    DECLARE_RESPONSE_TABLE(NewDocSettsDlg);
};

class AutoAddDataPadDialogImp : public TDialog {
public:
    static constexpr int kAutoAdd = 1004;
    static constexpr int kInterval = 1003;
    static constexpr int kUnits = 1006;
    static constexpr int kLabel = 1007;
    static constexpr int kErrorIcon = 1128;

    // The current options come from the source under the options' key; on OK new options
    // are dispatched to the sink.
    AutoAddDataPadDialogImp(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* sink,
                            const TResId& resId = TResId(u"AutoAddDataPadDialog"), TModule* module = nullptr);

    KelControls::ErrorProvider& Errors() { return m_errors; }

protected:
    void SetupWindow() override;
    void CmOk() override;
    void CmAutoAdd() { EnableInterval(); }
    void EnIntervalChange();

private:
    void EnableInterval();
    bool IntervalInRange() const;

    Kel::WindowLocation m_location{this};
    Kel::COMPtr<ISettingsRegistrar> m_source;
    Kel::COMPtr<ISimpleMessageHandler> m_sink;
    Kel::COMPtr<Kymar::AutoAddDataPadOptions> m_options;
    TCheckBox m_autoAdd;
    TStatic m_label;
    TStatic m_units;
    Kel::DoubleEdit m_interval;
    KelControls::ErrorProvider m_errors;

    DECLARE_RESPONSE_TABLE(AutoAddDataPadDialogImp);
};

// Builds the auto-add dialog, runs it modally and destroys it; the modal result.
int RunAutoAddDataPadDialog(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* sink,
                            TModule* module = nullptr);

// What the display settings dialog needs of its grid colour menu (control 107): one item
// per palette colour with ids first, first + 1, ..., and the item shown as chosen. A
// user's choice reaches the dialog as WM_COMMAND with the item's id.
class DisplayColourChoice {
public:
    virtual ~DisplayColourChoice() = default;
    virtual void SetColours(int firstId, const std::vector<COLORREF>& colours) = 0;
    virtual void SelectItem(int id) = 0;
    // -1 when no item is chosen.
    virtual int GetSelectedItem() const = 0;
};

class DisplaySettingsDlg : public TDialog {
public:
    static constexpr int kFirstColourItem = 700;
    static constexpr int kColourMenu = 107;
    static constexpr ULONG kSettingsFlags = 32;

    // Setting keys.
    static constexpr TQuonId kLinesBetweenBlocks = 0x800c0005;
    static constexpr TQuonId kShowComments = 0x800c0006;
    static constexpr TQuonId kShowCommentLines = 0x800c0007;
    static constexpr TQuonId kShowLabels = 0x800c004b;
    static constexpr TQuonId kSweepMode = 0x800c0049;
    static constexpr TQuonId kShowGrid = 0x800c0009;
    static constexpr TQuonId kGridStyle = 0x800c000e;
    static constexpr TQuonId kGridColour = 0x800c000a;
    static constexpr TQuonId kTimeFormat = 0x800c0011;
    static constexpr TQuonId kShowDate = 0x800c0044;
    // The time format's parts.
    static constexpr uint32_t kTimeFromBlockStart = 2;
    static constexpr uint32_t kTimeFromFileStart = 1;
    static constexpr uint32_t kTimeOfDay = 3;
    static constexpr uint32_t kTimeShowUtc = 1u << 30;
    static constexpr uint32_t kTimeAlwaysSeconds = 1u << 31;

    // The palette is the program's (the colour library's other colours) unless given.
    DisplaySettingsDlg(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* target,
                       const TResId& resId = TResId(u"DisplaySettingsDlg"), TModule* module = nullptr,
                       std::vector<COLORREF> palette = {});

    DisplayColourChoice& ColourChoice() { return *m_colourChoice; }
    // The messages collected so far.
    IMessageSet* Messages() const { return m_messages; }

protected:
    void SetupWindow() override;
    void CmOk() override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

private:
    struct BoolSetting {
        TQuonId key;
        int button;
    };
    void ApplyDependencies();
    void Send(TQuonId key, uint32_t value);
    uint32_t TimeFormat() const;
    bool Checked(int id) const;
    void Check(int id, bool on);
    bool ReadUint32(TQuonId key, uint32_t& value) const;

    Kel::WindowLocation m_location{this};
    Kel::COMPtr<ISettingsRegistrar> m_source;
    Kel::COMPtr<ISimpleMessageHandler> m_target;
    Kel::COMPtr<IMessageSet> m_messages;
    std::vector<COLORREF> m_palette;
    std::vector<std::unique_ptr<TCheckBox>> m_buttons;
    std::vector<std::unique_ptr<TGroupBox>> m_groups;
    std::unique_ptr<DisplayColourChoice> m_colourChoice;
};

// Builds the display settings dialog, runs it modally and destroys it; the modal result.
int RunDisplaySettingsDlg(TWindow* parent, ISettingsRegistrar* source, ISimpleMessageHandler* target,
                          TModule* module = nullptr);

// The check box of the find, set-selection and macro dialogs.
class TwoStateCheckBox : public TCheckBox {
public:
    TwoStateCheckBox(TWindow* parent, int resourceId)
        : TWindow(parent, nullptr, nullptr), TCheckBox(parent, resourceId)
    {
    }
};

// The find dialog's place for controls taken from a hidden template dialog: it remembers
// its rectangle in its parent's client coordinates, and the nested controls are placed
// relative to its top-left corner.
class NestedDialogControl : public TControl {
public:
    NestedDialogControl(TWindow* parent, int resourceId, TModule* module = nullptr);

    const TRect& GetPlacement() const { return m_placement; }
    TPoint GetOrigin() const { return m_placement.TopLeft(); }

    // The hidden dialog that holds the nested controls' template: a command from a control
    // that has been moved out of it into the real dialog goes on to that control's parent.
    class TemplateDialog : public TDialog {
    public:
        TemplateDialog(TWindow* parent, const TResId& resId, TModule* module = nullptr)
            : TWindow(parent, nullptr, module), TDialog(parent, resId, module)
        {
        }

    protected:
        LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    };

protected:
    void SetupWindow() override;

private:
    TRect m_placement;
};
