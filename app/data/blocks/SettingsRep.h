#pragma once
// The settings text of a block, shared between blocks by a plain count and copied on
// write. Persisted form: int32 version 1, then the string in the stream's string form.
#include "app/data/heaps/RefCount.h"
#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

namespace DataSettings {

class SettingsRep final : public RefCount {
public:
    static constexpr int32_t kVersion = 1;

    SettingsRep() = default;
    explicit SettingsRep(const Kel::String& text) : m_text(text) {}

    // Shares the text (the string's own count grows).
    SettingsRep* Clone() const override { return new SettingsRep(m_text); }

    const Kel::String& Text() const { return m_text; }
    void SetText(const Kel::String& text) { m_text = text; }

    HRESULT Write(IBinOutStream* stream) const;
    // A version other than 1 is refused: 0x80048204 for a newer one, 0x80048206 otherwise.
    HRESULT Read(IBinInStream* stream);

private:
    Kel::String m_text;
};

// The process's default representation (empty text), made on first use; holders that
// take it add a reference, so it is never deleted by them.
SettingsRep& DefaultSettingsRep();

} // namespace DataSettings
