/*
 * Runs the modal dialog in which a user writes the formula, scale and unit of an arithmetic
 * channel. RunFancyDlg registers the templates, finds the recording's data and executes the dialog
 * on the caller's working settings. The constructor prepares the controls and menus, SetupWindow
 * fills them, and keypad presses and menu choices arrive in EvCommand, which inserts text into the
 * expression box. OK parses the formula and checks the scale and units before the settings are
 * written, so a refused or cancelled dialog leaves them unchanged. The decimal separator text and
 * the switch for the units warning are shared by all dialogs.
 */
#include "modules/arithmetic/FancyDlg.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/documents/datainfo/AutoKymarDoc.h"
#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"
#include "framework/appinterfaces/Application.h"
#include "framework/appinterfaces/KymarApplication.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/resource/Resource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gdi/Pictures.h"

namespace CompositeCalc {

namespace {

using namespace FancyIds;

constexpr char16_t kFancyTemplate[] = u"FancyDlg";
constexpr char16_t kUnitsWarnTemplate[] = u"UnitsWarnDlg";
constexpr char16_t kHelpTopic[] = u"def-arithmdlg1.htm";
// Channel titles as the menu shows them: numbered, with the name of their calculation.
constexpr uint32_t kTitleFlags = 0xC0000000u;
// Unit names are asked for with this bit.
constexpr uint32_t kUnitNameFlag = 0x1000u;
// CheckMixedUnits puts this value in the low byte of the request flags, and clears kComputedBit,
// when the formula names the channel being edited.
constexpr uint32_t kRecordedLowByte = 1;
constexpr uint32_t kComputedBit = 0x40000000u;
// Without a unit the channel menu offers as many channels as a unit has.
constexpr int32_t kDefaultUnitChannels = 16;
// This limits the spin button and what is typed in the box. The settings field itself can hold up
// to 255.
constexpr int kMaxPlaces = 6;
constexpr size_t kPlacesReadLimit = 31;
constexpr int kMaxSubmenus = 31;
constexpr int kMenuButtonPixels = 16;

// Formatted fills in %1. The last two texts are the singular and plural of one warning, chosen by
// the number of channels found.
const resource::StringResource kDialogTexts[] = {
    {kIdsChannelLabel, u"&Channel %1"},
    {kIdsRecordedData, u"Recorded Data"},
    {kIdsScaleOrder, u"Scale top must be greater than scale bottom"},
    {kIdsScaleErrorCaption, u"Error in scale limits"},
    {kIdsExpressionErrorCaption, u"Error in Expression"},
    {kIdsEmptyFormula, u"An empty formula is not allowed.  To turn the Arithmetic calculation off, select 'No "
                       u"Calculation' from the Channel Function pop-up menu."},
    {kIdsMixedUnitsOne, u"Your calculation uses data from channel %1, which contains more than one unit type.\r\n"
                        u"Some blocks may produce invalid results.\r\n\r\nDo you wish to proceed?"},
    {kIdsMixedUnitsSome, u"Your calculation uses data from channels (%1), which contain more than one unit type.\r\n"
                         u"Some blocks may produce invalid results.\r\n\r\nDo you wish to proceed?"},
};

// "CI" opens a submenu, "CO-" closes it and gives its title, and "Sep" is a separator line. The
// index of an entry is also its command offset: "Sin()" is at index 8 and so has the id
// kFirstFunction + 8. The table must fill kFunctionCount, because a missing entry would be a null
// pointer that BuildFunctionMenu reads as text.
const char16_t* const kFunctionTable[kFunctionCount] = {
    u"CI", u"+", u"-", u"*", u"/", u"^", u"CO-Math",
    u"CI", u"Sin()", u"Cos()", u"Tan()", u"Sep", u"ASin()", u"ACos()", u"ATan()", u"Sep", u"RadToDeg()",
    u"DegToRad()", u"CO-Trig",
    u"CI", u"Log10()", u"Ln()", u"Exp()", u"CO-Logs",
    u"CI", u"Random()", u"Gaussian()", u"CO-Noise",
    u"Sep", u"Sign()", u"Abs()", u"Sqrt()", u"Sep", u"Pi", u"SampleTime", u"Sep",
    u"Round()", u"Int()", u"Mod()", u"Threshold()", u"Window()", u"Sep", u"Differentiate()",
    u"CI", u"Integrate()", u"IntegrateAbs()", u"IntegratePos()", u"IntegrateNeg()", u"CO-Integrals",
    u"Shift()", u"Smooth()", u"MedianFilter()",
    u"CI", u"Lowpass()", u"Highpass()", u"Notch()", u"NarrowBandpass()", u"Bandpass()", u"Bandstop()", u"CO-Filters",
};

// The module's one-character text of the user's decimal separator, refreshed for each dialog.
Kel::String& DecimalSeparatorText()
{
    // The point stands only until the first dialog is constructed. Callers get a reference, so the
    // constructor can replace the text that SetupWindow and PressKey use later.
    static Kel::String text(u".");
    return text;
}

Kel::String DialogText(UINT id) { return Kel::String(CalcParser::ParserTextModule(), id, false); }

// With the channel label and "3" this gives "&Channel 3", with the access key mark still in it.
Kel::String Formatted(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(DialogText(id));
    text << argument;
    return text.str();
}

Kel::String Decimal(int64_t value)
{
    const std::string digits = std::to_string(value);
    // The text holds only ASCII digits and perhaps a minus sign, so widening it character by
    // character is correct.
    return Kel::String(std::u16string(digits.begin(), digits.end()));
}

// The leading decimal integer of a text (after blanks and a sign), 0 when it has none.
int64_t LeadingInteger(std::u16string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    int64_t value = 0;
    // The value is capped after each digit, so a long row of digits cannot overflow and the result
    // fits an int32_t. Reading stops at the first other character: "12abc" gives 12.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - u'0'), INT32_MAX);
    return negative ? -value : value;
}

struct Item {
    const char16_t* className;
    int id;
    const char16_t* text;
    int x, y, cx, cy;
    DWORD style;
};

DialogTemplate MakeTemplate(const char16_t* caption, int cx, int cy, std::initializer_list<Item> items)
{
    DialogTemplate dialog;
    dialog.caption = caption;
    dialog.cx = cx;
    dialog.cy = cy;
    dialog.pointSize = 8;
    dialog.faceName = u"MS Shell Dlg 2";
    for (const Item& item : items)
        dialog.items.push_back({item.className, item.id, item.text, item.x, item.y, item.cx, item.cy, item.style});
    return dialog;
}

constexpr DWORD kKey = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kEditStyle = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// The keypad: four columns of keys, a row apart; "+" two rows high, "0" two columns wide.
constexpr int kKeypadLeft = 7;
constexpr int kKeypadTop = 104;
constexpr int kKeyWidth = 24;
constexpr int kKeyHeight = 16;
constexpr int kKeyStepX = 26;
constexpr int kKeyStepY = 18;

// A key that spans several cells also covers the gaps between them. The "0" key is 24 + 26 = 50
// wide and ends at 57, level with the second column, and "+" is 16 + 18 = 34 high.
Item KeyAt(int id, const char16_t* text, int column, int row, int columns = 1, int rows = 1)
{
    return {kButtonClass, id, text, kKeypadLeft + column * kKeyStepX, kKeypadTop + row * kKeyStepY,
            kKeyWidth + (columns - 1) * kKeyStepX, kKeyHeight + (rows - 1) * kKeyStepY, kKey};
}

// Digit n from 1 to 9 has the id kFirstDigit + n - 1, while "0" has an id of its own. The order of
// items matters: Windows tabs through controls in this order, and a label's access key leads to
// the control after it. The two empty labels only mark where SetupWindow puts the menu buttons.
DialogTemplate FancyTemplate()
{
    const char16_t* button = kButtonClass;
    const char16_t* label = kStaticClass;
    const char16_t* edit = kEditClass;
    return MakeTemplate(u"Arithmetic", 282, 238, {
        {button, kExpressionFrame, u"", 7, 4, 268, 94, kGroup},
        {label, kExpressionLabel, u"&Channel =", 14, 15, 120, 8, kLabel},
        {edit, kExpression, u"", 14, 26, 254, 44,
         WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL},
        {label, kChannelsLabel, u"Channels:", 14, 80, 40, 8, kLabel},
        {label, kChannelMenuPlace, u"", 56, 78, 11, 11, WS_VISIBLE},
        {label, kFunctionsLabel, u"Functions:", 90, 80, 40, 8, kLabel},
        {label, kFunctionMenuPlace, u"", 132, 78, 11, 11, WS_VISIBLE},
        KeyAt(kClear, u"Clear", 0, 0), KeyAt(kDivide, u"/", 1, 0), KeyAt(kTimes, u"*", 2, 0),
        KeyAt(kMinus, u"-", 3, 0),
        KeyAt(kFirstDigit + 6, u"7", 0, 1), KeyAt(kFirstDigit + 7, u"8", 1, 1), KeyAt(kFirstDigit + 8, u"9", 2, 1),
        KeyAt(kPlus, u"+", 3, 1, 1, 2),
        KeyAt(kFirstDigit + 3, u"4", 0, 2), KeyAt(kFirstDigit + 4, u"5", 1, 2), KeyAt(kFirstDigit + 5, u"6", 2, 2),
        KeyAt(kFirstDigit + 0, u"1", 0, 3), KeyAt(kFirstDigit + 1, u"2", 1, 3), KeyAt(kFirstDigit + 2, u"3", 2, 3),
        KeyAt(kOpenBracket, u"(", 3, 3),
        KeyAt(kZero, u"0", 0, 4, 2), KeyAt(kDecimalKey, u".", 2, 4), KeyAt(kCloseBracket, u")", 3, 4),
        {button, kScaleFrame, u"", 118, 100, 157, 104, kGroup},
        {label, kScaleTopLabel, u"Scale &top:", 124, 114, 62, 8, kLabel},
        {edit, kScaleTop, u"", 190, 112, 78, 12, kEditStyle},
        {label, kScaleBottomLabel, u"Scale &bottom:", 124, 132, 62, 8, kLabel},
        {edit, kScaleBottom, u"", 190, 130, 78, 12, kEditStyle},
        {label, kPlacesLabel, u"&Decimal places:", 124, 150, 64, 8, kLabel},
        {edit, kPlaces, u"", 190, 148, 30, 12, kEditStyle | ES_NUMBER},
        {kUpDownClass, kPlacesSpin, u"", 220, 148, 10, 12, WS_VISIBLE},
        {label, kUnitsLabel, u"&Units:", 124, 168, 62, 8, kLabel},
        {u"COMBOBOX", kUnits, u"", 190, 166, 78, 13, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
        {button, kAutoScale, u"&Auto scale", 124, 186, 100, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        {button, IDOK, u"OK", 62, 214, 50, 14, kKey},
        {button, IDCANCEL, u"Cancel", 116, 214, 50, 14, kKey},
        {button, kHelp, u"Help", 170, 214, 50, 14, kKey},
    });
}

// OK is the default button, so Enter goes on with the mixed units. The icon and message are empty
// here and are filled in when the window is set up.
DialogTemplate UnitsWarnTemplate()
{
    return MakeTemplate(u"Warning", 200, 106, {
        {kStaticClass, UnitsWarnIds::kIcon, u"", 10, 10, 20, 20, WS_VISIBLE | SS_ICON},
        {kStaticClass, UnitsWarnIds::kMessage, u"", 38, 10, 155, 56, kLabel},
        {kButtonClass, UnitsWarnIds::kShowAgain, u"&Show this warning again", 38, 70, 150, 10,
         WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        {kButtonClass, IDOK, u"OK", 46, 86, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {kButtonClass, IDCANCEL, u"Cancel", 104, 86, 50, 14, kKey},
    });
}

// A null text, as left by a call that gave no name, becomes an empty string.
Kel::String TextOf(IAutoKelString* text) { return text ? Kel::String(text) : Kel::String(); }

} // namespace

// Returns a reference so that the warning dialog can write the user's answer into it. Once
// switched off, the warning stays off for later dialogs until the program ends, since the value is
// not stored anywhere here.
bool& ShowUnitsWarning()
{
    static bool show = true;
    return show;
}

const char16_t* FunctionTableEntry(UINT index) { return index < kFunctionCount ? kFunctionTable[index] : nullptr; }

void RegisterArithmeticDialogs(TModule* module)
{
    static const bool texts = [] {
        // The module's own texts (the caption's name) come with its descriptor.
        ArithmeticDescriptor();
        resource::AddStringTable(CalcParser::ParserTextModule(), LANG_NEUTRAL, kDialogTexts);
        return true;
    }();
    (void)texts;
    // The texts are added once, but the templates once for each module. Finding the main template
    // is taken to mean that both are there, so the two must be added together.
    if (module && !module->FindDialog(TResId(kFancyTemplate))) {
        module->AddDialog(TResId(kFancyTemplate), FancyTemplate());
        module->AddDialog(TResId(kUnitsWarnTemplate), UnitsWarnTemplate());
    }
}

// ---- UnitsWarnDlg --------------------------------------------------------------------------

UnitsWarnDlg::UnitsWarnDlg(TWindow* parent, Kel::String message, bool* showAgain, TModule* module)
    : TWindow(parent, nullptr, module), Kel::DialogBase(parent, TResId(kUnitsWarnTemplate), module),
      m_message(std::move(message)), m_showAgain(showAgain), m_text(this, UnitsWarnIds::kMessage),
      m_again(this, UnitsWarnIds::kShowAgain)
{
}

void UnitsWarnDlg::SetupWindow()
{
    Kel::DialogBase::SetupWindow();
    ::SendMessage(GetDlgItem(UnitsWarnIds::kIcon), STM_SETICON,
                  reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
    // The box starts ticked because the warning is shown only while the switch is on.
    m_again.Check();
    m_text.SetText(m_message.c_str());
}

void UnitsWarnDlg::CmOk()
{
    // The tick is read before the base class closes the dialog, while the check box still exists.
    const bool again = m_again.IsChecked();
    Kel::DialogBase::CmOk();
    if (m_showAgain)
        *m_showAgain = again;
}

// ---- FancyDlg ------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(FancyDlg, TDialog)
    EV_CHILD_NOTIFY(kScaleTop, EN_SETFOCUS, UntickAutoScale),
    EV_CHILD_NOTIFY(kScaleBottom, EN_SETFOCUS, UntickAutoScale),
    EV_CHILD_NOTIFY(kPlaces, EN_UPDATE, KeepPlacesInRange),
    EV_COMMAND(kHelp, ShowHelp),
END_RESPONSE_TABLE;

FancyDlg::FancyDlg(TWindow* owner, int32_t channel, IAutoKymarDoc* document, Settings& settings, IKymarData2* data,
                   TModule* module, IUnknown* application)
    : TWindow(owner, nullptr, module), Kel::DialogBase(owner, TResId(kFancyTemplate), module), m_data(data),
      m_document(document), m_channel(channel), m_settings(settings),
      m_label(this, kExpressionLabel), m_expression(this, kExpression), m_decimalKey(this, kDecimalKey),
      m_scaleTop(this, kScaleTop, -1e30, 1e30), m_scaleBottom(this, kScaleBottom, -1e30, 1e30),
      m_places(this, kPlaces), m_placesSpin(this, kPlacesSpin, &m_places), m_autoScale(this, kAutoScale)
{
    // Both counts start at 0, so a call that fails leaves the default of 16 channels to apply
    // below. The data is asked only when there is no document.
    LONG recorded = 0, inUse = 0;
    if (m_document) {
        m_document->GetNumChannels(&recorded);
        m_document->GetNumChannelsInUse(&inUse);
    } else if (m_data) {
        int32_t count = 0;
        m_data->GetNumChannels(&count);
        recorded = count;
    }
    // With 4 channels recorded and 6 in use the menu offers 16, and with 20 recorded it offers 20.
    // EvCommand uses the same count to recognise menu ids, so it must not change once the menus
    // are built.
    m_channelCount = std::max({static_cast<int32_t>(recorded), static_cast<int32_t>(inUse), kDefaultUnitChannels});
    const LocaleInfo& locale = LocaleInfo::EnsureInstance();
    DecimalSeparatorText() = Kel::String(std::u16string(1, locale.DecimalChar()));

    // The library pointer stays null when the application does not offer IKymarApplication, and
    // the units control is then created with null.
    Kel::COMPtr<IUnitLibrary> library;
    if (auto app = Kel::Query<IKymarApplication>(application))
        app->GetUnitLibrary(0, library.ClearForOutput());
    m_units = std::make_unique<KelControls::UnitsControl>(KelControls::UnitsControl::ChangeCallback(), library.get(),
                                                         true, this, kUnits, 0, module);
    // The buttons are created at 0,0 and get their real place in SetupWindow, when the labels that
    // mark it exist as windows.
    m_channelMenu = std::make_unique<PopupMenu>(this, 0, 0, 0, kMenuButtonPixels, kMenuButtonPixels, this, 0u, module);
    m_functionMenu =
        std::make_unique<PopupMenu>(this, 0, 0, 0, kMenuButtonPixels, kMenuButtonPixels, this, 0u, module);

    Kel::String caption = DialogText(kIdsArithmeticName);
    caption += u" - ";
    int32_t recordedChannels = 0;
    if (m_data)
        m_data->GetNumChannels(&recordedChannels);
    // A channel past the count has no name; the recording is never asked past its channels.
    if (m_data && channel >= 0 && channel < m_channelCount && channel < recordedChannels) {
        Kel::COMPtr<IAutoKelString> name;
        m_data->GetChannelName(channel, name.ClearForOutput());
        caption += TextOf(name.get());
    }
    SetCaption(caption.c_str());
    // The menus depend on m_channelCount and on the menu buttons, so they are built after both.
    BuildChannelMenu();
    BuildFunctionMenu();
}

FancyDlg::~FancyDlg() = default;

// Each channel gets two entries: its title in the main menu, which inserts "Ch" and a number, and
// an "RCh" entry in the submenu. Both use the same zero-based offset from their own first id.
void FancyDlg::BuildChannelMenu()
{
    HMENU menu = m_channelMenu->GetPopupMenu();
    HMENU recordedData = CreatePopupMenu();
    int32_t recordedChannels = 0;
    if (m_data)
        m_data->GetNumChannels(&recordedChannels);
    // The dialog label marks an access key with "&". It is removed here, or each fallback title
    // would carry the same access key.
    std::u16string plain(DialogText(kIdsChannelLabel).View());
    std::erase(plain, u'&');
    const Kel::String plainLabel(plain);
    for (int32_t i = 0; i < m_channelCount; ++i) {
        Kel::String title;
        if (m_data && i < recordedChannels) {
            Kel::COMPtr<IAutoKelString> text;
            m_data->GetChannelTitle(i, kTitleFlags, text.ClearForOutput());
            title = TextOf(text.get());
        }
        // Channels past the recorded count, and those with an empty title, get a numbered name, so
        // index 4 reads "Channel 5".
        if (title.IsEmpty()) {
            Kel::OFormatStringStream text(plainLabel);
            text << Decimal(i + 1);
            title = text.str();
        }
        AppendMenu(menu, MF_STRING, kFirstChannel + static_cast<UINT>(i), title.c_str());
        Kel::String recorded(u"RCh");
        recorded += Decimal(i + 1);
        AppendMenu(recordedData, MF_STRING, kFirstRecordedChannel + static_cast<UINT>(i), recorded.c_str());
    }
    // Once attached, the submenu belongs to the channel menu and is destroyed with it, so it is
    // not destroyed here.
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recordedData), DialogText(kIdsRecordedData).c_str());
}

void FancyDlg::BuildFunctionMenu()
{
    HMENU menu = m_functionMenu->GetPopupMenu();
    HMENU current = CreatePopupMenu();
    bool inside = false;
    int closed = 0;
    for (UINT index = 0; index < kFunctionCount; ++index) {
        const std::u16string_view entry(kFunctionTable[index]);
        // Markers and separators use up an index too, so the ids have gaps. EvCommand relies on
        // this to look the text up directly in the table.
        const UINT id = kFirstFunction + index;
        if (entry == u"CI") {
            // Submenus cannot be nested. An opening marker inside an open group is ignored, as is
            // a closing marker outside one.
            if (inside)
                continue;
            if (closed >= kMaxSubmenus)
                break;
            inside = true;
        } else if (entry.starts_with(u"CO-")) {
            if (!inside)
                continue;
            // The title is what follows the three characters of "CO-", so "CO-Trig" closes a
            // submenu named "Trig".
            const std::u16string title(entry.substr(3));
            AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(current), title.c_str());
            ++closed;
            // The menu just attached now belongs to its parent. A fresh one is made at once so
            // that the next group has an empty menu to fill.
            current = CreatePopupMenu();
            inside = false;
        } else if (entry == u"Sep") {
            AppendMenu(inside ? current : menu, MF_SEPARATOR, 0, nullptr);
        } else {
            const std::u16string text(entry);
            AppendMenu(inside ? current : menu, MF_STRING, id, text.c_str());
        }
    }
    // The submenu made after the last one closed holds nothing.
    DestroyMenu(current);
}

void FancyDlg::SetupWindow()
{
    Kel::DialogBase::SetupWindow();
    // The marker's position comes in screen coordinates and has to be turned into client
    // coordinates before the button is moved. Only its top left corner is used, as the button
    // keeps its fixed pixel size.
    auto placeOn = [this](PopupMenu& button, int frame) {
        HWND place = ::GetDlgItem(GetHandle(), frame);
        if (!place)
            return;
        RECT rect{};
        ::GetWindowRect(place, &rect);
        POINT corner{rect.left, rect.top};
        ::ScreenToClient(GetHandle(), &corner);
        button.MoveWindow(TRect(corner.x, corner.y, corner.x + kMenuButtonPixels, corner.y + kMenuButtonPixels), true);
    };
    placeOn(*m_channelMenu, kChannelMenuPlace);
    placeOn(*m_functionMenu, kFunctionMenuPlace);
    m_decimalKey.SetCaption(DecimalSeparatorText().c_str());
    {
        // Channels are counted from 0 inside and from 1 on screen, so channel 2 is labelled
        // "Channel 3 = ".
        Kel::String label = Formatted(kIdsChannelLabel, Decimal(m_channel + 1));
        label += u" = ";
        m_label.SetText(label.c_str());
    }
    m_autoScale.SetCheck(m_settings.autoScale ? BST_CHECKED : BST_UNCHECKED);
    // The box shows the formula in the user's notation. CanClose and CmOk turn it back into the
    // stored notation before they parse or save it.
    m_expression.SetText(LocaleInfo::ToUserNotation(m_settings.expression).c_str());
    m_units->SetUnit(m_settings.unit);
    m_places.SetText(Decimal(m_settings.decimalPlaces).c_str());
    m_scaleTop.SetValue(m_settings.scaleTop);
    m_scaleBottom.SetValue(m_settings.scaleBottom);
    m_placesSpin.SetRange(0, kMaxPlaces);
    // Filling the places box above can send EN_UPDATE. Until this flag is set KeepPlacesInRange
    // ignores it, so the stored value is not rewritten during setup.
    m_setUp = true;
}

LRESULT FancyDlg::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // The keypad ids are tested as ranges, so the order of the ids from kFirstDigit to kPlus and
    // from kMinus to kDivide matters. A new key outside these ranges needs its own test here.
    if (control && notifyCode == BN_CLICKED &&
        ((id >= static_cast<UINT>(kFirstDigit) && id <= static_cast<UINT>(kPlus)) ||
         (id >= static_cast<UINT>(kMinus) && id <= static_cast<UINT>(kDivide)) || id == kOpenBracket ||
         id == kCloseBracket || id == kClear)) {
        PressKey(static_cast<int>(id));
        return 0;
    }
    // Menu choices arrive without a control handle, which keeps them apart from controls whose ids
    // might fall in the same ranges.
    if (!control) {
        const UINT count = static_cast<UINT>(m_channelCount);
        if (id >= kFirstChannel && id < kFirstChannel + count) {
            Kel::String text(u"Ch");
            // The zero-based menu offset becomes a channel number counted from 1, so the third
            // entry inserts "Ch3".
            text += Decimal(id - kFirstChannel + 1);
            InsertText(text, false);
            return 0;
        }
        if (id >= kFirstRecordedChannel && id < kFirstRecordedChannel + count) {
            Kel::String text(u"RCh");
            text += Decimal(id - kFirstRecordedChannel + 1);
            InsertText(text, false);
            return 0;
        }
        if (id >= kFirstFunction && id < kFirstFunction + kFunctionCount) {
            const Kel::String text(kFunctionTable[id - kFirstFunction]);
            // An entry that ends in a bracket, such as "Sin()", leaves the caret between the
            // brackets for the argument. "Pi" or "+" leaves it after the text.
            InsertText(text, !text.IsEmpty() && text[text.Length() - 1] == u')');
            return 0;
        }
    }
    return Kel::DialogBase::EvCommand(id, control, notifyCode);
}

void FancyDlg::PressKey(int id)
{
    if (id == kClear) {
        m_expression.Clear();
        m_expression.SetFocus();
        return;
    }
    HWND key = ::GetDlgItem(GetHandle(), id);
    // A key inserts its own caption, so changing a caption in the template also changes what the
    // key types. The decimal key takes the user's separator instead, which is also the caption it
    // was given at setup.
    const Kel::String text = id == kDecimalKey ? DecimalSeparatorText()
                                               : Kel::String(key ? GetWindowText(key) : std::u16string());
    m_expression.Insert(text.c_str(), false);
    // The key does not stay the default button: Enter belongs to the expression box.
    if (key)
        ::SendMessage(key, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    m_expression.SetFocus();
}

void FancyDlg::InsertText(const Kel::String& text, bool caretInBrackets)
{
    m_expression.Insert(text.c_str(), false);
    if (caretInBrackets) {
        int start = 0, end = 0;
        // After the insertion the caret stands behind the closing bracket, and moving it back by
        // one puts it inside. The check for a start above 0 prevents a negative position.
        m_expression.GetSelection(start, end);
        if (start > 0)
            m_expression.SetSelection(start - 1, start - 1);
    }
    m_expression.SetFocus();
}

void FancyDlg::KeepPlacesInRange()
{
    if (!m_setUp)
        return;
    // An empty box reads as 0 and is left alone, so the user can clear it and type again, while
    // "12" becomes "6". Replacing the text can send EN_UPDATE again, but the new value is in
    // range, so the second call changes nothing.
    const int64_t places = LeadingInteger(m_places.GetText());
    if (places < 0)
        m_places.SetText(u"0");
    else if (places > kMaxPlaces)
        m_places.SetText(Decimal(kMaxPlaces).c_str());
}

// Entering either scale box means the user wants limits of their own, so auto scale is switched
// off before anything is typed.
void FancyDlg::UntickAutoScale() { m_autoScale.Uncheck(); }

void FancyDlg::ShowHelp()
{
    // The class object is fetched on the first use of help and kept for later ones. If that fails
    // the pointer is cleared, so the next press tries again.
    if (!m_help &&
        FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                m_help.ClearForOutputVoid())))
        m_help.Reset();
    if (m_help)
        m_help->ShowHelp(Kel::String(kHelpTopic).Interface());
}

void FancyDlg::FocusExpressionAt(int32_t position)
{
    m_expression.SetFocus();
    m_expression.SetSelection(position, position);
}

// Checks the formula first, then the scale and last the units. Each refusal puts the focus where
// the user has to correct something, and a syntax error also places the caret at the position the
// parser reported.
bool FancyDlg::CanClose()
{
    if (!Kel::DialogBase::CanClose())
        return false;
    const Kel::String stored = LocaleInfo::ToStoredNotation(Kel::String(m_expression.GetText()));
    CalcParser::SymbolList symbols;
    Kel::String error;
    int32_t position = 0;
    if (FAILED(CalcParser::ParseText(stored, symbols, error, &position))) {
        MessageBox(GetHandle(), error.c_str(), DialogText(kIdsExpressionErrorCaption).c_str(),
                   MB_ICONEXCLAMATION | MB_OK);
        FocusExpressionAt(position);
        return false;
    }
    // A text without symbols can pass the parser, so an empty formula needs this separate test.
    if (symbols.Count() == 0) {
        MessageBox(GetHandle(), DialogText(kIdsEmptyFormula).c_str(), DialogText(kIdsExpressionErrorCaption).c_str(),
                   MB_ICONEXCLAMATION | MB_OK);
        m_expression.SetFocus();
        return false;
    }
    // With auto scale on the limits are not compared, though CmOk still stores what the boxes
    // hold.
    if (!m_autoScale.IsChecked()) {
        const float top = static_cast<float>(m_scaleTop.GetValue());
        const double bottom = m_scaleBottom.GetValue();
        if (!(top > bottom)) {
            MessageBox(GetHandle(), DialogText(kIdsScaleOrder).c_str(), DialogText(kIdsScaleErrorCaption).c_str(),
                       MB_ICONEXCLAMATION | MB_OK);
            m_scaleTop.SetFocus();
            return false;
        }
    }
    // This check may ask the user a question, so it comes last, when nothing else can still refuse
    // the dialog.
    if (!CheckMixedUnits(symbols)) {
        m_expression.SetFocus();
        return false;
    }
    return true;
}

void FancyDlg::CmOk()
{
    if (!CanClose())
        return;
    // At most 31 characters are read. LeadingInteger gives 0 for an empty box, and SetFromDialog
    // clamps the number to the range of its field.
    const std::u16string places = m_places.GetText().substr(0, kPlacesReadLimit);
    m_settings.SetFromDialog(LocaleInfo::ToStoredNotation(Kel::String(m_expression.GetText())),
                             static_cast<float>(m_scaleTop.GetValue()), static_cast<float>(m_scaleBottom.GetValue()),
                             m_units->GetUnit(), static_cast<int32_t>(LeadingInteger(places)), m_autoScale.IsChecked());
    // The dialog is destroyed only after the values have been read from its controls. IDOK is the
    // result that RunFancyDlg turns into S_OK.
    Destroy(IDOK);
}

// Looks for channels in the formula whose unit differs from one record to another, and asks
// whether to go on if there are some. Returns true when the dialog may close, which includes the
// cases where nothing can be checked: the warning is switched off, or there is no data or no
// segment.
bool FancyDlg::CheckMixedUnits(const CalcParser::SymbolList& symbols)
{
    if (!ShowUnitsWarning() || !m_data)
        return true;
    int32_t segments = 0;
    if (FAILED(m_data->GetNumSegments(&segments)) || segments <= 0)
        return true;
    std::vector<int32_t> marked;
    for (const CalcParser::Symbol& symbol : symbols) {
        if (symbol->type != CalcParser::kChannel)
            continue;
        CalcParser::SourceInfo info;
        if (FAILED(symbol->GetSourceInfo(&info)))
            continue;
        const int32_t channel = info.channel;
        uint32_t flags = static_cast<uint32_t>(info.requestFlags);
        // A formula may name the channel it is stored in. The request is then changed to low byte
        // 1 with kComputedBit cleared: 0x40000105 becomes 0x00000101.
        if (channel == m_channel)
            flags = ((flags & ~0xFFu) | kRecordedLowByte) & ~kComputedBit;
        // A channel already found to be mixed is not examined again, so it appears once in the
        // message even if the formula names it several times.
        if (std::find(marked.begin(), marked.end(), channel) != marked.end())
            continue;
        bool found = false;
        bool mixed = false;
        Kel::String reference;
        // Walks back through the records, with m as the end of the part still to be examined. With
        // 10 segments and records starting at 0, 4 and 7, the segments looked at are 7, 4 and 0.
        // Only the first segment of each record is examined, and the walk stops at the first
        // difference.
        int32_t m = segments;
        while (m > 0 && !mixed) {
            int32_t first = m - 1;
            // If the start of the record is not given or lies outside the range, the single
            // segment m - 1 is used. This keeps first below m, so the loop moves on in each round
            // and must end.
            if (FAILED(m_data->GetRecordFirstSegment(m - 1, &first)) || first < 0 || first >= m)
                first = m - 1;
            short has = 0;
            // Records without a block for this channel are passed over, so they neither set the
            // reference unit nor count as a difference.
            if (SUCCEEDED(m_data->HasBlock(flags, first, channel, &has)) && has) {
                Kel::COMPtr<IAllChan> segment;
                Kel::COMPtr<IAutoKelString> name;
                if (SUCCEEDED(m_data->GetSegment(first, segment.ClearForOutput())) && segment)
                    segment->GetUnitName(flags | kUnitNameFlag, channel, name.ClearForOutput());
                const Kel::String unit = TextOf(name.get());
                // The latest record that has data sets the unit the earlier ones are compared
                // with. A name that could not be read counts as an empty unit and so differs from
                // a named one.
                if (!found) {
                    reference = unit;
                    found = true;
                } else if (unit != reference) {
                    mixed = true;
                }
            }
            m = first;
        }
        if (mixed)
            marked.push_back(channel);
    }
    if (marked.empty())
        return true;
    Kel::String list;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (i > 0)
            list += u",";
        // Channels are listed as the user counts them: indexes 1 and 4 give "2,5", in the order
        // they were found to be mixed.
        list += Decimal(marked[i] + 1);
    }
    const Kel::String message = Formatted(marked.size() == 1 ? kIdsMixedUnitsOne : kIdsMixedUnitsSome, list);
    // The warning gets the address of the shared switch and changes it only on OK, so cancelling
    // leaves the switch as it was.
    UnitsWarnDlg warning(this, message, &ShowUnitsWarning(), GetModule());
    const bool goOn = warning.Execute() != IDCANCEL;
    // As the warning goes this dialog is the active one again, where the focus is put next.
    ::SetActiveWindow(GetHandle());
    return goOn;
}

