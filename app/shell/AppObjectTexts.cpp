/*
 * Supplies the application object's texts by id and composes the contact text. The first
 * AppObjectText call registers two string tables for the program module: the fixed one below, and
 * one built at run time from the help languages and the build stamp. After that, lookups go
 * straight to ShellText. ContactText uses neither table and builds its text anew on each call.
 */
#include "app/shell/AppObjectTexts.h"

#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/shell/HelpLanguages.h"
#include "app/shell/ShellTexts.h"
#include "base/oem/OemNames.h"
#include "platform/resource/Resource.h"

namespace Shell {

namespace {

constexpr resource::StringResource kAppObjectTexts[] = {
    {kIdsFrontEnds, u"Front-ends"},
    {kIdsHardware, u"DRAVEX"},
    {kIdsPods, u"Pods"},
    {kIdsContacts, u"Contacts"},
    {kIdsDocuments, u"Documents"},
    {kIdsLoadingExtensions, u"Loading KYMARFORWINDOWS Extensions"},
    {kIdsSplashTitle, u"Loading KYMARFORWINDOWS"},
    {kIdsChanged, u"changed"},
    {kIdsCreatedBy, u"Created by"},
    {kIdsLastModifiedBy, u"Last modified by"},
    {kIdsSampling, u"Currently sampling data"},
    {kIdsOneSample, u"Contains 1 sample"},
    {kIdsSamples, u"Contains %1 samples"},
    {kIdsOneChannel, u"Displaying 1 channel"},
    {kIdsChannels, u"Displaying %1 channels"},
    {kIdsOneOfOne, u"Displaying 1 channel of 1 data channel"},
    {kIdsOneOfMany, u"Displaying 1 channel of %1 data channels"},
    {kIdsManyOfOne, u"Displaying %1 channels of 1 data channel"},
    {kIdsManyOfMany, u"Displaying %1 channels of %2 data channels"},
    {kIdsNoUnit, u"None"},
    {kIdsCompression, u"Data compression %1%% (compressed from %2 to %3)"},
    {kIdsNoDocuments, u"No documents currently open"},
    {kIdsHelpTitle, u"KYMAR Help"},
    {kIdsAlphaNotice, u"This is a confidential alpha version of KYMAR: do not pass it on."},
    {kIdsBetaNotice, u"This is a beta version: please report any problems to your OEM agent."},
    {kIdsAlphaWarning, u"This is an alpha version of KYMAR. It is not to be distributed. Files written by this "
                       u"version may not be readable by other versions of KYMAR."},
    {kIdsAlphaCaption, u"Caution: alpha version"},
    {kIdsUnofficialVersion, u"Unofficial version"},
    {kIdsLocation, u"Location: %1"},
    {kIdsNotSaved, u"Not saved"},
    {kIdsAboutTitle, u"About KYMAR"},
    {kIdsClipboardBusy, u"The clipboard cannot be used at the moment. Please try again later."},
    {kIdsClipboardCaption, u"KYMAR"},
    {kIdsGeneratedOn, u"Generated on %1"},
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The build's date and time as day/month/year and time, from the compiler's stamp.
std::u16string BuildDateText()
{
    const char* date = __DATE__; // "Mmm dd yyyy"
    int month = 0;
    // The index becomes a month from 1 to 12, so "Mar" at index 2 gives 3.
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, kMonths[i], 3) == 0)
            month = i + 1;
    // The compiler pads a day below 10 with a space, not a zero, so that space counts as no tens.
    // "Mar  7" gives 0 * 10 + 7 and appears as 7/03: the month is padded to two digits, the day is
    // not.
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    std::string text = std::to_string(day) + "/" + (month < 10 ? "0" : "") + std::to_string(month) + "/" +
                       std::string(date + 7, 4) + " " + __TIME__;
    // Widening character by character is correct here because the stamp is plain ASCII.
    return std::u16string(text.begin(), text.end());
}

void RegisterTexts()
{
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    resource::AddStringTable(resource::ProgramModule(), english, std::span(kAppObjectTexts));
    // The languages' display names: the table's names with a capital.
    static std::vector<std::u16string> names;
    std::vector<resource::StringResource> texts;
    const std::span<const HelpLanguageRow> rows = HelpLanguageTable();
    // Room for every language plus the build date is reserved up front. Growing the vector later
    // would move the strings, and the pointers already taken from short ones, which are stored
    // inside the string object, would dangle. Another entry added to names needs this count
    // raised.
    names.reserve(rows.size() + 1);
    for (const HelpLanguageRow& row : rows) {
        std::u16string name(row.name);
        // Only a to z is changed, so "german" becomes "German"; an empty name or another first
        // character stays as it is.
        if (!name.empty() && name[0] >= u'a' && name[0] <= u'z')
            name[0] = char16_t(name[0] - u'a' + u'A');
        names.push_back(std::move(name));
        texts.push_back({row.stringId, names.back().c_str()});
    }
    names.push_back(BuildDateText());
    texts.push_back({kIdsBuildDate, names.back().c_str()});
    resource::AddStringTable(resource::ProgramModule(), english, std::span(texts));
}

} // namespace

const Kel::String& AppObjectText(UINT id)
{
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // the tables are not added twice.
    static const bool registered = [] {
        RegisterTexts();
        return true;
    }();
    (void)registered;
    return ShellText(id);
}

Kel::String ContactText()
{
    Kel::String text(u"KELVANE\r\n");
    text += u"For help with KYMAR and DRAVEX units, please contact your OEM agent or KELVANE support.\r\n";
    text += u"Web: ";
    text += kMakerWebAddress;
    text += u"\r\n";
    // Done last so that the replacement covers the whole text, the web address included.
    Kel::ReplaceOemTokens(text, resource::ProgramModule());
    return text;
}

} // namespace Shell
