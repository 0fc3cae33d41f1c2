// The recording document's menu and toolbar commands: the table of rows the document class
// puts into its command group at start-up, with the texts, shortcuts and toolbar pictures
// the commands are made from.
#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/DocumentCommandIds.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/text/FormatStream.h"
#include "framework/client/CommandCreation.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Win.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

// FVIRTKEY makes the key a virtual-key code instead of a character, so 'P' here means the P key,
// whatever the state of Caps Lock.
constexpr BYTE kCtrl = FVIRTKEY | FCONTROL;
constexpr BYTE kCtrlShift = FVIRTKEY | FCONTROL | FSHIFT;
// Function keys have consecutive codes, 0x70 for F1, so this is 0x72, F3.
constexpr WORD kKeyF3 = VK_F1 + 2;
// Marks the last entry of an accelerator table resource.
constexpr WORD kLastAcceleratorEntry = 0x80;

// A key of 0 means no shortcut, which is what an empty {} in a table row gives; the resource
// registration skips such rows.
struct Shortcut {
    BYTE flags = 0;
    WORD key = 0;
};

// Tells CommandTableBuilder::Build how to turn a row into commands. One row usually gives one
// command, but MeterChannels gives one per channel and UnitChoice may give none. A new kind needs
// its own case in Build, since the switch has no default and would pass over the row without a
// word.
enum class Row : uint8_t {
    Anchor,          // a toolbar group: id 0, no menu path, the toolbar key names the group
    Separator,       // a menu separator
    Command,         // a command from the resources of its text id
    Stimulator,      // its menu path and text come from the unit settings
    StimulatorPanel, // the same, when the unit settings give a text
    MeterChannels,   // one digital meter command per channel
    StartStop,       // the start/stop button of its own toolbar
    UnitChoice,      // only when there is more than one unit to choose from
};

// One row of the table; which fields count depends on the kind. An anchor uses only the toolbar
// key and the flags, and a separator only the path. For rows made from resources, texts does three
// jobs: it is the first of three string ids, the id of the shortcut's accelerator table and the
// command number inside that table. So two rows with different texts or shortcuts can't share it.
// A bitmap of 0 means no picture.
struct CommandRow {
    Row kind;
    TQuonId id;
    const char16_t* path;
    UINT texts; // menu text, status text and tooltip are this string and the next two
    Shortcut key;
    UINT bitmap;
    const char16_t* toolbarKey;
    ULONG flags;
};

