/*
 * Drives the shell's preference dialogs through their real controls: each test opens a dialog,
 * clicks or types, and checks the state of the controls and what the dialog hands back. That
 * result is a value written through a pointer, the id that ends a modal run, or settings messages
 * collected by a recording handler. The settings dialogs read their start values from a registrar,
 * which must be filled before the dialog opens, and send their changes on OK. The last tests cover
 * controls that are attached to a dialog's template or answer to a dialog other than their own.
 */
#include "app/shell/PreferenceDlgs.h"

#include "app/shell/DialogResources.h"
#include "app/shell/DocumentOptionDlgs.h"
#include "app/shell/tests/DialogTestSupport.h"

namespace {

using Kymar::AutoAddDataPadOptions;
using dialog_test::Click;
using dialog_test::IsChecked;
using dialog_test::IsEnabled;
using dialog_test::Item;
using dialog_test::MessageBoxes;
using dialog_test::RecordingHandler;

class PreferenceDlgsTest : public testing::Test {
protected:
    // Framework, names and templates have to be in place before a test builds its first dialog, so
    // they are set up here and not in the tests.
    PreferenceDlgsTest()
    {
        dialog_test::UseFramework();
        dialog_test::UseOemNames();
        Shell::EnsureDialogResources();
    }

    // Serves as the dialogs' parent object; the fixture does not create a window for it.
    TWindow owner{static_cast<TWindow*>(nullptr), u"owner"};
    // Collects the message boxes in shown, so a test can read text, caption and style.
    MessageBoxes boxes;
    RecordingHandler sink;
};

// The button ids do not follow the order of the shapes: shape 1 is button 104 and shape 3 is
// button 102. Shapes 4 and -1 have no button, so nothing is checked, and OK must then leave the
// caller's value as it was.
TEST_F(PreferenceDlgsTest, TheCursorDialogChecksTheShapesButtonAndKeepsTheValueWithoutAChoice)
{
    const struct {
        int32_t shape;
        int checked;
    } cases[] = {{0, 101}, {1, 104}, {2, 103}, {3, 102}, {4, 0}, {-1, 0}};
    for (const auto& c : cases) {
        int32_t shape = c.shape;
        CursorPreferencesDlg dialog(&owner, &shape);
        ASSERT_TRUE(dialog_test::Open(dialog));
        // Goes through all the shape buttons, so a second checked button would fail as well as a
        // missing one.
        for (int id : CursorPreferencesDlg::kShapeButtons)
            EXPECT_EQ(IsChecked(Item(dialog, id)), id == c.checked) << c.shape << " " << id;
        Click(Item(dialog, IDOK));
        EXPECT_EQ(shape, c.shape);
    }
    // Starts from a value without a button, to show that a choice made in the dialog does replace
    // it: button 103 stands for shape 2.
    int32_t shape = 9;
    CursorPreferencesDlg dialog(&owner, &shape);
    ASSERT_TRUE(dialog_test::Open(dialog));
    Click(Item(dialog, 103));
    Click(Item(dialog, IDOK));
    EXPECT_EQ(shape, 2);
}

TEST_F(PreferenceDlgsTest, TheDefaultSettingsDialogNamesTheFileAndEndsWithTheButtonsId)
{
    for (int button : {NewDocSettsDlg::kSave, NewDocSettsDlg::kRevert, IDCANCEL}) {
        NewDocSettsDlg dialog(&owner, Kel::String(u"Heart rate"));
        // The callback runs while the dialog is open in its modal loop. Its click ends the loop,
        // and the button's id becomes the result.
        const int result = dialog_test::RunModal(dialog, [&] {
            EXPECT_EQ(GetWindowText(Item(dialog, NewDocSettsDlg::kSaveText)),
                      u"Save the settings of the file 'Heart rate' as the default settings");
            Click(Item(dialog, button));
        });
        EXPECT_EQ(result, button);
    }
}

TEST_F(PreferenceDlgsTest, AnIntervalOutOfRangeShowsTheErrorAtOnceAndOkKeepsTheDialogOpen)
{
    const Kel::COMPtr<ISettingsRegistrar> settings = dialog_test::NewRegistrar();
    const Kel::COMPtr<AutoAddDataPadOptions> stored(new AutoAddDataPadOptions);
    stored->enabled = true;
    stored->interval = 2.5;
    // Stored before the dialog is built, so that it opens with these options and not with its
    // defaults.
    ASSERT_EQ(settings->SetMessage(static_cast<ISettingsMessage*>(stored->AsMessage())), S_OK);

    AutoAddDataPadDialogImp dialog(&owner, settings, &sink);
    ASSERT_TRUE(dialog_test::Open(dialog));
    const HWND edit = Item(dialog, AutoAddDataPadDialogImp::kInterval);
    EXPECT_TRUE(IsChecked(Item(dialog, AutoAddDataPadDialogImp::kAutoAdd)));
    EXPECT_EQ(GetWindowText(edit), u"2.5");
    for (int id : {AutoAddDataPadDialogImp::kLabel, AutoAddDataPadDialogImp::kInterval, AutoAddDataPadDialogImp::kUnits})
        EXPECT_TRUE(IsEnabled(Item(dialog, id))) << id;
    EXPECT_FALSE(dialog.Errors().IsWindowVisible());

    // 0.005 lies below the lower limit of 0.01. Setting the text is enough to show the error,
    // without leaving the field or pressing OK.
    SetWindowText(edit, u"0.005");
    dialog_test::Pump();
    EXPECT_TRUE(dialog.Errors().IsWindowVisible()) << "at once";
    EXPECT_EQ(dialog.Errors().ErrorText(), Kel::String(u"Value out of range"));
    EXPECT_EQ(dialog.Errors().DetailText(), Kel::String(u"The value must lie between 0.01 and 10000."));
    dialog_test::Grab(dialog.GetHandle(), "auto-add");
    Click(Item(dialog, IDOK));
    // OK with an invalid value brings up one message box, leaves the dialog open and sends
    // nothing.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              u"Some settings are not valid. They are marked with a red exclamation mark. Please correct them.");
    EXPECT_EQ(boxes.shown[0].caption, u"Kymar");
    // Masks the style, since it can also hold the bits for the buttons.
    EXPECT_EQ(boxes.shown[0].style & MB_ICONHAND, UINT(MB_ICONHAND));
    EXPECT_TRUE(dialog.GetHandle()) << "the dialog stays";
    EXPECT_TRUE(sink.messages.empty());

    SetWindowText(edit, u"1.5");
    dialog_test::Pump();
    EXPECT_FALSE(dialog.Errors().IsWindowVisible());
    // Switching the option off disables the interval's controls but must not lose the number
    // typed: the message below still carries 1.5.
    Click(Item(dialog, AutoAddDataPadDialogImp::kAutoAdd));
    for (int id : {AutoAddDataPadDialogImp::kLabel, AutoAddDataPadDialogImp::kInterval, AutoAddDataPadDialogImp::kUnits})
        EXPECT_FALSE(IsEnabled(Item(dialog, id))) << id;
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    Kel::COMPtr<ISettingsMessage> sent;
    // The handler keeps messages by their general interface, so the test asks for the settings
    // interface first and then casts to the concrete options class to read the fields.
    ASSERT_EQ(sink.messages[0]->QueryInterface(ISettingsMessage::iid, sent.ClearForOutputVoid()), S_OK);
    auto* options = dynamic_cast<AutoAddDataPadOptions*>(static_cast<ISettingsMessage*>(sent));
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->enabled);
    EXPECT_EQ(options->interval, 1.5);
    // The stored object may still be in use by others, so the dialog has to send its changes in an
    // object of its own.
    EXPECT_NE(options, static_cast<AutoAddDataPadOptions*>(stored)) << "a new options object";
}