// ---- the runner ----------------------------------------------------------------------------

HRESULT RunFancyDlg(const ArithDialogArgs& args)
{
    if (!args.working)
        return E_POINTER;
    // The templates have to be registered before the dialog is constructed, because the
    // constructor refers to its template by name.
    RegisterArithmeticDialogs(args.module);
    Kel::COMPtr<IAutoKymarDoc> document = Kel::Query<IAutoKymarDoc>(args.recording);
    Kel::COMPtr<IKymarData2> data(args.data);
    // Data passed in by the caller takes precedence. The document is asked for its own only when
    // there is none.
    if (!data && document)
        document->GetMemData(data.ClearForOutput());
    TWindow* parent = args.owner ? TWindow::FromHandle(args.owner) : nullptr;
    std::unique_ptr<TWindow> alias;
    // An owner window that has no TWindow object yet gets a temporary one. It is declared outside
    // the call below so that it outlives the dialog that uses it as parent.
    if (!parent && args.owner) {
        alias = std::make_unique<TWindow>(args.owner, args.module);
        parent = alias.get();
    }
    return Kel::GuardedCall([&] {
        FancyDlg dialog(parent, args.channel, document.get(), *args.working, data.get(), args.module,
                        args.application);
        // A result of -1 becomes E_FAIL and OK becomes S_OK. Any other ending gives S_FALSE, which
        // tells the caller that the working settings were not written.
        const int result = dialog.Execute();
        if (result == -1)
            return E_FAIL;
        return result == IDOK ? S_OK : S_FALSE;
    });
}

} // namespace CompositeCalc
