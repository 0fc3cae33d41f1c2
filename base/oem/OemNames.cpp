/*
 * Reads OEM settings from an ini file under the program folder and replaces tokens in texts with
 * product names. A table entry gets its replacement once, when it is added, and replacing then
 * only searches the text. The shared table is built on first use and kept for the life of the
 * process.
 */
#include "base/oem/OemNames.h"

#include "platform/kernel/IniFile.h"
#include "platform/kernel/ModulePath.h"
#include "platform/resource/Resource.h"

namespace {

constexpr const char16_t* kOemSection = u"OEM Specific";
constexpr const char16_t* kOemIniFile = u"Essential Files/Ofig.kelini";
// Includes the terminating null, so longer values are cut to 255 characters.
constexpr DWORD kOemTextChars = 256;

Kel::String ReadOemKey(const Kel::String& iniPath, const Kel::String& key, const Kel::String& defaultText)
{
    Kel::String text;
    {
        Kel::StringBufferArg buffer(text, static_cast<int>(kOemTextChars));
        GetPrivateProfileStringW(kOemSection, key.c_str(), defaultText.c_str(), buffer, kOemTextChars,
                                 iniPath.c_str());
    }
    return text;
}

} // namespace

// The parts are joined as they stand, so the folder has to end with a separator.
Kel::String OemIniPath() { return Kel::String(std::u16string_view(kernel::ProgramFolder() + kOemIniFile)); }

bool OemIniFlag(const Kel::String& key, bool defaultValue)
{
    // The default goes in as text and passes the same comparison. A key that is present with some
    // other value, such as "on", gives false even when the default is true.
    Kel::String text = ReadOemKey(OemIniPath(), key, Kel::String(defaultValue ? u"true" : u"false"));
    for (const char16_t* yes : {u"true", u"yes", u"1"})
        if (text.EqualsNoCase(Kel::String(yes)))
            return true;
    return false;
}

Kel::String OemIniString(const Kel::String& key, const Kel::String& defaultText)
{
    return ReadOemKey(OemIniPath(), key, defaultText);
}

namespace Kel {

void OemTokenTable::AddEntry(const String& iniPath, const String& key, HINSTANCE instance, int stringId,
                             const String& token, const String& defaultText)
{
    String replacement;
    // The first nonempty text wins: ini file, the instance's resource, the executable's resource,
    // then the default. With kNoStringId the default is used directly.
    if (stringId != kNoStringId) {
        if (!iniPath.IsEmpty())
            replacement = ReadOemKey(iniPath, key, String());
        // Loaded as they stand: the table is what replaces tokens.
        if (replacement.IsEmpty())
            replacement = LoadStringResource(instance, static_cast<UINT>(stringId), false);
        if (replacement.IsEmpty())
            replacement = LoadStringResource(GetModuleHandleW(nullptr), static_cast<UINT>(stringId), false);
    }
    if (replacement.IsEmpty())
        replacement = defaultText;
    m_entries.push_back({token, replacement});
}

void OemTokenTable::ReplaceTokens(String& text) const
{
    for (const Entry& entry : m_entries) {
        const int tokenLength = entry.token.Length();
        // An empty token would be found at every position and the loop would not end.
        if (tokenLength == 0)
            continue;
        size_t from = 0;
        for (;;) {
            size_t found = text.View().find(entry.token.View(), from);
            if (found == std::u16string_view::npos)
                break;
            text.Replace(static_cast<int>(found), tokenLength, entry.replacement);
            // Continues after the inserted text, so a replacement containing its own token isn't
            // replaced again. Later entries do search it.
            from = found + static_cast<size_t>(entry.replacement.Length());
        }
    }
}

OemTokenTable OemTokenTable::Standard(HINSTANCE instance)
{
    const String iniPath = OemIniPath();
    const String none;
    // Order matters, longer tokens first: if KEL came before KELVANE, "KELVANE" would become
    // "KelvaneVANE".
    OemTokenTable table;
    table.AddEntry(iniPath, String(u"AppTitle"), instance, kNoStringId, String(u"KYMARFORWINDOWS"),
                   String(u"Kymar for Windows"));
    table.AddEntry(iniPath, String(u"AppName"), instance, kNoStringId, String(u"KYMAR"), String(u"Kymar"));
    table.AddEntry(iniPath, String(u"HardwareName"), instance, kNoStringId, String(u"DRAVEX"), String(u"Dravex"));
    table.AddEntry(none, none, instance, kNoStringId, String(u"KELVANE"), String(u"Kelvane"));
    table.AddEntry(none, none, instance, kNoStringId, String(u"KEL"), String(u"Kelvane"));
    table.AddEntry(iniPath, String(u"OEMName"), instance, kNoStringId, String(u"OEM"), String(u"Kelvane"));
    return table;
}

const OemTokenTable& OemTokenTable::Instance(HINSTANCE instance)
{
    // Only the first call's instance is used; later calls get the same table whatever they pass.
    static const OemTokenTable table = Standard(instance);
    return table;
}

void ReplaceOemTokens(String& text, HINSTANCE instance) { OemTokenTable::Instance(instance).ReplaceTokens(text); }

} // namespace Kel
