/*
 * Produces the sections of the configuration report and joins them into the forms in which the
 * report is given out. The host's sections take their content from the string table and from the
 * objects installed through the seams, and write it to a stream. The joining functions see
 * sections only through IQuonConfigInfo and keep the order of the list. ConfigInfoText asks for
 * the short form of one section; the XML description, the copied text and the boot log ask for the
 * full form.
 */
#include "app/shell/ConfigReport.h"
#include "base/string/KelString.h"

#include <cmath>

#include "app/shell/AppObjectTexts.h"
#include "app/shell/AppSeams.h"
#include "app/shell/internal/SettingsText.h"
#include "base/bootlog/BootLog.h"
#include "base/number/NumberText.h"
#include "base/text/FormatStream.h"
#include "base/text/MemStreamBuf.h"
#include "base/zxml/ZXML.h"
#include "platform/com/CodePage.h"

using namespace Shell;

namespace {

constexpr char kDescriptionElement[] = "configuration-description";
constexpr std::string_view kCDataEnd = "]]>";
// A CDATA section cannot hold its own end: the text goes on in the next section.
constexpr std::string_view kCDataEndSplit = "]]]]><![CDATA[>";
constexpr char16_t kCopiedTitleRule[] = u"--------- ";
constexpr int kDigitGroup = 3;

// The arguments go into the format in list order, so the list must follow the order the format
// expects.
Kel::String Formatted(UINT format, std::initializer_list<Kel::String> arguments)
{
    Kel::OFormatStringStream text(AppObjectText(format));
    for (const Kel::String& argument : arguments)
        text << argument;
    return text.str();
}

// Plain digits without grouping, as used for channel counts and percentages.
Kel::String Number(int64_t value) { return Kel::String(std::u16string_view(Utf8ToUtf16(std::to_string(value)))); }

// The count with the user's digit grouping: 1,000,000.
Kel::String GroupedNumber(uint64_t value)
{
    const std::string digits = std::to_string(value);
    const Kel::String& separator = LocaleInfo::EnsureInstance().thousandsSeparator;
    Kel::String text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: 1234567 gets
        // one before the 2 and one before the 5. The test for i > 0 keeps 123456 from starting
        // with one.
        if (i > 0 && (digits.size() - i) % kDigitGroup == 0)
            text += separator;
        text += char16_t(digits[i]);
    }
    return text;
}

// The result code is dropped here and in SectionText, so a section that returns a failure does not
// stop the rest of the report.
Kel::String SectionName(IQuonConfigInfo& section)
{
    Kel::String name;
    section.GetName(name.OutArg());
    return name;
}

Kel::String SectionText(IQuonConfigInfo& section, LONG full)
{
    Kel::String text;
    section.GetText(text.OutArg(), full);
    return text;
}

// Recognised by its displayed name, the one thing the interface tells of a section's kind; another
// section with the same name would be left out as well.
bool IsContacts(IQuonConfigInfo& section) { return SectionName(section) == AppObjectText(kIdsContacts); }

// Picks the wording from both counts. Displayed 1 with recorded 0, 1 or 8 gives kIdsOneChannel,
// kIdsOneOfOne or kIdsOneOfMany; displayed 4 with the same three gives kIdsChannels, kIdsManyOfOne
// or kIdsManyOfMany. A displayed count of 0 takes the plural wording.
UINT ChannelLine(int32_t displayed, int32_t recorded)
{
    if (displayed == 1)
        return recorded == 1 ? kIdsOneOfOne : recorded < 2 ? kIdsOneChannel : kIdsOneOfMany;
    return recorded == 1 ? kIdsManyOfOne : recorded < 2 ? kIdsChannels : kIdsManyOfMany;
}

