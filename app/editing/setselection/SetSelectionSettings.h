#pragma once
// The two preferences of the set-selection dialog that a recording document keeps: whether
// the duration is locked and whether times show as plain seconds. Each is a value with a
// default and a flag saying whether the value was set; the settings travel as a small
// stream record of the document's settings.
#include <functional>

#include "platform/com/Com.h"
#include "platform/storage/Storage.h"

namespace SetSelection {

// The family of the settings document and of the dialog's messages.
inline constexpr GUID kSelectionFamily = MakeGuid("CC67F537-D32A-40C4-81B6-0BA26908ABED");
inline constexpr ULONG kSettingsVersion = 2;

struct Setting {
    bool value = false;
    bool defaultValue = false;
    bool isSet = false;
    bool Effective() const { return isSet ? value : defaultValue; }
    void Set(bool v)
    {
        value = v;
        isSet = true;
    }
};

class Settings {
public:
    Setting durationLocked;
    Setting asSeconds;

    // Called before the first change that is neither loaded nor repeated.
    std::function<void()> onFirstChange;

    void SetDurationLocked(bool locked) { Change(durationLocked, locked); }
    void SetAsSeconds(bool seconds) { Change(asSeconds, seconds); }
    // Both values marked as set, as they are now, without telling anyone.
    void MarkBothSet();

    bool IsModified() const { return m_modified; }
    bool IsLoaded() const { return m_loaded; }
    void SetModified(bool modified) { m_modified = modified; }

    // The stream record (persisted-object stream): version, the two effective words, 1.
    HRESULT Save(IStream* stream, bool clearDirty);
    // A newer version fails with 0x80048205; a failed or short record changes nothing.
    HRESULT Load(IStream* stream);

private:
    void Change(Setting& setting, bool value);

    bool m_modified = false;
    bool m_loaded = false;
    bool m_told = false;
};

} // namespace SetSelection