// With an empty registrar the dialog opens with the option off and an interval of 3, disabled
// because the option is off. This also runs the constructor that is given the template's name.
TEST_F(PreferenceDlgsTest, WithoutStoredOptionsTheAutoAddDialogShowsTheDefaults)
{
    const Kel::COMPtr<ISettingsRegistrar> settings = dialog_test::NewRegistrar();
    AutoAddDataPadDialogImp dialog(&owner, settings, &sink, TResId(u"AUTOADDDATAPADDIALOG"));
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_FALSE(IsChecked(Item(dialog, AutoAddDataPadDialogImp::kAutoAdd)));
    EXPECT_EQ(GetWindowText(Item(dialog, AutoAddDataPadDialogImp::kInterval)), u"3");
    EXPECT_FALSE(IsEnabled(Item(dialog, AutoAddDataPadDialogImp::kInterval)));
    Click(Item(dialog, IDCANCEL));
    EXPECT_TRUE(sink.messages.empty());
}

// Adds a registrar with a full set of display settings. Both members are initialised before the
// constructor's body runs, although they are declared below it, so the body can fill the
// registrar.
class DisplaySettingsTest : public PreferenceDlgsTest {
protected:
    DisplaySettingsTest()
    {
        for (TQuonId key : {DisplaySettingsDlg::kLinesBetweenBlocks, DisplaySettingsDlg::kShowComments,
                            DisplaySettingsDlg::kShowCommentLines, DisplaySettingsDlg::kShowLabels,
                            DisplaySettingsDlg::kShowGrid, DisplaySettingsDlg::kShowDate})
            settings->SetUint32(dialog_test::Key(key), 1);
        settings->SetUint32(dialog_test::Key(DisplaySettingsDlg::kSweepMode), 0);
        settings->SetInt32(dialog_test::Key(DisplaySettingsDlg::kGridStyle), 1);
        // The colour is stored as an index into the palette: 2 is RGB(0, 160, 0).
        settings->SetUint32(dialog_test::Key(DisplaySettingsDlg::kGridColour), 2);
        settings->SetUint32(dialog_test::Key(DisplaySettingsDlg::kTimeFormat), DisplaySettingsDlg::kTimeFromBlockStart);
    }

