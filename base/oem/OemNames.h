#pragma once
// OEM branding: the token table that replaces product and maker names in loaded texts,
// and the OEM settings file "Essential Files/Ofig.kelini" beside the program.
//
// Each deliverable's start-up installs the replacement for every text loaded with
// Kel::LoadStringResource: Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens).
#include <vector>

#include "base/string/KelString.h"

// The absolute path of the OEM settings file.
Kel::String OemIniPath();

// The key of section "OEM Specific": true for "true", "yes" or "1" in any case.
bool OemIniFlag(const Kel::String& key, bool defaultValue);

// The text of the key of section "OEM Specific", or the default.
Kel::String OemIniString(const Kel::String& key, const Kel::String& defaultText);

namespace Kel {

class OemTokenTable {
public:
    // The string id of an entry whose replacement is its default.
    static constexpr int kNoStringId = -1;

    struct Entry {
        String token;
        String replacement;
    };

    // Appends (token, replacement). Without a string id the replacement is the default;
    // otherwise the settings file's key, then the text of that id in the instance, then
    // in the program's own resources, then the default.
    void AddEntry(const String& iniPath, const String& key, HINSTANCE instance, int stringId, const String& token,
                  const String& defaultText);

    // Replaces every occurrence of each token, entry by entry; the search goes on behind
    // each inserted replacement, so a replacement is never replaced again.
    void ReplaceTokens(String& text) const;

    const std::vector<Entry>& Entries() const { return m_entries; }

    // The process-wide table of the product's names, built on first use with the
    // instance of that use.
    static const OemTokenTable& Instance(HINSTANCE instance);
    // The product's names in their order (a longer token before the token it begins with).
    static OemTokenTable Standard(HINSTANCE instance);

private:
    std::vector<Entry> m_entries;
};

// Replaces the product's names in a loaded text with the process-wide table.
void ReplaceOemTokens(String& text, HINSTANCE instance);

} // namespace Kel
