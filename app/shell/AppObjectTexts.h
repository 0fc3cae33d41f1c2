#pragma once
// The string-table texts of the application object, its help, its configuration report,
// its splash picture and its about box, by their numbers.
#include "base/string/KelString.h"

namespace Shell {

enum AppObjectTextId : UINT {
    kIdsFrontEnds = 18522,
    kIdsHardware = 18523,
    kIdsPods = 18524,
    kIdsContacts = 18525,
    kIdsDocuments = 18526,
    kIdsLoadingExtensions = 18530,
    kIdsSplashTitle = 18532,
    kIdsChanged = 18558,
    kIdsCreatedBy = 18559,
    kIdsLastModifiedBy = 18560,
    kIdsSampling = 18561,
    kIdsOneSample = 18562,
    kIdsSamples = 18563,
    kIdsOneChannel = 18564,
    kIdsChannels = 18565,
    kIdsOneOfOne = 18566,
    kIdsOneOfMany = 18567,
    kIdsManyOfOne = 18568,
    kIdsManyOfMany = 18569,
    kIdsNoUnit = 18570,
    kIdsCompression = 18571,
    kIdsNoDocuments = 18572,
    kIdsHelpTitle = 18632,
    kIdsAlphaNotice = 18739,
    kIdsBetaNotice = 18740,
    kIdsEnglish = 18759,
    kIdsAlphaWarning = 18818,
    kIdsAlphaCaption = 18819,
    kIdsUnofficialVersion = 18824,
    kIdsLocation = 18893,
    kIdsNotSaved = 18894,
    kIdsAboutTitle = 18895,
    kIdsClipboardBusy = 19377,
    kIdsClipboardCaption = 19378,
    kIdsGeneratedOn = 19379,
    kIdsBuildDate = 21000,
};

// The text, OEM names put in; empty for a number without a text.
const Kel::String& AppObjectText(UINT id);

// The contact text of the report: the maker's names and its web address.
Kel::String ContactText();
// The maker's web address, drawn on the splash picture unless the OEM file names another.
inline constexpr char16_t kMakerWebAddress[] = u"www.kelvane.example";

} // namespace Shell
