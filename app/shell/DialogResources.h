#pragma once
// The string-table texts and dialog templates of the application's own dialogs (Save As,
// scale range, document options, disk buffering and recovery, preferences).
#include "base/string/KelString.h"
#include "platform/ui/Module.h"

namespace Shell {

enum DialogTextId : UINT {
    kIdsFileExists = 18342,
    kIdsSaveAsCaption = 18343,
    kIdsProductName = 19173,
    kIdsInvalidSettings = 19174,
    kIdsValueOutOfRange = 19175,
    kIdsValueMustLieBetween = 19176,
    kIdsScaleRight = 19325,
    kIdsScaleLeft = 19326,
    kIdsInvalidRange = 19327,
    kIdsMaximumFreeSpace = 19328,
    kIdsDriveFreeSpace = 19329,
    kIdsSaveAsDefaults = 19353,
    kIdsCloseAfterNew = 19354,
    kIdsSettingsOfFile = 19355,
    kIdsCloseFilesFirst = 19359,
    kIdsDiskBufferingCaption = 19360,
    kIdsUpperBelowLower = 22002,
    kIdsRightBelowLeft = 22003,
};

// The text with the OEM names put in.
Kel::String DialogText(UINT id);

// The templates' names; a name is found without regard to case.
inline constexpr char16_t kScaleRangeTemplate[] = u"SCALERANGE";
inline constexpr char16_t kTextOptionsTemplate[] = u"TEXTOPTIONSDIALOG";
inline constexpr char16_t kNewDocumentTemplate[] = u"NEWDOCUMENTDLG";
inline constexpr char16_t kControlsTemplate[] = u"CONTROLSPREFS";
inline constexpr char16_t kDiskBufferingTemplate[] = u"DiskBufferingDialog";
inline constexpr char16_t kQueryRecoverTemplate[] = u"QUERYRECOVER";
inline constexpr char16_t kCursorPreferencesTemplate[] = u"CursorPreferencesDlg";
inline constexpr char16_t kNewDocSettsTemplate[] = u"NewDocSettsDialog";
inline constexpr char16_t kAutoAddDataPadTemplate[] = u"AutoAddDataPadDialog";
inline constexpr char16_t kDisplaySettingsTemplate[] = u"DisplaySettingsDlg";

// Registers the texts and templates once (every module finds the templates).
void EnsureDialogResources();

} // namespace Shell
