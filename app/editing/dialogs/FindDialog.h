#pragma once
// The find dialog: the search channel, the criterion chosen by category with its parameters
// in a sub-dialog loaded into the dialog, the direction, what the found position selects and
// where the view shows it. Find sends the request to its target.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/editing/find/FindInterfaces.h"
#include "app/editing/find/FindRequest.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "controls/bars/ButtonGadgets.h"
#include "controls/combos/TypedComboBox.h"
#include "controls/time/TimeControls.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/controls/Controls.h"

struct IKymarData;

namespace Kymar {

class DKymarDocument;

inline constexpr char16_t kFindDialogName[] = u"KymarFindDlg";

// The place of the controls of a sub-dialog: a template is made as a hidden carrier, its
// controls are moved into the real dialog at the placeholder's corner, and the carrier hands
// the commands it still hears from them on to their new parent.
class NestedDialogControl : public TControl {
public:
    struct ChildCtrlEntrl {
        HWND window;
        TPoint offset;
    };

    NestedDialogControl(TDialog* dialog, int resourceId, TModule* module = nullptr);
    ~NestedDialogControl() override;

    // Destroys the controls of the previous template; with a template, moves its controls in.
    void SetTemplate(const char16_t* templateName);
    const std::vector<ChildCtrlEntrl>& Moved() const { return m_moved; }
    const TRect& Placement() const { return m_placement; }

protected:
    void SetupWindow() override;

private:
    class Carrier;
    void DropCarrier();

    TDialog* m_dialog;
    std::unique_ptr<Carrier> m_carrier;
    std::vector<ChildCtrlEntrl> m_moved;
    TRect m_placement;
};

// The criteria's class objects by category.
class FindClassLookup {
public:
    struct CategoryEntry {
        Kel::String name;
        std::vector<Kel::COMPtr<IFindClass>> classes;
        CategoryEntry(Kel::String text) : name(std::move(text)) {}
        CategoryEntry(CategoryEntry&&) = default;
        CategoryEntry& operator=(CategoryEntry&&) = default;
        // The last-used parameters of its criteria go back to their defaults.
        ~CategoryEntry();
    };

    // The four categories in order, filled from the factory's find-criterion category.
    FindClassLookup();
    std::vector<CategoryEntry>& Categories() { return m_categories; }
    // The category and item of a class id; false when none has it.
    bool Locate(TQuonId classId, int& category, int& item) const;

private:
    std::vector<CategoryEntry> m_categories;
};

class KymarFindDialog : public TDialog {
public:
    enum Ids : int {
        kSelectAll = 101,
        kChannel = 102,
        kCategory = 104,
        kCriterion = 105,
        kSubDialog = 106,
        kPoint = 107,
        kSpan = 108,
        kFromPrevious = 109,
        kTime = 110,
        kDescription = 111,
        kDirectionPlace = 112,
        kView = 113,
        kFromSelection = 114,
        kRegion = 115,
        kDirectionLabel = 116,
        kUnits = 120,
        kHelp = 5,
        kBackward = 900,
        kForward = 901,
        kTimeError = 1126,
    };
    using Sender = std::function<void(FindDlgMessage*)>;

    // The request it opens with (none: the defaults), the recording for its channel names.
    KymarFindDialog(TWindow* parent, const FindDialogData* request, IKymarData* data, Sender send,
                    TModule* module = nullptr);
    ~KymarFindDialog() override;

    TComboBox& ChannelBox() { return m_channel; }
    TListBox& CategoryList() { return m_category; }
    TListBox& CriterionList() { return m_criterion; }
    Kel::TypedComboBox<FindDialogData::SelectRegion>& RegionBox() { return m_region; }
    Kel::TypedComboBox<FindDialogData::ViewDataPos>& ViewBox() { return m_view; }
    KelTimeUnitCtrl::STimeEdit& TimeEdit() { return m_time; }
    int32_t Direction() const { return m_direction; }
    // The direction buttons' bar, at the place of 112.
    Kel::BorderlessGadgetWindow& DirectionBar() { return m_directionBar; }
    // The radio of a selection mode (0 to 3).
    TRadioButton& ModeButton(int mode) { return m_modes[mode & 3]; }
    IKymarFind* Criterion() const { return m_current.get(); }

    void CategorySelected();
    void CriterionSelected();
    void SetDirection(int32_t direction);
    int SelectionMode() const;

protected:
    void SetupWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void CmOk() override;

private:
    void FillChannels();
    void ModeClicked();
    void Backward() { SetDirection(0); }
    void Forward() { SetDirection(1); }
    void CmHelp();
    void EnableTime(bool enable);

    FindDialogData m_request;
    IKymarData* m_data;
    Sender m_send;
    FindClassLookup m_lookup;
    Kel::COMPtr<IKymarFind> m_current;
    Kel::COMPtr<IFindClass> m_class;
    uint32_t m_flags = 0;
    int32_t m_direction = 1;
    int m_specialEntries = 1;
    bool m_anyChannelEntry = false;

    TComboBox m_channel;
    TListBox m_category;
    TListBox m_criterion;
    TStatic m_description;
    NestedDialogControl m_nested;
    KelTimeUnitCtrl::STimeEdit m_time;
    KelTimeUnitCtrl::TimeUnitsCtrl m_units;
    Kel::TypedComboBox<FindDialogData::SelectRegion> m_region;
    TCheckBox m_selectAll;
    Kel::TypedComboBox<FindDialogData::ViewDataPos> m_view;
    TRadioButton m_modes[4];
    Kel::BorderlessGadgetWindow m_directionBar;
    Kel::SizableButtonGadget* m_backward;
    Kel::SizableButtonGadget* m_forward;

    DECLARE_RESPONSE_TABLE(KymarFindDialog);
};

// A text of the find dialog's string table.
Kel::String FindDialogText(UINT id);

// Runs the dialog over the parent with the document's stored request; Find sends the new
// request to the target (the document when none is given), and the document keeps and runs it.
int RunFindDialog(HWND parent, DKymarDocument& document, TModule* module = nullptr,
                  ISimpleMessageHandler* target = nullptr);

// The sub-dialog templates of the criteria, registered for every module.
void RegisterFindSubDialogs();

} // namespace Kymar