void WriteRecording(Kel::WOStream& stream, const RecordingDescription& recording)
{
    stream << recording.title;
    if (recording.dirty)
        stream << u" (" << AppObjectText(kIdsChanged) << u")";
    stream << kReportLineEnd;
    stream << u"  "
           << Formatted(kIdsLocation, {recording.path.IsEmpty() ? AppObjectText(kIdsNotSaved) : recording.path})
           << kReportLineEnd;
    if (!recording.author.IsEmpty())
        stream << u"  " << AppObjectText(kIdsCreatedBy) << u": " << recording.author << kReportLineEnd;
    if (!recording.lastEditor.IsEmpty())
        stream << u"  " << AppObjectText(kIdsLastModifiedBy) << u": " << recording.lastEditor << kReportLineEnd;
    if (recording.sampling)
        stream << u"  " << AppObjectText(kIdsSampling) << kReportLineEnd;
    // Only exactly one tick has the singular text; 0 goes through the plural format.
    stream << u"  "
           << (recording.totalTicks == 1 ? AppObjectText(kIdsOneSample)
                                         : Formatted(kIdsSamples, {GroupedNumber(recording.totalTicks)}))
           << kReportLineEnd;
    // Each format gets just the counts it has room for: 1 of 8 passes 8, 4 of 1 passes 4, and 4 of
    // 8 passes both, displayed first. The two remaining texts take no number.
    const UINT channels = ChannelLine(recording.displayChannels, recording.dataChannels);
    Kel::String channelText;
    if (channels == kIdsOneOfMany)
        channelText = Formatted(channels, {Number(recording.dataChannels)});
    else if (channels == kIdsManyOfOne || channels == kIdsChannels)
        channelText = Formatted(channels, {Number(recording.displayChannels)});
    else if (channels == kIdsManyOfMany)
        channelText = Formatted(channels, {Number(recording.displayChannels), Number(recording.dataChannels)});
    else
        channelText = AppObjectText(channels);
    stream << u"  " << channelText << kReportLineEnd;
    stream << u"  Dravex: " << (recording.unitName.IsEmpty() ? AppObjectText(kIdsNoUnit) : recording.unitName)
           << kReportLineEnd;
    // Without a raw size there is no ratio to give, and the division below would be by zero.
    if (recording.rawSize != 0) {
        const double kept = double(recording.storedSize) / double(recording.rawSize);
        // The share saved, with the fraction cut off: 1000 bytes stored as 334 save 66.6 and show
        // 66. A stored size above the raw size gives a negative number.
        const auto percent = int64_t(std::trunc((1.0 - kept) * 100.0));
        stream << u"  "
               << Formatted(kIdsCompression, {Number(percent), FormatByteSize(double(recording.rawSize)),
                                              FormatByteSize(double(recording.storedSize))})
               << kReportLineEnd;
    }
    stream << kReportLineEnd;
}

// The text as one CDATA section holds it.
std::string CDataText(const Kel::String& text)
{
    std::string narrow = Utf16ToUtf8(text.View());
    // The replacement contains the end mark itself, so the search goes on behind the inserted
    // text; resuming at the same position would find it again for ever.
    for (size_t at = narrow.find(kCDataEnd); at != std::string::npos;
         at = narrow.find(kCDataEnd, at + kCDataEndSplit.size()))
        narrow.replace(at, kCDataEnd.size(), kCDataEndSplit);
    return narrow;
}

} // namespace

// Takes over the caller's reference instead of adding one, so the caller must not release the
// section afterwards.
Kel::COMPtr<IQuonConfigInfo> AdoptSection(IQuonConfigInfo* section)
{
    Kel::COMPtr<IQuonConfigInfo> adopted;
    adopted.Attach(section);
    return adopted;
}

Kel::String KelAddresses::NameText() { return AppObjectText(kIdsContacts); }

void KelAddresses::WriteText(Kel::WOStream& stream, LONG) { stream << ContactText(); }

Kel::String KymarDocuments::NameText() { return AppObjectText(kIdsDocuments); }

void KymarDocuments::WriteText(Kel::WOStream& stream, LONG)
{
    std::vector<RecordingDescription> recordings;
    // With nothing installed the list stays empty and the section says that there are no
    // documents.
    if (OpenRecordings* open = GetOpenRecordings())
        recordings = open->DescribeOpenRecordings();
    for (size_t i = 0; i < recordings.size(); ++i) {
        // WriteRecording already ends with an empty line, so two empty lines separate one
        // recording from the next.
        if (i > 0)
            stream << kReportLineEnd;
        WriteRecording(stream, recordings[i]);
    }
    if (recordings.empty())
        stream << AppObjectText(kIdsNoDocuments) << kReportLineEnd;
}

