/*
 * Holds the English texts and the dialog layouts of the application's own dialogs as tables in
 * code, and registers them with the program's resource tables at run time. EnsureDialogResources
 * does this on its first call and nothing afterwards; DialogText calls it before each lookup, so a
 * text can be fetched at any time. The layouts are built from Item rows by Make, which turns them
 * into a DialogTemplate. Control ids have to be unique only within one dialog, and the numbers
 * here are those the dialog classes must use to reach their controls.
 */
#include "app/shell/DialogResources.h"

#include <initializer_list>
#include <span>

#include "platform/resource/Resource.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/controls/UpDown.h"

namespace Shell {

namespace {

// %1 and %2 are filled by the caller in the order it streams its arguments, so a changed text must
// keep its placeholders and their meaning. The drive text, for example, takes the drive first and
// the megabytes second.
constexpr resource::StringResource kDialogTexts[] = {
    {kIdsFileExists, u"The file %1 already exists.\nDo you want to replace it?"},
    {kIdsSaveAsCaption, u"Save As"},
    {kIdsProductName, u"KYMAR"},
    {kIdsInvalidSettings,
     u"Some settings are not valid. They are marked with a red exclamation mark. Please correct them."},
    {kIdsValueOutOfRange, u"Value out of range"},
    {kIdsValueMustLieBetween, u"The value must lie between %1 and %2."},
    {kIdsScaleRight, u"Right:"},
    {kIdsScaleLeft, u"Left:"},
    {kIdsInvalidRange, u"The range is not valid."},
    {kIdsMaximumFreeSpace, u"The drive with the most free space"},
    {kIdsDriveFreeSpace, u"%1 has %2 MB free"},
    {kIdsSaveAsDefaults, u"Save the settings of the file '%1' as the default settings"},
    {kIdsCloseAfterNew, u"Close '%1' after creating the new file"},
    {kIdsSettingsOfFile, u"The settings of '%1'"},
    {kIdsCloseFilesFirst, u"Save or close the open files before you change the disk buffer drive."},
    {kIdsDiskBufferingCaption, u"Disk Buffering"},
    {kIdsUpperBelowLower, u"This scale needs the upper limit to be above the lower limit."},
    {kIdsRightBelowLeft, u"This scale needs the right value to be above the left value."},
};

// For labels that no code addresses. Several items of one dialog may carry it, so it can't be used
// to look a control up.
constexpr int kNoId = -1;
constexpr DWORD kPush = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefault = WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kCheck = WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// WS_GROUP starts a new set of radio buttons. An automatic radio button clears the others of its
// set when it is chosen, so each independent choice must begin with this style.
constexpr DWORD kFirstRadio = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON;
// Has neither WS_GROUP nor WS_TABSTOP: the button joins the set begun before it, and the arrow
// keys move within that set while Tab steps past it. The order of the rows therefore decides which
// buttons belong together.
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
constexpr DWORD kGroup = WS_VISIBLE | BS_GROUPBOX;
constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// One row of a layout; the rows below rely on this field order, since they are filled by position.
struct Item {
    const char16_t* className;
    int id;
    const char16_t* text;
    int x, y, cx, cy;
    DWORD style;
};

// The extra style is added to the style DialogTemplate starts with and doesn't replace it. The
// rows are copied into the dialog in their order, which is also the tab order, so moving a row
// changes how the keyboard walks the dialog.
DialogTemplate Make(const char16_t* caption, int cx, int cy, std::initializer_list<Item> items,
                    DWORD extraStyle = 0)
{
    DialogTemplate dialog;
    dialog.caption = caption;
    dialog.cx = cx;
    dialog.cy = cy;
    dialog.style |= extraStyle;
    for (const Item& item : items)
        dialog.items.push_back({item.className, item.id, item.text, item.x, item.y, item.cx, item.cy, item.style});
    return dialog;
}

Item OkAt(int x, int y) { return {kButtonClass, IDOK, u"OK", x, y, 50, 14, kDefault}; }
// The caption can differ, but the id stays IDCANCEL, so Escape and the button still do the same
// thing.
Item CancelAt(int x, int y, const char16_t* text = u"Cancel") { return {kButtonClass, IDCANCEL, text, x, y, 50, 14, kPush}; }

void RegisterTemplates()
{
    const char16_t* button = kButtonClass;
    const char16_t* label = kStaticClass;
    const char16_t* edit = kEditClass;

    // Labels 106 and 105 start out empty, 4 units to the right of their edit fields (60 + 70 =
    // 130, labels at 134), which leaves them 30 units for a short text.
    TModule::AddSharedDialog(kScaleRangeTemplate,
        Make(u"Scale Settings", 170, 78, {
            {label, 104, u"Upper limit:", 7, 9, 50, 10, kLabel},
            {edit, 101, u"", 60, 7, 70, 13, kEdit},
            {label, 106, u"", 134, 9, 30, 10, kLabel},
            {label, 103, u"Lower limit:", 7, 29, 50, 10, kLabel},
            {edit, 102, u"", 60, 27, 70, 13, kEdit},
            {label, 105, u"", 134, 29, 30, 10, kLabel},
            OkAt(30, 55), CancelAt(90, 55),
        }));

    // The up-down control 104 begins at x 150, exactly where edit 105 ends (110 + 40), and has no
    // tab stop, so the two look like one field and Tab stops only at the edit. Moving or widening
    // the edit means moving 104 too.
    TModule::AddSharedDialog(kTextOptionsTemplate,
        Make(u"Text Options", 250, 212, {
            {label, 110, u"", 7, 7, 236, 16, kLabel},
            {button, 101, u"Include", 7, 28, 115, 70, kGroup},
            {button, 102, u"Time", 14, 40, 100, 10, kCheck},
            {button, 111, u"Always in seconds", 24, 53, 90, 10, kCheck},
            {button, 106, u"Channel settings", 14, 66, 100, 10, kCheck},
            {button, 103, u"Comments", 14, 79, 100, 10, kCheck},
            {button, 109, u"Data outside the allowed range", 128, 28, 115, 48, kGroup},
            {button, 107, u"Clip the values", 135, 42, 100, 10, kFirstRadio},
            {button, 108, u"Write them as NaN", 135, 57, 100, 10, kRadio},
            {label, kNoId, u"Write every n-th value, n:", 7, 108, 100, 10, kLabel},
            {edit, 105, u"", 110, 106, 40, 13, kEdit},
            {kUpDownClass, 104, u"", 150, 106, 10, 13, WS_VISIBLE},
            {button, 1000, u"Link to the selection", 7, 128, 200, 10, kCheck},
            {button, 1003, u"Ignore the regional options", 7, 143, 200, 10, kCheck},
            OkAt(26, 190), CancelAt(100, 190),
            {button, 9, u"Help", 174, 190, 50, 14, kPush},
        }));

    // WS_GROUP on check box 103 ends the set of radio buttons 101 and 102, so the arrow keys don't
    // run on from them into the check box.
    TModule::AddSharedDialog(kNewDocumentTemplate,
        Make(u"New File", 230, 90, {
            {button, 101, u"The default settings", 10, 10, 210, 10, kFirstRadio},
            {button, 102, u"The settings of the current file", 10, 25, 210, 10, kRadio},
            {button, 103, u"Close the current file after creating the new file", 10, 45, 210, 10, kCheck | WS_GROUP},
            OkAt(50, 68), CancelAt(120, 68),
        }));

    TModule::AddSharedDialog(kControlsTemplate,
        Make(u"Controls", 230, 70, {
            {button, 101, u"Allow printing of the whole file", 10, 10, 210, 10, kCheck},
            {button, 1000, u"Enable the recording and monitoring controls", 10, 25, 210, 10, kCheck},
            OkAt(50, 48), CancelAt(120, 48),
        }));

    // CBS_DROPDOWNLIST lets the user pick an entry but not type one, so the selection can be
    // handled purely by index. Labels 106 and 105 are empty here and have ids so that they can be
    // set at run time.
    TModule::AddSharedDialog(kDiskBufferingTemplate,
        Make(u"Disk Buffering", 240, 130, {
            {label, kNoId, u"The disk buffer is on:", 7, 9, 80, 10, kLabel},
            {label, 106, u"", 90, 9, 143, 10, kLabel},
            {label, kNoId, u"Buffer on:", 7, 27, 80, 10, kLabel},
            {u"COMBOBOX", 101, u"", 90, 25, 143, 13, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
            {label, 105, u"", 90, 43, 143, 10, kLabel},
            {button, 102, u"Update the disk buffer regularly (every 60 s)", 7, 60, 226, 10, kCheck},
            {label, 107, u"Without regular updates, data can be lost when the computer fails.", 7, 75, 226, 20,
             kLabel},
            OkAt(60, 108), CancelAt(130, 108),
        }));

    // Neither button uses IDOK or IDCANCEL, so the dialog class must handle 102 and 101 itself.
    // Yes is the default button, so Enter recovers the data and doesn't delete it. WS_SYSMENU is
    // the only extra style passed to Make in these layouts.
    TModule::AddSharedDialog(kQueryRecoverTemplate,
        Make(u"Recover Data", 220, 70, {
            {label, 103, u"A disk buffer that may hold data from the last run was found. Do you want to recover it?",
             10, 8, 200, 30, kLabel},
            {button, 102, u"Yes", 40, 48, 60, 14, kDefault},
            {button, 101, u"No (delete the file)", 110, 48, 80, 14, kPush},
        }, WS_SYSMENU));

    // All four buttons form one set, but their ids don't run down the screen: the order is 101,
    // 104, 103, 102. Code that goes by id must not take the number for the position.
    TModule::AddSharedDialog(kCursorPreferencesTemplate,
        Make(u"Waveform Cursor", 150, 100, {
            {button, 101, u"X-shaped cursor", 10, 10, 130, 10, kFirstRadio},
            {button, 104, u"Target", 10, 25, 130, 10, kRadio},
            {button, 103, u"Hollow target", 10, 40, 130, 10, kRadio},
            {button, 102, u"Square cursor", 10, 55, 130, 10, kRadio},
            OkAt(15, 78), CancelAt(80, 78),
        }));

    // There is no OK button: saving and reverting are push buttons of their own, and the dialog is
    // left through IDCANCEL under the caption Close. That result therefore says nothing about
    // whether something was saved.
    TModule::AddSharedDialog(kNewDocSettsTemplate,
        Make(u"Default Settings", 250, 110, {
            {label, kNoId, u"KYMAR starts with the default settings, which new files use as well.", 7, 7, 236, 18,
             kLabel},
            {button, 102, u"Revert", 7, 30, 50, 14, kPush},
            {label, 103, u"Revert to the program defaults", 62, 33, 180, 10, kLabel},
            {button, 101, u"Save", 7, 52, 50, 14, kPush},
            {label, 104, u"", 62, 52, 180, 20, kLabel},
            CancelAt(100, 88, u"Close"),
        }));

    // Label 1128 leaves out SS_LEFT, which makes no difference because that style is 0.
    TModule::AddSharedDialog(kAutoAddDataPadTemplate,
        Make(u"Add to Data Pad Automatically", 220, 80, {
            {button, 1004, u"Add to the Data Pad repeatedly while sampling", 7, 7, 206, 10, kCheck},
            {label, 1007, u"Selection interval:", 17, 26, 70, 10, kLabel},
            {edit, 1003, u"", 90, 24, 60, 13, kEdit},
            {label, 1006, u"s", 154, 26, 10, 10, kLabel},
            {label, 1128, u"", 168, 24, 10, 10, WS_VISIBLE},
            OkAt(45, 58), CancelAt(115, 58),
        }));

    // Four separate choices: 115 to 117, 122 with 124, 105 with 106, and 112 with 113. The last
    // two lie in the same frame, so only the WS_GROUP of 112 keeps them apart; without it,
    // choosing the line grid would clear Show grid. WS_GROUP on 123 and on the colour label closes
    // the sets before them. Button 107 is owner-drawn and shows only what the dialog paints.
    TModule::AddSharedDialog(kDisplaySettingsTemplate,
        Make(u"Display Settings", 290, 196, {
            {button, 114, u"Time format", 7, 7, 135, 100, kGroup},
            {button, 115, u"From the start of the block", 14, 20, 125, 10, kFirstRadio},
            {button, 116, u"From the start of the file", 14, 33, 125, 10, kRadio},
            {button, 117, u"Time of day", 14, 46, 125, 10, kRadio},
            {button, 123, u"Show UTC", 24, 59, 110, 10, kCheck | WS_GROUP},
            {button, 118, u"Always show seconds", 14, 74, 125, 10, kCheck},
            {button, 110, u"Show date", 14, 89, 125, 10, kCheck},
            {button, 120, u"General", 148, 7, 135, 70, kGroup},
            {button, 101, u"Lines between blocks", 155, 20, 125, 10, kCheck},
            {button, 102, u"Show comments", 155, 33, 125, 10, kCheck},
            {button, 103, u"Show comment lines", 165, 46, 115, 10, kCheck},
            {button, 125, u"Show labels", 175, 59, 105, 10, kCheck},
            {button, 119, u"Sampling", 148, 82, 135, 40, kGroup},
            {button, 122, u"Scroll from right to left", 155, 94, 125, 10, kFirstRadio},
            {button, 124, u"Sweep mode", 155, 107, 125, 10, kRadio},
            {button, 121, u"Grid", 7, 112, 276, 56, kGroup},
            {button, 105, u"Show grid", 14, 125, 80, 10, kFirstRadio},
            {button, 106, u"Hide grid", 14, 140, 80, 10, kRadio},
            {button, 112, u"Line grid", 100, 125, 80, 10, kFirstRadio},
            {button, 113, u"Dotted grid", 100, 140, 80, 10, kRadio},
            {label, kNoId, u"Colour:", 190, 126, 30, 10, kLabel | WS_GROUP},
            {button, 107, u"", 222, 124, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW},
            OkAt(85, 174), CancelAt(155, 174),
        }));
}

} // namespace

Kel::String DialogText(UINT id)
{
    EnsureDialogResources();
    return Kel::String(resource::ProgramModule(), id, true);
}

void EnsureDialogResources()
{
    // The initialization of a local static runs once, even when several threads arrive together,
    // and the others wait for it. If it throws, it counts as not done and the next call starts
    // again from the string table.
    static const bool registered = [] {
        resource::AddStringTable(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 std::span(kDialogTexts));
        RegisterTemplates();
        return true;
    }();
    (void)registered;
}

} // namespace Shell
