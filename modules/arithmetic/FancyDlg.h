#pragma once
// The Arithmetic settings dialog: the expression written with a keypad and menus of the
// document's channels and of the language's functions, in the user's number notation, with
// the display scale, decimal places, unit and automatic scale; and the warning shown when a
// channel the expression reads holds blocks of different units.
#include <cstdint>
#include <memory>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "calc/parser/Symbols.h"
#include "controls/buttons/PopupMenu.h"
#include "controls/dialogs/DialogBase.h"
#include "controls/edits/ValidEdits.h"
#include "controls/units/UnitsControl.h"
#include "modules/arithmetic/ArithCalc.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/UpDown.h"

struct IAutoKymarDoc;
struct IKymarData2;
struct IQuonApplication;

namespace CompositeCalc {

// Texts of the dialogs in the module's string table.
inline constexpr UINT kIdsChannelLabel = 1004;
inline constexpr UINT kIdsRecordedData = 1005;
inline constexpr UINT kIdsScaleOrder = 1006;
inline constexpr UINT kIdsScaleErrorCaption = 1007;
inline constexpr UINT kIdsExpressionErrorCaption = 1008;
inline constexpr UINT kIdsEmptyFormula = 1009;
inline constexpr UINT kIdsMixedUnitsOne = 1013;
inline constexpr UINT kIdsMixedUnitsSome = 1014;

// Controls of the settings dialog's template.
namespace FancyIds {
inline constexpr int kExpressionFrame = 122;
inline constexpr int kScaleFrame = 121;
inline constexpr int kExpressionLabel = 116;
inline constexpr int kExpression = 117;
inline constexpr int kChannelsLabel = 101;
inline constexpr int kChannelMenuPlace = 155;
inline constexpr int kFunctionsLabel = 102;
inline constexpr int kFunctionMenuPlace = 156;
inline constexpr int kFirstDigit = 104; // "1" .. "9", then 113 "0"
inline constexpr int kZero = 113;
inline constexpr int kDecimalKey = 114;
inline constexpr int kPlus = 115;
inline constexpr int kMinus = 118;
inline constexpr int kTimes = 119;
inline constexpr int kDivide = 120;
inline constexpr int kClear = 123;
inline constexpr int kOpenBracket = 124;
inline constexpr int kCloseBracket = 125;
inline constexpr int kScaleTopLabel = 134;
inline constexpr int kScaleTop = 133;
inline constexpr int kScaleBottomLabel = 136;
inline constexpr int kScaleBottom = 135;
inline constexpr int kPlacesLabel = 153;
inline constexpr int kPlaces = 144;
inline constexpr int kPlacesSpin = 103;
inline constexpr int kUnitsLabel = 138;
inline constexpr int kUnits = 130;
inline constexpr int kAutoScale = 139;
inline constexpr int kHelp = 9;
// Menu items: the function table, the channels, the channels' recorded data.
inline constexpr UINT kFirstFunction = 400;
inline constexpr UINT kFunctionCount = 60;
inline constexpr UINT kFirstChannel = 460;
inline constexpr UINT kFirstRecordedChannel = 524;
} // namespace FancyIds

namespace UnitsWarnIds {
inline constexpr int kMessage = 101;
inline constexpr int kShowAgain = 102;
inline constexpr int kIcon = 103;
} // namespace UnitsWarnIds

// Whether the mixed-units warning is shown: true while the module is loaded until the user
// turns it off; never stored.
bool& ShowUnitsWarning();

// The entry of the function table at index (0..59): its text, or the markers "CI" (a
// submenu opens), "CO-" + title (it closes under that title) and "Sep".
const char16_t* FunctionTableEntry(UINT index);

// The module's templates and texts of the two dialogs, registered once.
void RegisterArithmeticDialogs(TModule* module);

class UnitsWarnDlg : public Kel::DialogBase {
public:
    UnitsWarnDlg(TWindow* parent, Kel::String message, bool* showAgain, TModule* module);

protected:
    void SetupWindow() override;
    void CmOk() override;

private:
    Kel::String m_message;
    bool* m_showAgain;
    TStatic m_text;
    TCheckBox m_again;
};

class FancyDlg : public Kel::DialogBase {
public:
    FancyDlg(TWindow* owner, int32_t channel, IAutoKymarDoc* document, Settings& settings, IKymarData2* data,
             TModule* module, IUnknown* application = nullptr);
    ~FancyDlg() override;

    bool CanClose() override;
    // False when the expression reads a channel of mixed units and the user declined to go on.
    bool CheckMixedUnits(const CalcParser::SymbolList& symbols);

    int32_t ChannelCount() const { return m_channelCount; }
    PopupMenu& ChannelMenu() { return *m_channelMenu; }
    PopupMenu& FunctionMenu() { return *m_functionMenu; }
    TEdit& Expression() { return m_expression; }

protected:
    void SetupWindow() override;
    void CmOk() override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;

private:
    void BuildChannelMenu();
    void BuildFunctionMenu();
    void PressKey(int id);
    void InsertText(const Kel::String& text, bool caretInBrackets);
    void KeepPlacesInRange();
    void UntickAutoScale();
    void ShowHelp();
    void FocusExpressionAt(int32_t position);

    Kel::COMPtr<IKymarData2> m_data;
    Kel::COMPtr<IAutoKymarDoc> m_document;
    Kel::COMPtr<IQuonApplication> m_help;
    int32_t m_channel;
    Settings& m_settings;
    int32_t m_channelCount = 0;
    bool m_setUp = false;

    TStatic m_label;
    TEdit m_expression;
    TButton m_decimalKey;
    Kel::DoubleEdit m_scaleTop;
    Kel::DoubleEdit m_scaleBottom;
    TEdit m_places;
    TUpDown m_placesSpin;
    std::unique_ptr<KelControls::UnitsControl> m_units;
    TCheckBox m_autoScale;
    std::unique_ptr<PopupMenu> m_channelMenu;
    std::unique_ptr<PopupMenu> m_functionMenu;

    DECLARE_RESPONSE_TABLE(FancyDlg);
};

// The dialog as EditSettings runs it: S_OK on OK, S_FALSE on Cancel.
HRESULT RunFancyDlg(const ArithDialogArgs& args);

} // namespace CompositeCalc