Kel::String DravexConfig::NameText() { return AppObjectText(kIdsHardware); }

void DravexConfig::WriteText(Kel::WOStream& stream, LONG full)
{
    // Only the value 1 asks for the full form; any other number gives the short one. Without units
    // nothing is written and the section has a name but no text. The front-end and pod sections
    // work the same way.
    if (UnitsAccess* units = GetUnitsAccess())
        units->WriteUnitsReport(stream, full == 1);
}

Kel::String FrontEndConfig::NameText() { return AppObjectText(kIdsFrontEnds); }

void FrontEndConfig::WriteText(Kel::WOStream& stream, LONG full)
{
    if (UnitsAccess* units = GetUnitsAccess())
        units->WriteFrontEndsReport(stream, full == 1);
}

Kel::String PodsConfig::NameText() { return AppObjectText(kIdsPods); }

void PodsConfig::WriteText(Kel::WOStream& stream, LONG full)
{
    if (UnitsAccess* units = GetUnitsAccess())
        units->WritePodsReport(stream, full == 1);
}

// The order here is the order in which the report shows the sections. Each call makes new objects,
// which the returned pointers own.
std::vector<Kel::COMPtr<IQuonConfigInfo>> HostReportSections()
{
    std::vector<Kel::COMPtr<IQuonConfigInfo>> sections;
    sections.push_back(AdoptSection(new KelAddresses));
    sections.push_back(AdoptSection(new KymarDocuments));
    sections.push_back(AdoptSection(new DravexConfig));
    sections.push_back(AdoptSection(new FrontEndConfig));
    sections.push_back(AdoptSection(new PodsConfig));
    return sections;
}

// The first section with that name answers, in its short form. S_FALSE with a null text means that
// no section has the name, which a caller testing only for failure would miss.
HRESULT ConfigInfoText(const SectionList& sections, const Kel::String& name, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    for (const Kel::COMPtr<IQuonConfigInfo>& section : sections)
        if (SectionName(*section) == name)
            return section->GetText(text, 0);
    return S_FALSE;
}

Kel::String ConfigurationDescription(const SectionList& sections)
{
    ZXMLElement root;
    root.SetName(kDescriptionElement);
    for (const Kel::COMPtr<IQuonConfigInfo>& section : sections) {
        // Contacts are left out here and in the copied text; ConfigInfoText can still find them by
        // name.
        if (IsContacts(*section))
            continue;
        // Section names are display texts, so they are encoded before they serve as element names.
        ZXMLElement* child = root.AddChild(settings::EncodeName(SectionName(*section).View()), std::string());
        // The text goes in as CDATA, so its angle brackets and ampersands need no escaping;
        // CDataText has dealt with the one sequence that would end the section early.
        child->SetCDATA(CDataText(SectionText(*section, 1)));
    }
    return Kel::String(std::u16string_view(Utf8ToUtf16(root.ToString())));
}

// The date arrives as finished text and is put into the heading unchanged.
Kel::String CopiedReportText(const SectionList& sections, const Kel::String& date)
{
    Kel::OStringStream text;
    text << Formatted(kIdsGeneratedOn, {date}) << kReportLineEnd << kReportLineEnd;
    for (const Kel::COMPtr<IQuonConfigInfo>& section : sections) {
        if (IsContacts(*section))
            continue;
        text << kCopiedTitleRule << SectionName(*section) << kReportLineEnd << SectionText(*section, 1)
             << kReportLineEnd;
    }
    return text.str();
}

// Works through the interface alone, so it also takes sections that do not derive from ConfigInfo
// and have no LogToBootLog.
void LogConfigInfo(IQuonConfigInfo& section) { BootLogConfigNode(SectionName(section), SectionText(section, 1)); }