// The rows are built from top to bottom, so this order is the order in which commands enter the
// group. The toolbar anchors stand before the button rows. The stimulator row has to come before
// the panel row, because it switches off an option that the panel row restores. The meter row
// carries kDvmFirst - 1 because the channel number, counted from 1, is added to it. Every nonzero
// text id needs an entry in kCommandTexts, and every nonzero bitmap a picture in kToolbarPictures.
constexpr CommandRow kCommandRows[] = {
    {Row::Anchor, 0, nullptr, 0, {}, 0, u"FILE", 0x38},
    {Row::Anchor, 0, nullptr, 0, {}, 0, u"VIEWS", 0x38},
    {Row::Anchor, 0, nullptr, 0, {}, 0, u"MINIWIN", 0x38},
    {Row::Anchor, 0, nullptr, 0, {}, 0, u"GOTO", 0x38},
    {Row::Anchor, 0, nullptr, 0, {}, 0, u"COMMANDS", 0x38},
    {Row::Command, DocCommandIds::kAppend, u"File|Append^CREATE_3", 4128, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kSaveSelection, u"File|Save Selection^SAVE_3", 4208, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kPrint, u"File|Print...^PRINT_30", 4352, {kCtrl, 'P'}, 24337, u"FILE_40", 0xA},
    {Row::Command, DocCommandIds::kPrintPreview, u"File|Print Preview^PRINT_20", 4240, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kPageSetup, u"File|Page Setup^PRINT_10", 4368, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kUndo, u"Edit|Undo^UNDO", 4400, {kCtrl, 'Z'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kRedo, u"Edit|Redo^UNDO", 4416, {kCtrlShift, 'Z'}, 0, nullptr, 2},
    {Row::Separator, 0, u"Edit|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kCut, u"Edit|Cut Kymar Data^DATA", 4432, {kCtrl, 'X'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kCopy, u"Edit|Copy Kymar Data^DATA", 4448, {kCtrl, 'C'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kPaste, u"Edit|Paste^DATA", 4464, {kCtrl, 'V'}, 0, nullptr, 2},
    {Row::Command, 0x80170006, u"Edit|Paste at End^DATA", 4480, {kCtrlShift, 'V'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kClear, u"Edit|Clear^DATA", 4624, {FVIRTKEY, VK_DELETE}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kSelectAll, u"Edit|Select All^DATA", 4656, {kCtrl, 'A'}, 0, nullptr, 2},
    {Row::Command, 0x8015000C, u"Edit|Clear Channel^CHANNEL", 4640, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDefaultSettings, u"Edit|Default Settings^PREFERENCES_10", 4752, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMenuPreferences, u"Edit|Preferences|Menus", 4720, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kControls, u"Edit|Preferences|Controls", 4736, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kCursorPreferences, u"Edit|Preferences|Cursor", 4704, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kExternalTrigger, u"Edit|Preferences|External Trigger Options", 6512, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDisplaySettings, u"Setup|Display Settings^SETTINGS_0", 4864, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kChannelSettings, u"Setup|Channel Settings^SETTINGS_1", 4880, {kCtrl, 'Y'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kTimedAddToDataPad, u"Setup|Timed Add to Data Pad", 6784, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kTrigger, u"Setup|Trigger^TRIGGER_0", 4896, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kZeroAllInputs, u"Setup|Zero All Inputs^TRIGGER_1", 4912, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDcRestoreAllInputs, u"Setup|DC Restore All Inputs^TRIGGER_1", 4928, {}, 0, nullptr, 2},
    {Row::Stimulator, DocCommandIds::kStimulator, u"Setup|Stimulator^STIMULATOR", 6752, {}, 0, nullptr, 2},
    {Row::StimulatorPanel, DocCommandIds::kStimulatorPanel, u"Setup|Stimulator Panel^STIMULATOR", 4976, {}, 0, nullptr, 2},
    {Row::Command, 0x8015023D, u"Commands^CONTAINER_20|", 4032, {}, 0, nullptr, 2},
    {Row::Command, 0x8015001A, u"Commands|Add Comment", 5120, {kCtrl, 'K'}, 0, nullptr, 2},
    {Row::Command, 0x80150242, u"Commands|Set Marker|", 6432, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMarkerMinimum, u"Commands|Set Marker|Minimum Point", 6448, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMarkerMaximum, u"Commands|Set Marker|Maximum Point", 6464, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMarkerFirst, u"Commands|Set Marker|First Point", 6480, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMarkerLast, u"Commands|Set Marker|Last Point", 6496, {}, 0, nullptr, 2},
    {Row::Separator, 0, u"Commands|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kAddToDataPad, u"Commands|Add to Data Pad", 5152, {kCtrl, 'D'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMultipleAddToDataPad, u"Commands|Multiple Add to Data Pad", 5184, {}, 0, nullptr, 2},
    {Row::Separator, 0, u"Commands|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kGoToStart, u"Commands|Go to Start of Data", 6224, {kCtrl, VK_LEFT}, 23, u"GOTO", 0xA},
    {Row::Command, DocCommandIds::kGoToEnd, u"Commands|Go to End of Data", 6240, {kCtrl, VK_RIGHT}, 24, u"GOTO", 0xA},
    {Row::Separator, 0, u"Commands|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kAutoScale, u"Commands|Auto Scale", 6720, {kCtrl, 'U'}, 6720, u"COMMANDS", 0xA},
    {Row::Separator, 0, u"Commands|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kSetSelection, u"Commands|Set Selection", 6245, {kCtrl, 'J'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kFind, u"Commands|Find", 6256, {kCtrl, 'F'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kFindNext, u"Commands|Find Next", 6272, {kCtrl, kKeyF3}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kWindowKymarView, u"Window|Kymar View^VIEWS_-10", 5264, {}, 19, u"VIEWS", 0xA},
    {Row::Command, DocCommandIds::kWindowZoomView, u"Window|Zoom View^VIEWS_-9", 5376, {}, 21, u"VIEWS", 0xA},
    {Row::Command, DocCommandIds::kWindowComments, u"Window|Comments^VIEWS_-7", 5408, {kCtrl, 'L'}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kWindowDataPad, u"Window|Data Pad^VIEWS_-6", 5440, {}, 39, u"VIEWS_20", 0xA},
    {Row::Command, 0x8015012A, u"Window|DVM^DVM|", 6704, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDvmTime, u"Window|DVM^DVM|Time", 5216, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDvmDate, u"Window|DVM^DVM|Date", 5232, {}, 0, nullptr, 2},
    {Row::MeterChannels, DocCommandIds::kDvmFirst - 1, u"Window|DVM^DVM|", 0, {}, 0, nullptr, 0xA},
    {Row::Command, DocCommandIds::kNewDataPadMiniwindow, u"Window|New Data Pad Miniwindow^DVM", 6528, {}, 40, u"MINIWIN", 8},
    {Row::StartStop, DocCommandIds::kStartStop, nullptr, 6816, {}, 41, u"STARTSTOP", 0x588},
    {Row::Command, 0x8015023E, u"Macro^CONTAINER_30|", 4048, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMacroRecording, u"Macro|Start Recording", 5520, {kCtrl, 'R'}, 0, nullptr, 2},
    {Row::Separator, 0, u"Macro|-", 0, {}, 0, nullptr, 0},
    {Row::Command, 0x80150241, u"Macro|Macro Commands|", 5648, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kWaitStep, u"Macro|Macro Commands|Wait...", 5680, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kPlaySound, u"Macro|Macro Commands|Play Sound...", 5696, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kMessageStep, u"Macro|Macro Commands|Message...", 5712, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kRepeatWhileInBlock, u"Macro|Macro Commands|Repeat While In Block", 5904, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kRepeatWhileInSelection, u"Macro|Macro Commands|Repeat While In Selection", 6032, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kRepeatSelectEvery, u"Macro|Macro Commands|Repeat Select Every...", 5728, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kRepeatSelectEachBlock, u"Macro|Macro Commands|Repeat Select Each Block", 5744, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kBeginRepeat, u"Macro|Macro Commands|Begin Repeat...", 5760, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kEndRepeat, u"Macro|Macro Commands|End Repeat", 5776, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kWaitWhileSampling, u"Macro|Macro Commands|Wait While Sampling", 5920, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kStopSamplingStep, u"Macro|Macro Commands|Stop Sampling", 5936, {}, 0, nullptr, 2},
    {Row::Separator, 0, u"Macro|-", 0, {}, 0, nullptr, 0},
    {Row::Command, DocCommandIds::kImportMacros, u"Macro|Import Macros", 6896, {}, 0, nullptr, 2},
    {Row::Command, DocCommandIds::kDeleteMacros, u"Macro|Delete Macro...", 5632, {}, 0, nullptr, 2},
    {Row::Separator, 0, u"Macro|-", 0, {}, 0, nullptr, 0},
    {Row::UnitChoice, DocCommandIds::kSelectUnit, u"Setup|Select Dravex...^DRAVEX", 5008, {}, 0, nullptr, 2},
};

// The id is the texts value of a command row. The registration stores the three strings under id,
// id + 1 and id + 2: for 4128, the menu text is string 4128, the status text 4129 and the tooltip
// 4130.
struct CommandTexts {
    UINT id;
    const char16_t* menu;
    const char16_t* status;
    const char16_t* tip;
};

// Ids have to lie at least three apart, because each entry takes three numbers. The closest pair
// is 6240, which fills 6240 to 6242, and 6245, which fills 6245 to 6247. The entries are found by
// id, so their order needn't follow the rows.
constexpr CommandTexts kCommandTexts[] = {
    {4128, u"Append", u"Append the data of another file to the end of this document", u"Append a file"},
    {4208, u"Save Selection", u"Save the selected data in a new file", u"Save the selection"},
    {4352, u"Print...", u"Print the document", u"Print"},
    {4240, u"Print Preview", u"Show the pages as they will be printed", u"Print preview"},
    {4368, u"Page Setup", u"Choose the paper, margins and orientation of printed pages", u"Page setup"},
    {4400, u"Undo", u"Undo the last change", u"Undo"},
    {4416, u"Redo", u"Redo the last change undone", u"Redo"},
    {4432, u"Cut Kymar Data", u"Remove the selected data and put it on the clipboard", u"Cut"},
    {4448, u"Copy Kymar Data", u"Copy the selected data to the clipboard", u"Copy"},
    {4464, u"Paste", u"Insert the data on the clipboard at the selection", u"Paste"},
    {4480, u"Paste at End", u"Add the data on the clipboard to the end of the document", u"Paste at end"},
    {4624, u"Clear", u"Delete the selected data", u"Clear"},
    {4656, u"Select All", u"Select all the data of every channel", u"Select all"},
    {4640, u"Clear Channel", u"Delete the data of the selected channel", u"Clear channel"},
    {4752, u"Default Settings", u"Load, save or reset the settings that new documents start from",
     u"Default settings"},
    {4720, u"Menus", u"Choose which menu commands are shown and their shortcuts", u"Menu preferences"},
    {4736, u"Controls", u"Set the preferences of the recording controls", u"Control preferences"},
    {4704, u"Cursor", u"Set the preferences of the cursor", u"Cursor preferences"},
    {6512, u"External Trigger Options", u"Set the options of the external trigger", u"External trigger options"},
    {4864, u"Display Settings", u"Change how the channels are displayed", u"Display settings"},
    {4880, u"Channel Settings", u"Set up the channels: ranges, filters and units", u"Channel settings"},
    {6784, u"Timed Add to Data Pad", u"Add values to the Data Pad at set times while sampling",
     u"Timed add to Data Pad"},
    {4896, u"Trigger", u"Set the conditions that start and stop sampling", u"Trigger"},
    {4912, u"Zero All Inputs", u"Zero the offsets of all inputs", u"Zero all inputs"},
    {4928, u"DC Restore All Inputs", u"Restore the DC level of all inputs", u"DC restore all inputs"},
    {6752, u"Stimulator", u"Set up the stimulator", u"Stimulator"},
    {4976, u"Stimulator Panel", u"Show the stimulator panel", u"Stimulator panel"},
    {4032, u"Commands", u"Commands for the recorded data", u"Commands"},
    {5120, u"Add Comment", u"Add a comment to the data", u"Add comment"},
    {6432, u"Set Marker", u"Place the marker at a point of the selection", u"Set marker"},
    {6448, u"Minimum Point", u"Place the marker at the minimum of the selection", u"Marker at the minimum"},
    {6464, u"Maximum Point", u"Place the marker at the maximum of the selection", u"Marker at the maximum"},
    {6480, u"First Point", u"Place the marker at the first point of the selection", u"Marker at the first point"},
    {6496, u"Last Point", u"Place the marker at the last point of the selection", u"Marker at the last point"},
    {5152, u"Add to Data Pad", u"Add the values of the selection to the Data Pad", u"Add to Data Pad"},
    {5184, u"Multiple Add to Data Pad", u"Add values to the Data Pad for a series of selections",
     u"Multiple add to Data Pad"},
    {6224, u"Go to Start of Data", u"Show the start of the data", u"Go to start"},
    {6240, u"Go to End of Data", u"Show the end of the data", u"Go to end"},
    {6720, u"Auto Scale", u"Scale each channel to fit its data", u"Auto scale"},
    {6245, u"Set Selection", u"Set the selection by its start and end times", u"Set selection"},
    {6256, u"Find", u"Find data or comments that meet a condition", u"Find"},
    {6272, u"Find Next", u"Find the next place that meets the condition", u"Find next"},
    {5264, u"Kymar View", u"Show the recording window of the document", u"Kymar view"},
    {5376, u"Zoom View", u"Show the selected data in a zoom view", u"Zoom view"},
    {5408, u"Comments", u"Show the list of comments", u"Comments"},
    {5440, u"Data Pad", u"Show the Data Pad of the document", u"Data Pad"},
    {6704, u"DVM", u"Show digital meters of the channels", u"DVM"},
    {5216, u"Time", u"Show the time in a miniwindow", u"Time"},
    {5232, u"Date", u"Show the date in a miniwindow", u"Date"},
    {6528, u"New Data Pad Miniwindow", u"Show a value of the Data Pad in a miniwindow", u"New Data Pad miniwindow"},
    {6816, u"Start", u"Start or stop sampling", u"Start or stop sampling"},
    {4048, u"Macro", u"Record, play and manage macros", u"Macro"},
    {5520, u"Start Recording", u"Start recording a macro", u"Start recording"},
    {5648, u"Macro Commands", u"Add a step to the macro being recorded", u"Macro commands"},
    {5680, u"Wait...", u"Add a step that waits for a time or for a key", u"Wait"},
    {5696, u"Play Sound...", u"Add a step that plays a sound file", u"Play sound"},
    {5712, u"Message...", u"Add a step that shows a message", u"Message"},
    {5904, u"Repeat While In Block", u"Repeat the following steps while the selection is in the block",
     u"Repeat while in block"},
    {6032, u"Repeat While In Selection", u"Repeat the following steps while they stay within the selection",
     u"Repeat while in selection"},
    {5728, u"Repeat Select Every...", u"Repeat the following steps on selections at a fixed interval",
     u"Repeat select every"},
    {5744, u"Repeat Select Each Block", u"Repeat the following steps with each block selected in turn",
     u"Repeat select each block"},
    {5760, u"Begin Repeat...", u"Repeat the following steps a number of times", u"Begin repeat"},
    {5776, u"End Repeat", u"End the steps to repeat", u"End repeat"},
    {5920, u"Wait While Sampling", u"Add a step that waits until sampling stops", u"Wait while sampling"},
    {5936, u"Stop Sampling", u"Add a step that stops sampling", u"Stop sampling"},
    {6896, u"Import Macros", u"Import the macros of another file", u"Import macros"},
    {5632, u"Delete Macro...", u"Delete recorded macros", u"Delete macro"},
    {5008, u"Select Dravex...", u"Choose the recording unit to use", u"Select unit"},
};

// Loaded back from the string table by BuildMeterChannels, which puts the channel number in place
// of %1.
constexpr UINT kMeterChannelText = 9738; // "Channel %1"
constexpr UINT kMeterStatusText = 9749;
// These stand apart from kCommandTexts because they aren't triples: the meter commands are made
// with their texts given directly, one format for the names and one status text shared by the
// channels.
const resource::StringResource kMeterTexts[] = {
    {kMeterChannelText, u"Channel %1"},
    {kMeterStatusText, u"Show the value of the channel in a digital meter"},
};

// The toolbar buttons' 16 x 16 pictures, a character a pixel; '.' is the light grey that
// shows the bar through.
constexpr const char* kPrintPicture[] = {
    "................", "....kkkkkkkk....", "....kwwwwwwk....", "....kwkkkkwk....",
    "....kwwwwwwk....", "....kwkkkwwk....", "..kkkkkkkkkkkk..", ".kssssssssssssk.",
    ".ksssssssssggsk.", ".kssssssssssssk.", ".kkkkkkkkkkkkkk.", "..kkwwwwwwwwkk..",
    "...kwkkkkkkwk...", "...kwwwwwwwwk...", "...kkkkkkkkkk...", "................",
};
// The mirror image of kGoToEndPicture, row by row, so a change to one wants the same change
// reversed in the other.
constexpr const char* kGoToStartPicture[] = {
    "................", "................", "...bb.......b...", "...bb......bb...",
    "...bb.....bbb...", "...bb....bbbb...", "...bb...bbbbb...", "...bb..bbbbbb...",
    "...bb..bbbbbb...", "...bb...bbbbb...", "...bb....bbbb...", "...bb.....bbb...",
    "...bb......bb...", "...bb.......b...", "................", "................",
};
constexpr const char* kGoToEndPicture[] = {
    "................", "................", "...b.......bb...", "...bb......bb...",
    "...bbb.....bb...", "...bbbb....bb...", "...bbbbb...bb...", "...bbbbbb..bb...",
    "...bbbbbb..bb...", "...bbbbb...bb...", "...bbbb....bb...", "...bbb.....bb...",
    "...bb......bb...", "...b.......bb...", "................", "................",
};
constexpr const char* kAutoScalePicture[] = {
    "................", "...k............", "..kkk...........", ".kkkkk..........",
    "...k........r...", "...k.......r.r..", "...k......r...r.", "...k.r...r......",
    "...k.r.r.r......", "...k..r.r.......", "...k............", ".kkkkk..........",
    "..kkk...........", "...k............", "................", "................",
};
constexpr const char* kRecordingWindowPicture[] = {
    "................", "kkkkkkkkkkkkkkkk", "kbbbbbbbbbbbbbbk", "kkkkkkkkkkkkkkkk",
    "kwwwwwwwwwwwwwwk", "kwwwwwrwwwwwwwwk", "kwrwwrwrwwwrwwwk", "kwwrrwwwrwrwrwwk",
    "kwwwwwwwwrwwwrwk", "kwwwwwwwwwwwwwwk", "kwwwwwwwgwwwwwwk", "kwggwwwgwgwwggwk",
    "kwwwggwwwwggwwgk", "kwwwwwwwwwwwwwwk", "kkkkkkkkkkkkkkkk", "................",
};
constexpr const char* kZoomViewPicture[] = {
    "................", "....kkkk........", "..kkwwwwkk......", ".kwwwwwwwwk.....",
    ".kwwwwrwwwk.....", "kwwwwrwrwwwk....", "kwwwrwwwrwwk....", "kwwrwwwwwrwk....",
    "kwwwwwwwwwwk....", ".kwwwwwwwwk.....", ".kwwwwwwwwkk....", "..kkwwwwkkkkk...",
    "....kkkk..kkkk..", "...........kkkk.", "............kkk.", "................",
};
constexpr const char* kDataPadPicture[] = {
    "................", ".kkkkkkkkkkkkkk.", ".kbbbbkbbbbbbbk.", ".kkkkkkkkkkkkkk.",
    ".kwwwwkwwwwwwwk.", ".kwkkwkwkkkkwwk.", ".kwwwwkwwwwwwwk.", ".kkkkkkkkkkkkkk.",
    ".kwwwwkwwwwwwwk.", ".kwkkwkwkkkwwwk.", ".kwwwwkwwwwwwwk.", ".kkkkkkkkkkkkkk.",
    ".kwwwwkwwwwwwwk.", ".kwkkwkwkkkkkwk.", ".kwwwwkwwwwwwwk.", ".kkkkkkkkkkkkkk.",
};
constexpr const char* kMiniwindowPicture[] = {
    "................", "................", "................", "kkkkkkkkkkkkkkkk",
    "kbbbbbbbbbbbbbbk", "kkkkkkkkkkkkkkkk", "kwwwwwwwwwwwwwwk", "kwwkkwwkkkwkkkwk",
    "kwkwwkwkwwwkwwwk", "kwkwwkwkkkwkkkwk", "kwkwwkwwwkwkwkwk", "kwwkkwwkkkwkkkwk",
    "kwwwwwwwwwwwwwwk", "kkkkkkkkkkkkkkkk", "................", "................",
};
// The unchecked face of the start/stop button, with kStopPicture as its checked face.
// BuildStartStop uses neither when the common controls are older than version 6.
constexpr const char* kStartPicture[] = {
    "................", "................", "................", "....dd..........",
    "....dgdd........", "....dgggdd......", "....dgggggdd....", "....dgggggggdd..",
    "....dgggggggdd..", "....dgggggdd....", "....dgggdd......", "....dgdd........",
    "....dd..........", "................", "................", "................",
};
// No row names this picture's id, 42. The start/stop row gives only 41 and asks for a second image
// through its flags, so the two entries in kToolbarPictures belong together.
constexpr const char* kStopPicture[] = {
    "................", "................", "................", "...eeeeeeeeee...",
    "...errrrrrrre...", "...errrrrrrre...", "...errrrrrrre...", "...errrrrrrre...",
    "...errrrrrrre...", "...errrrrrrre...", "...errrrrrrre...", "...errrrrrrre...",
    "...eeeeeeeeee...", "................", "................", "................",
};

// Each letter used in the pictures needs an ink here; the dot has none and takes
// kPictureBackground instead.
constexpr resource::PictureInk kPictureInks[] = {
    {'k', RGB(0, 0, 0)},     {'w', RGB(255, 255, 255)}, {'b', RGB(0, 0, 128)},   {'s', RGB(128, 128, 128)},
    {'g', RGB(0, 176, 0)},   {'d', RGB(0, 96, 0)},      {'r', RGB(200, 0, 0)},   {'e', RGB(128, 0, 0)},
};
constexpr COLORREF kPictureBackground = RGB(192, 192, 192);

// The numbers are the bitmap fields of kCommandRows. 6720 is also the text id of the Auto Scale
// row; the two don't clash, because bitmaps and strings are separate resource types.
constexpr resource::DrawnPicture kToolbarPictures[] = {
    {24337, kPrintPicture},
    {23, kGoToStartPicture},
    {24, kGoToEndPicture},
    {6720, kAutoScalePicture},
    {19, kRecordingWindowPicture},
    {21, kZoomViewPicture},
    {39, kDataPadPicture},
    {40, kMiniwindowPicture},
    {41, kStartPicture},
    {42, kStopPicture}, // the checked button's: sampling runs
};

// A one-entry accelerator table: flags word (with the last-entry mark), key, command, padding.
std::vector<uint8_t> AcceleratorResource(const Shortcut& key, UINT command)
{
    // For Print, Ctrl+P with text id 4352, the flags 0x09 become 0x89 with the last-entry mark,
    // the key is 0x50 and the command 0x1100. The eight bytes are 89 00 50 00 00 11 00 00, low
    // byte first in each word. Without the mark a reader of the table wouldn't know where it ends.
    const WORD flags = WORD(key.flags | kLastAcceleratorEntry);
    return {uint8_t(flags),   uint8_t(flags >> 8),   uint8_t(key.key), uint8_t(key.key >> 8),
            uint8_t(command), uint8_t(command >> 8), 0,                0};
}

// Puts the strings, shortcuts and pictures of the tables above into the program module's resources
// when its one object is constructed. CommandTableBuilder::Make can then pass ids alone to
// MakeResourceCommand.
struct CommandResourceRegistration {
    CommandResourceRegistration()
    {
        HMODULE module = resource::ProgramModule();
        const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
        std::vector<resource::StringResource> texts;
        for (const CommandTexts& entry : kCommandTexts) {
            texts.push_back({entry.id, entry.menu});
            texts.push_back({entry.id + 1, entry.status});
            texts.push_back({entry.id + 2, entry.tip});
        }
        resource::AddStringTable(module, english, texts);
        resource::AddStringTable(module, english, kMeterTexts);
        // The accelerator table is filed under the row's text id, because Make passes no separate
        // id for the shortcut. Both MAKEINTRESOURCEW and the command word of the table keep only
        // 16 bits, so text ids have to stay below 65536.
        for (const CommandRow& row : kCommandRows)
            if (row.key.key != 0)
                resource::AddResource(module, MAKEINTRESOURCEW(RT_ACCELERATOR_ID), MAKEINTRESOURCEW(row.texts), 0,
                                      AcceleratorResource(row.key, row.texts));
        resource::AddDrawnPictures(module, RT_BITMAP_ID, kToolbarPictures, kPictureInks, kPictureBackground);
    }
};
// Built during static initialisation, and so ahead of BuildMenuTable in a normal start. Objects in
// one file are initialised in the order they are defined, so this has to stay below the tables it
// reads, kMeterTexts above all, which isn't constexpr.
const CommandResourceRegistration kCommandResourceRegistration;

// Version 6 with the major number in the upper 16 bits; version 5.82 in the same form is 0x50052
// and falls below it.
constexpr uint32_t kCommonControls6 = 0x60000;
// Used when there are no unit settings or they report no channels, so that the meter menu still
// gets entries.
constexpr int32_t kDefaultMeterChannels = 16;
// The meter commands' ids end where the next commands' begin.
constexpr int32_t kMaxMeterChannels = 256;
// The same values as DocCommandIds::kStimulator and kStimulatorPanel. They are the keys by which
// the unit settings are asked for the menu texts, so both sets have to change together.
constexpr TQuonId kStimulatorCommand = 0x80150016;
constexpr TQuonId kStimulatorPanelCommand = 0x80150018;
// Joined with the unit's text and a group ending to make a menu path: the text Pulse would give
// Setup|Pulse^STIMULATOR_10.
constexpr char16_t kStimulatorMenu[] = u"Setup|";
constexpr char16_t kStimulatorGroup[] = u"^STIMULATOR_10";
constexpr char16_t kStimulatorPanelGroup[] = u"^STIMULATOR_20";
// Only the start/stop row passes a toolbar name; the other rows that go through Make pass an empty
// one.
constexpr char16_t kStartStopToolbar[] = u"StartStopToolbar";

// Turns the null pointers of the command table into empty strings, which the framework calls are
// given for a missing path or toolbar key.
Kel::String TextOf(const char16_t* text) { return text ? Kel::String(text) : Kel::String(); }

// Builds the rows into a group in order, carrying the stimulator option from the
// stimulator row to the panel row.
class CommandTableBuilder {
public:
    // Neither pointer is owned, so the group and the unit settings have to outlive the builder;
    // BuildMenuTable uses it as a local while the document class holds both. The unit may be null,
    // and each use below tests for that, but the group must not be, since Add uses it untested.
    CommandTableBuilder(IQuonCommandGroup* group, UnitSettingsObject* unit)
        : m_group(group), m_unit(unit), m_module(resource::ProgramModule())
    {
    }

    // One builder has to see the whole table, because the stimulator option saved by one row is
    // given back by a later one. Commands that can't be made are left out, and the rows after them
    // still get built.
    void Build(const CommandRow& row)
    {
        switch (row.kind) {
        case Row::Anchor:
            Add(MakeToolbarSpacer(TextOf(row.toolbarKey), Kel::String(), row.flags, nullptr));
            return;
        case Row::Separator:
            Add(MakeMenuCommand(TextOf(row.path)));
            return;
        case Row::Command:
            Add(Make(row));
            return;
        case Row::Stimulator:
            BuildStimulator(row);
            return;
        case Row::StimulatorPanel:
            BuildStimulatorPanel(row);
            return;
        case Row::MeterChannels:
            BuildMeterChannels(row);
            return;
        case Row::StartStop:
            BuildStartStop(row);
            return;
        // With one unit or none there is nothing to choose, so the entry doesn't appear.
        case Row::UnitChoice:
            if (Services().UnitCount() > 1)
                Add(Make(row));
            return;
        }
    }

private:
    // Bitmap, flags and toolbar name are separate parameters so that BuildStartStop can change
    // them, the row itself being constant.
    Kel::COMPtr<IQuonCommand> Make(const CommandRow& row, UINT bitmap, ULONG flags, const Kel::String& toolbarName)
    {
        return MakeResourceCommand(row.id, m_module, row.texts, TextOf(row.path), bitmap, TextOf(row.toolbarKey),
                                   toolbarName, flags, nullptr, nullptr);
    }
    Kel::COMPtr<IQuonCommand> Make(const CommandRow& row) { return Make(row, row.bitmap, row.flags, Kel::String()); }

    void Add(const Kel::COMPtr<IQuonCommand>& command)
    {
        // A null command stands for one that couldn't be made; skipping it costs one entry instead
        // of the whole menu.
        if (command)
            m_group->AddCommand(command.get());
    }

    // The text goes in twice, as the last part of the path and as the command's own text, so that
    // the two agree.
    static void SetStimulatorPath(IQuonCommand* command, const Kel::String& text, const char16_t* group)
    {
        Kel::String path(kStimulatorMenu);
        path += text;
        path += group;
        command->SetMenuPath(path.Interface(), text.Interface());
    }

    // The unit settings name the stimulator's entries as they are with the option off.
    void BuildStimulator(const CommandRow& row)
    {
        // The option is turned off before the text is asked for, because the text may depend on
        // it, and it stays off until the panel row is built. The old value waits in
        // m_savedStimulatorOption; without unit settings that stays empty and nothing is restored.
        if (m_unit) {
            m_savedStimulatorOption = m_unit->GetOption(kStimulatorOption);
            m_unit->SetOption(kStimulatorOption, 0);
        }
        Kel::COMPtr<IQuonCommand> command = Make(row);
        // A unit without a text of its own (the no-unit stand-in) keeps the entry where it is.
        if (command && m_unit) {
            const Kel::String text = m_unit->GetCommandMenuText(kStimulatorCommand);
            if (!text.IsEmpty())
                SetStimulatorPath(command.get(), text, kStimulatorGroup);
        }
        Add(command);
    }

    // Needs BuildStimulator to have run first, so that the panel's text is also read with the
    // option off. The builder gives the option back here and nowhere else, so dropping the panel
    // row from the table would leave it off in the unit settings.
    void BuildStimulatorPanel(const CommandRow& row)
    {
        Kel::COMPtr<IQuonCommand> command = Make(row);
        if (command && m_unit) {
            const Kel::String text = m_unit->GetCommandMenuText(kStimulatorPanelCommand);
            if (!text.IsEmpty())
                SetStimulatorPath(command.get(), text, kStimulatorPanelGroup);
        }
        // The option comes back as 1 only if it was exactly 1; any other saved value, 2 for
        // example, is written back as 0. This runs even if the command couldn't be made, so a
        // failure there doesn't leave the option off.
        if (m_unit && m_savedStimulatorOption)
            m_unit->SetOption(kStimulatorOption, *m_savedStimulatorOption == 1 ? 1 : 0);
        Add(command);
    }

    // Makes the commands from texts given directly, not from a text id, because their number is
    // known only at run time. The names come from a format: for channel 3 the path is
    // Window|DVM^DVM|Channel 3 and the id is 0x8015012F.
    void BuildMeterChannels(const CommandRow& row)
    {
        int32_t channels = m_unit ? m_unit->ChannelCount() : 0;
        if (channels <= 0)
            channels = kDefaultMeterChannels;
        // Channel 256 gets 0x8015022C, the last id before kDvmEnd. Without the limit channel 258
        // would get 0x8015022E, the id of kNewDataPadMiniwindow.
        channels = std::min(channels, kMaxMeterChannels);
        const Kel::String format(m_module, kMeterChannelText);
        const Kel::String status(m_module, kMeterStatusText);
        // Counts from 1, so the first command shows channel 1 and gets the id kDvmFirst, one above
        // the row's own.
        for (int32_t i = 1; i <= channels; ++i) {
            // A fresh stream for each channel starts again from the unfilled format.
            Kel::OFormatStringStream formatted(format);
            formatted << int64_t(i);
            const Kel::String text = formatted.str();
            Kel::String path(row.path);
            path += text;
            Add(MakeCommand(row.id + TQuonId(i), path, text, status, 0, 0, nullptr, Kel::String(), Kel::String(),
                            Kel::String(), row.flags, nullptr, nullptr));
        }
    }

    // Without the second image of checked buttons the button shows its text alone.
    void BuildStartStop(const CommandRow& row)
    {
        // Picture and flag have to change together: with older controls the bitmap becomes 0 and
        // the second-image bit is cleared, while the other flags of the row stay as they are.
        const bool images = Services().CommonControlsVersion() >= kCommonControls6;
        const ULONG flags = images ? row.flags : row.flags & ~Quon::kCommandSecondBitmap;
        Add(Make(row, images ? row.bitmap : 0, flags, Kel::String(kStartStopToolbar)));
    }

    IQuonCommandGroup* m_group;
    UnitSettingsObject* m_unit;
    HINSTANCE m_module;
    // Empty until a stimulator row has been built with unit settings present, which is how the
    // panel row knows whether there is anything to restore.
    std::optional<int32_t> m_savedStimulatorOption;
};

} // namespace

// Fills the group that m_documentCommands holds at the time, so MakeDocumentCommandGroup has to
// come first; a later call there would replace the filled group. Rows are only appended, so a
// second run would add them again.
void KymarDocumentClass::BuildMenuTable()
{
    if (!m_documentCommands)
        return;
    // Without default settings the builder gets null: the stimulator entries keep the paths of
    // their rows and the meters number 16.
    UnitSettingsObject* unit = m_defaultSettings ? m_defaultSettings->Rep().UnitSettings() : nullptr;
    CommandTableBuilder builder(m_documentCommands.get(), unit);
    for (const CommandRow& row : kCommandRows)
        builder.Build(row);
}

} // namespace Kymar