    const Kel::COMPtr<ISettingsRegistrar> settings = dialog_test::NewRegistrar();
    const std::vector<COLORREF> palette{RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
};

// Starts with all the show settings on, so that each click on a check box switches something off.
// The ids in the first list must be checked and those in the second must not, which also covers
// the choices that exclude each other.
TEST_F(DisplaySettingsTest, TheDialogShowsTheSettingsAndCommentBoxesDependOnShowComments)
{
    DisplaySettingsDlg dialog(&owner, settings, &sink, TResId(Shell::kDisplaySettingsTemplate), nullptr, palette);
    ASSERT_TRUE(dialog_test::Open(dialog));
    for (int id : {101, 102, 103, 125, 110, 122, 105, 113, 115})
        EXPECT_TRUE(IsChecked(Item(dialog, id))) << id;
    for (int id : {124, 106, 112, 116, 117, 118, 123})
        EXPECT_FALSE(IsChecked(Item(dialog, id))) << id;
    EXPECT_FALSE(IsEnabled(Item(dialog, 123))) << "UTC only with the time of day";
    // The menu items are numbered from 700 by palette index, so index 2 is item 702, and choosing
    // 703 further down sends 3.
    EXPECT_EQ(dialog.ColourChoice().GetSelectedItem(), 702);
    // The colour button shows the chosen palette colour.
    const WindowImage button = dialog_test::Grab(Item(dialog, DisplaySettingsDlg::kColourMenu));
    // Looks at the middle of the button, where its colour area is expected rather than its edge.
    EXPECT_EQ(button.At(button.width / 2, button.height / 2), palette[2]);
    dialog_test::Grab(dialog.GetHandle(), "display-settings");

    Click(Item(dialog, 103));  // comment lines off: labels follow
    EXPECT_FALSE(IsEnabled(Item(dialog, 125)));
    // Turned on again, so that the later disabling of both boxes comes from box 102 alone.
    Click(Item(dialog, 103));
    EXPECT_TRUE(IsEnabled(Item(dialog, 125)));
    Click(Item(dialog, 125));
    Click(Item(dialog, 102));
    EXPECT_FALSE(IsEnabled(Item(dialog, 103)));
    EXPECT_FALSE(IsEnabled(Item(dialog, 125)));
    // The colour menu tells its choice by the item's id.
    SendMessage(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(703, 0), 0);
    EXPECT_EQ(dialog.ColourChoice().GetSelectedItem(), 703);
    EXPECT_TRUE(sink.messages.empty()) << "nothing before OK";
    Click(Item(dialog, IDOK));
    EXPECT_EQ(dialog.GetHandle(), nullptr);

    // Starts at 9, which is none of the expected values, so a value that was never filled in would
    // show.
    uint32_t value = 9;
    EXPECT_TRUE(sink.LastUint32(DisplaySettingsDlg::kShowComments, value));
    EXPECT_EQ(value, 0u);
    // Comment lines were switched off and on and end at 1, where they began, yet they are sent. A
    // setting is thus not left out merely because its final value equals the stored one. The box
    // being disabled does not turn the value into 0 either.
    EXPECT_TRUE(sink.LastUint32(DisplaySettingsDlg::kShowCommentLines, value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(sink.LastUint32(DisplaySettingsDlg::kShowLabels, value));
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(sink.LastUint32(DisplaySettingsDlg::kGridColour, value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(sink.LastUint32(DisplaySettingsDlg::kShowGrid, value)) << "unchanged settings are not sent";
    ULONG flags = 0;
    sink.messages[0]->GetFlags(&flags);
    // All the bits of kSettingsFlags must be set; other bits may be set as well.
    EXPECT_EQ(flags & DisplaySettingsDlg::kSettingsFlags, DisplaySettingsDlg::kSettingsFlags);
}

// The time format packs a base format and two options into one 32-bit word: 3 in the low bits,
// with bits 30 and 31 set, makes 0xC0000003. The other two clicks must end up in settings of their
// own and not in this word.
TEST_F(DisplaySettingsTest, TimeOfDayWithSecondsAndUtcSendsOneFormatWord)
{
    DisplaySettingsDlg dialog(&owner, settings, &sink, TResId(Shell::kDisplaySettingsTemplate), nullptr, palette);
    ASSERT_TRUE(dialog_test::Open(dialog));
    // Comes first, because box 123 stays disabled until the time of day is chosen.
    Click(Item(dialog, 117));
    EXPECT_TRUE(IsEnabled(Item(dialog, 123)));
    Click(Item(dialog, 123));
    Click(Item(dialog, 118));
    Click(Item(dialog, 124));
    Click(Item(dialog, 112));
    Click(Item(dialog, IDOK));
    uint32_t value = 0;
    ASSERT_TRUE(sink.LastUint32(DisplaySettingsDlg::kTimeFormat, value));
    EXPECT_EQ(value, 3u | (1u << 30) | (1u << 31));
    ASSERT_TRUE(sink.LastUint32(DisplaySettingsDlg::kSweepMode, value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(sink.LastUint32(DisplaySettingsDlg::kGridStyle, value));
    EXPECT_EQ(value, 0u);
}

TEST_F(DisplaySettingsTest, CancelSendsNothingHoweverManyControlsChanged)
{
    DisplaySettingsDlg dialog(&owner, settings, &sink, TResId(Shell::kDisplaySettingsTemplate), nullptr, palette);
    ASSERT_TRUE(dialog_test::Open(dialog));
    for (int id : {101, 102, 110, 124, 106, 112, 117, 118})
        Click(Item(dialog, id));
    // Changes the colour through the menu command too, so that Cancel is checked for both ways of
    // changing a setting.
    SendMessage(dialog.GetHandle(), WM_COMMAND, MAKEWPARAM(701, 0), 0);
    Click(Item(dialog, IDCANCEL));
    EXPECT_EQ(dialog.GetHandle(), nullptr);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(PreferenceDlgsTest, ANestedControlsCommandReachesTheDialogItWasMovedTo)
{
    TDialog real(&owner, TResId(Shell::kControlsTemplate));
    // Built before the dialog opens, since it attaches to a control that the template creates. Its
    // placement is the control's rectangle in the dialog's client coordinates.
    NestedDialogControl place(&real, ControlsDlg::kPrintWholeFile);
    ASSERT_TRUE(dialog_test::Open(real));
    EXPECT_EQ(place.GetPlacement(), MapWindowRect(place.GetHandle(), real.GetHandle()));

    // The hidden template dialog, and one of its controls moved into the real dialog.
    class Listening final : public TDialog {
    public:
        // TWindow is a virtual base, so the most derived class has to construct it itself, next to
        // TDialog.
        Listening(TWindow* parent) : TWindow(parent, nullptr, nullptr), TDialog(parent, TResId(Shell::kControlsTemplate)) {}
        std::vector<std::pair<WPARAM, LPARAM>> heard;

    protected:
        LRESULT EvCommand(UINT id, HWND control, UINT code) override
        {
            // Puts the parameters of WM_COMMAND together again, id in the low word and code in the
            // high word, so that they can be compared with what was sent.
            heard.emplace_back(MAKEWPARAM(WORD(id), WORD(code)), reinterpret_cast<LPARAM>(control));
            return 0;
        }
    } target(&owner);
    ASSERT_TRUE(target.Create());
    // Comes from the same template as the target, so both dialogs have a control with the same id,
    // and the id alone cannot tell whose command it is.
    NestedDialogControl::TemplateDialog hidden(&owner, TResId(Shell::kControlsTemplate));
    ASSERT_TRUE(hidden.Create());
    const HWND moved = Item(target, ControlsDlg::kEnableControls);
    // A handle that fits in 16 bits would come through unchanged even if its upper part were cut
    // off, and the comparison below would prove nothing.
    ASSERT_GT(reinterpret_cast<uintptr_t>(moved), 0xFFFFu) << "a handle beyond 16 bits shows the whole one is taken";
    const LPARAM handle = reinterpret_cast<LPARAM>(moved);
    const WPARAM clicked = MAKEWPARAM(ControlsDlg::kEnableControls, BN_CLICKED);
    // The hidden dialog gets the command, but the control belongs to the target, so the command
    // has to be passed on there with id, code and handle unchanged.
    EXPECT_EQ(SendMessage(hidden.GetHandle(), WM_COMMAND, clicked, handle), 0);
    ASSERT_EQ(target.heard.size(), 1u);
    EXPECT_EQ(target.heard[0], (std::pair<WPARAM, LPARAM>(clicked, handle)));

    // A command of the hidden dialog's own control stays there.
    SendMessage(hidden.GetHandle(), WM_COMMAND, clicked, reinterpret_cast<LPARAM>(Item(hidden, ControlsDlg::kEnableControls)));
    EXPECT_EQ(target.heard.size(), 1u);
}

TEST_F(PreferenceDlgsTest, TheTwoStateCheckBoxIsTheDialogsControl)
{
    TDialog dialog(&owner, TResId(Shell::kControlsTemplate));
    // The object is built before the dialog opens and takes over the template's control instead of
    // making a second one, as the equal handles show.
    TwoStateCheckBox box(&dialog, ControlsDlg::kPrintWholeFile);
    ASSERT_TRUE(dialog_test::Open(dialog));
    EXPECT_EQ(box.GetHandle(), Item(dialog, ControlsDlg::kPrintWholeFile));
    // The first click checks the box and the second clears it again, with no third state in
    // between.
    Click(box.GetHandle());
    EXPECT_TRUE(box.IsChecked());
    Click(box.GetHandle());
    EXPECT_FALSE(box.IsChecked());
}

}  // namespace
