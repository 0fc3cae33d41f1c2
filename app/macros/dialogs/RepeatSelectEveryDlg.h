#pragma once
// The repeat-select-every dialog: how a repeated selection steps through a recording (by
// time, by comment or by event marker, each on a page of its own) and over which part of it.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "controls/combos/TypedComboBox.h"
#include "controls/time/TimeControls.h"
#include "controls/units/ErrorProvider.h"
#include "framework/client/messages/RepeatSelectData.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"

namespace Kymar {

inline constexpr char16_t kRepeatSelectEveryDialogName[] = u"REPEATSELECTEVERYDLG_PARENT";

// What the dialog needs of the document: its selection and its channels' titles.
struct RepeatSelectDocument {
    bool channelSelected = false;
    bool selectionIsRange = false;
    std::vector<Kel::String> channelTitles;
};

// A page of the dialog: its controls are made from its own template and then placed in the
// parent dialog, whose commands from them come back here.
class RepeatSelectPage : public TDialog {
public:
    RepeatSelectPage(TDialog* parent, const char16_t* templateName, RepeatSelectData& work);
    // Makes the page's controls and moves them to the corner of the parent's page area.
    bool Place(const TRect& area);
    bool Owns(int controlId) const;
    // The placed controls in the order of the page's template.
    const std::vector<HWND>& Placed() const { return m_placed; }
    virtual void Command(int id, UINT code) = 0;
    virtual void Notify(int) {}
    // Copies the page's values into the settings; false when a control refuses.
    virtual bool CanClose() = 0;
    virtual bool IsValid() = 0;

protected:
    // A time entry of the page, made from and read back as a length setting.
    struct TimeEntry {
        TimeEntry(TWindow* page, int edit, int units, int icon, const TimeLengthSetting& length);
        KelTimeUnitCtrl::STimeEdit edit;
        KelTimeUnitCtrl::TimeUnitsCtrl units;
        bool Valid() { return units.GetValue().error == KelTimeUnitCtrl::kNoError; }
        double Seconds() { return units.GetValue().value; }
        void ReadInto(TimeLengthSetting& length);
        void Enable(bool enable) { units.EnableWindow(enable); }
    };
    void FillDirections(Kel::TypedComboBox<int32_t>& box, LONG direction);
    void FillChannels(TComboBox& box, const RepeatSelectDocument& document, LONG channel);
    static LONG ChannelOf(const TComboBox& box);

    RepeatSelectData& m_work;
    std::vector<int> m_ids;
    std::vector<HWND> m_placed;
};

class TimePage final : public RepeatSelectPage {
public:
    enum : int { kLength = 101, kPartial = 102, kStepLength = 104, kStepUnits = 1008, kLengthUnits = 1014,
                 kStep = 1031, kLengthError = 1126, kStepLengthError = 1127, kStepError = 1128 };
    TimePage(TDialog* parent, RepeatSelectData& work);
    void Command(int id, UINT code) override;
    void Notify(int id) override;
    bool CanClose() override;
    bool IsValid() override;
    KelControls::ErrorProvider& StepError() { return m_stepError; }

protected:
    void SetupWindow() override;

private:
    void StepClicked();
    void StepCheck();

    TimeEntry m_length;
    TimeEntry m_stepLength;
    TCheckBox m_step;
    TCheckBox m_partial;
    KelControls::ErrorProvider m_stepError;
    bool m_set = false;
};

class CommentPage final : public RepeatSelectPage {
public:
    enum : int { kChannel = 1005, kEndText = 1006, kRegionMode = 1015, kNextMode = 1011, kDirection = 1017,
                 kPointMode = 1019, kRegion = 1032, kRegionLabel = 1041, kRegionUnits = 1051, kRegionError = 1053,
                 kText = 112 };
    static constexpr int kTextLimit = 255;
    CommentPage(TDialog* parent, RepeatSelectData& work, const RepeatSelectDocument& document);
    void Command(int id, UINT code) override;
    bool CanClose() override;
    bool IsValid() override;
    TEdit& TextEdit() { return m_text; }
    bool ShowsHint(int id);

protected:
    void SetupWindow() override;

private:
    struct HintedText {
        TEdit* edit;
        Kel::String* text;
        bool editing = false;
    };
    HintedText& Hinted(int id) { return id == kText ? m_hints[0] : m_hints[1]; }
    void SetMode(LONG mode);
    void Focus(HintedText& field);
    void Changed(HintedText& field);
    void Leave(HintedText& field);

    const RepeatSelectDocument& m_document;
    TComboBox m_channel;
    TEdit m_text;
    TEdit m_endText;
    TRadioButton m_point;
    TRadioButton m_region;
    TRadioButton m_next;
    TimeEntry m_regionLength;
    Kel::TypedComboBox<int32_t> m_direction;
    HintedText m_hints[2];
    TFont m_plainFont;
    TFont m_italicFont;
};

class MarkerPage final : public RepeatSelectPage {
public:
    enum : int { kChannel = 1004, kRegion = 104, kNextMode = 1011, kPointMode = 1012, kRegionMode = 1015,
                 kDirection = 1017, kRegionUnits = 1018, kRegionLabel = 1035, kRegionError = 1052 };
    MarkerPage(TDialog* parent, RepeatSelectData& work, const RepeatSelectDocument& document);
    void Command(int id, UINT code) override;
    bool CanClose() override;
    bool IsValid() override;

protected:
    void SetupWindow() override;

private:
    void SetMode(LONG mode);

    const RepeatSelectDocument& m_document;
    TComboBox m_channel;
    TRadioButton m_point;
    TRadioButton m_region;
    TRadioButton m_next;
    TimeEntry m_regionLength;
    Kel::TypedComboBox<int32_t> m_direction;
};

class RepeatSelectEveryDlgImp final : public TDialog {
public:
    enum : int { kWholeFile = 106, kWithinSelection = 105, kBlock = 107, kHelp = 1022, kKind = 1033,
                 kKindLabel = 1044, kScopeLabel = 1045, kPageArea = 1052 };

    RepeatSelectEveryDlgImp(TWindow* parent, const RepeatSelectDocument& document, bool adding,
                            RepeatSelectData& data, bool recording, TModule* module = nullptr);
    ~RepeatSelectEveryDlgImp() override;

    Kel::TypedComboBox<int32_t>& KindBox() { return m_kind; }
    RepeatSelectPage* Page() const { return m_page.get(); }
    const RepeatSelectData& Working() const { return m_work; }
    // The search kind chosen in the list, as its selection change tells the dialog.
    void KindChanged();

protected:
    void SetupWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void CmOk() override;

private:
    void ShowPage(LONG kind);
    void ScopeClicked(int id);
    void UpdateOk();

    RepeatSelectData& m_data;
    RepeatSelectData m_work;
    RepeatSelectDocument m_document;
    bool m_adding;
    bool m_recording;
    LONG m_shown = 0;
    std::unique_ptr<RepeatSelectPage> m_page;
    Kel::TypedComboBox<int32_t> m_kind;
    TRadioButton m_whole;
    TRadioButton m_block;
    TRadioButton m_within;
};

// Runs the dialog; 1 when the record holds the edited values. A caption of its own when
// one is given.
int RunRepeatSelectEveryDialog(HWND parent, const RepeatSelectDocument& document, bool adding, RepeatSelectData& data,
                               bool recording, TModule* module = nullptr, const Kel::String* caption = nullptr);

} // namespace Kymar
