/*
 * Gives the recording document's commands their numbers. The ids fall into three blocks by their
 * upper 16 bits, 0x8015, 0x8017 and 0x800E, and the command table in DocumentCommands.cpp takes
 * row ids from here. The table also writes some ids of the 0x8015 and 0x8017 blocks as plain
 * numbers, so a gap in the lists below isn't proof that a number is free.
 */
#pragma once
// The ids of the recording document's commands: the rows of the document class's command
// table and the commands the document's user interface answers.
#include "framework/interfaces/QuonTypes.h"

namespace Kymar {

namespace DocCommandIds {
inline constexpr TQuonId kSaveSelection = 0x80150000;
inline constexpr TQuonId kAppend = 0x80150001;
// 0x8015000C, just below, belongs to the Clear Channel row of the command table.
inline constexpr TQuonId kDefaultSettings = 0x8015000D;
inline constexpr TQuonId kMenuPreferences = 0x8015000E;
inline constexpr TQuonId kControls = 0x8015000F;
inline constexpr TQuonId kCursorPreferences = 0x80150010;
inline constexpr TQuonId kExternalTrigger = 0x80150011;
inline constexpr TQuonId kDisplaySettings = 0x80150012;
inline constexpr TQuonId kChannelSettings = 0x80150013;
inline constexpr TQuonId kTrigger = 0x80150014;
inline constexpr TQuonId kZeroAllInputs = 0x80150015;
// The command builder repeats this value and the next one as kStimulatorCommand and
// kStimulatorPanelCommand, so a change has to be made in both places.
inline constexpr TQuonId kStimulator = 0x80150016;
inline constexpr TQuonId kStimulatorPanel = 0x80150018;
inline constexpr TQuonId kSelectUnit = 0x80150019;
inline constexpr TQuonId kMarkerMinimum = 0x8015001B;
inline constexpr TQuonId kMarkerMaximum = 0x8015001C;
inline constexpr TQuonId kMarkerFirst = 0x8015001D;
inline constexpr TQuonId kMarkerLast = 0x8015001E;
inline constexpr TQuonId kAddToDataPad = 0x8015001F;
inline constexpr TQuonId kGoToStart = 0x80150020;
inline constexpr TQuonId kGoToEnd = 0x80150021;
inline constexpr TQuonId kFind = 0x80150022;
inline constexpr TQuonId kFindNext = 0x80150023;
inline constexpr TQuonId kWindowKymarView = 0x80150024;
inline constexpr TQuonId kWindowZoomView = 0x80150025;
inline constexpr TQuonId kWindowComments = 0x80150027;
inline constexpr TQuonId kWindowDataPad = 0x80150028;
// Accepted and ignored: [first, end).
inline constexpr TQuonId kIgnoredFirst = 0x80150029;
// The range holds 256 ids, the last being 0x80150128; the end itself isn't part of it.
inline constexpr TQuonId kIgnoredEnd = 0x80150129;
inline constexpr TQuonId kDvmTime = 0x8015012B;
inline constexpr TQuonId kDvmDate = 0x8015012C;
// DVM miniwindows 0 to 255: [first, end).
inline constexpr TQuonId kDvmFirst = 0x8015012D;
// Channel n of the meter commands has the id kDvmFirst - 1 + n, so channel 1 gets 0x8015012D and
// channel 256 gets 0x8015022C, the last before this end.
inline constexpr TQuonId kDvmEnd = 0x8015022D;
inline constexpr TQuonId kNewDataPadMiniwindow = 0x8015022E;
inline constexpr TQuonId kMacroRecording = 0x8015022F;
inline constexpr TQuonId kDeleteMacros = 0x80150230;
inline constexpr TQuonId kWaitStep = 0x80150231;
inline constexpr TQuonId kPlaySound = 0x80150232;
inline constexpr TQuonId kMessageStep = 0x80150233;
inline constexpr TQuonId kRepeatSelectEvery = 0x80150234;
inline constexpr TQuonId kRepeatSelectEachBlock = 0x80150235;
inline constexpr TQuonId kBeginRepeat = 0x80150236;
inline constexpr TQuonId kEndRepeat = 0x80150237;
inline constexpr TQuonId kRepeatWhileInBlock = 0x80150238;
inline constexpr TQuonId kWaitWhileSampling = 0x80150239;
inline constexpr TQuonId kStopSamplingStep = 0x8015023A;
// The table uses 0x8015023D, 0x8015023E, 0x80150241 and 0x80150242 from the gap before this id,
// for rows whose path ends in a bar.
inline constexpr TQuonId kTimedAddToDataPad = 0x80150244;
inline constexpr TQuonId kMultipleAddToDataPad = 0x80150245;
inline constexpr TQuonId kSetSelection = 0x80150246;
inline constexpr TQuonId kStartStop = 0x80150247;
inline constexpr TQuonId kRepeatWhileInSelection = 0x80150248;
inline constexpr TQuonId kImportMacros = 0x80150249;
inline constexpr TQuonId kDcRestoreAllInputs = 0x8015024A;
inline constexpr TQuonId kPrint = 0x80170000;
inline constexpr TQuonId kPrintPreview = 0x80170001;
inline constexpr TQuonId kPageSetup = 0x80170002;
inline constexpr TQuonId kCut = 0x80170003;
inline constexpr TQuonId kCopy = 0x80170004;
inline constexpr TQuonId kPaste = 0x80170005;
// 0x80170006, just below, is the table's Paste at End row.
inline constexpr TQuonId kClear = 0x80170007;
inline constexpr TQuonId kSelectAll = 0x80170008;
inline constexpr TQuonId kAutoScale = 0x80170009;
inline constexpr TQuonId kUndo = 0x800E0000;
inline constexpr TQuonId kRedo = 0x800E0001;
} // namespace DocCommandIds

} // namespace Kymar
