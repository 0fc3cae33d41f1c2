#pragma once
// A drop-down of the document's units with their SI prefixes, followed by two command items
// that open the dialogs to define a unit and to delete units.
#include <boost/function.hpp>
#include <functional>
#include <memory>

#include "controls/combos/MenuCombo.h"
#include "framework/client/messages/DocumentMessages.h"
#include "framework/interfaces/UnitLibraryInterfaces.h"

namespace KelControls {

inline constexpr UINT kUnitSettingsItemTextId = 9744;  // Unit settings...
inline constexpr UINT kDeleteUnitsItemTextId = 9745;   // Delete units...
inline constexpr UINT kNoUnitsTextId = 8429;           // [no units]

// The define-unit dialog: edits the unit it was opened on in place; IDOK when accepted.
class AddUnitDlg {
public:
    virtual ~AddUnitDlg() = default;
    virtual int Execute() = 0;
};

// The delete-units dialog: removes units from the library; IDOK when some were deleted and
// the user accepted.
class DeleteUnitsDlg {
public:
    virtual ~DeleteUnitsDlg() = default;
    virtual int Execute() = 0;
};

// What the units control needs of the layers above it: the two dialogs and the unit
// name object of the library. The program installs them at start-up.
struct UnitsControlServices {
    std::function<std::unique_ptr<AddUnitDlg>(TWindow* parent, UnitInfo& unit)> makeAddUnitDlg;
    std::function<std::unique_ptr<DeleteUnitsDlg>(TWindow* parent, IUnitLibrary* library)> makeDeleteUnitsDlg;
    // A new unit name with one reference.
    std::function<IUnitName*(const UnitInfo& unit)> makeUnitName;
    // The unit a new control starts from.
    UnitInfo defaultUnit;
};
void SetUnitsControlServices(UnitsControlServices services);
const UnitsControlServices& GetUnitsControlServices();

// The unit's value read through its getters (flags 0, prefix index 1, no name without one).
UnitInfo ReadUnitInfo(IUnitName* unit);
// The SI prefix letter of a library prefix index (0 for none).
char16_t UnitPrefixLetter(LONG prefixIndex);

class UnitsControl : public MenuCombo {
public:
    using ChangeCallback = boost::function<void()>;

    UnitsControl(ChangeCallback callback, IUnitLibrary* library, bool noCommands, TWindow* parent, int resourceId,
                 UINT textLimit = 0, TModule* module = nullptr);
    UnitsControl(ChangeCallback callback, IUnitLibrary* library, bool noCommands, TWindow* parent, int id, int x,
                 int y, int w, int h, TModule* module = nullptr);
    ~UnitsControl() override;

    // Makes the unit the current one and selects it, adding it to the library when missing.
    void SetUnit(const UnitInfo& unit);
    const UnitInfo& GetUnit() const { return m_unit; }
    void RefillUnits();
    virtual void OnSelectionChange();

    int DefineItemIndex() const { return m_defineIndex; }
    int DeleteItemIndex() const { return m_deleteIndex; }
    // The dialogs, also run by choosing their items; true when the list changed.
    bool DefineUnit();
    bool DeleteUnits();

    void DrawItem(DRAWITEMSTRUCT& drawInfo) override;

protected:
    void SetupWindow() override;
    void EvSelChange();

private:
    IUnitName* MakeName(const UnitInfo& unit) const;
    // The library's index of the unit, or -1.
    LONG FindUnit(const UnitInfo& unit) const;

    IUnitLibrary* m_library;
    UnitInfo m_unit;
    ChangeCallback m_callback;
    bool m_noCommands;
    int32_t m_defineIndex = -1;
    int32_t m_deleteIndex = -1;
    bool m_refilling = false;

    DECLARE_RESPONSE_TABLE(UnitsControl);
};

}  // namespace KelControls
