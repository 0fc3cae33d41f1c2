/*
 * Keeps the two preferences and moves them to and from a stream record of four words. Setters go
 * through Change, which reports the first change and marks the settings modified; Save clears that
 * mark on request, and Load sets values without touching it.
 */
#include "app/editing/setselection/SetSelectionSettings.h"

#include "base/persist/StorageStreams.h"
#include "platform/com/HResult.h"

namespace SetSelection {

namespace {
// A record of a newer version than this program reads.
constexpr HRESULT kNewerSettings = ToHResult(0x80048205);
} // namespace

void Settings::MarkBothSet()
{
    durationLocked.Set(durationLocked.Effective());
    asSeconds.Set(asSeconds.Effective());
}

void Settings::Change(Setting& setting, bool value)
{
    // An unset value passes even when it equals the default: choosing false over a default of
    // false still makes it set and modified.
    if (setting.isSet && setting.value == value)
        return;
    if (!m_loaded && !m_told) {
        m_told = true;
        if (onFirstChange)
            onFirstChange();
    }
    setting.Set(value);
    m_modified = true;
}

HRESULT Settings::Save(IStream* stream, bool clearDirty)
{
    if (!stream)
        return E_POINTER;
    Kel::StorageBinOutStream out(stream);
    out.WriteWord32(kSettingsVersion);
    out.WriteWord32(durationLocked.Effective() ? 1 : 0);
    out.WriteWord32(asSeconds.Effective() ? 1 : 0);
    out.WriteWord32(1);
    out.Flush();
    const HRESULT hr = out.StreamState();
    if (FAILED(hr))
        return hr;
    // Cleared only after the flushed stream reports success, so a failed save leaves the settings
    // modified.
    if (clearDirty)
        m_modified = false;
    return S_OK;
}

HRESULT Settings::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Set before reading, so even a failed load silences onFirstChange.
    m_loaded = true;
    Kel::BinInStreamImpl in(new Kel::IStreamBuf(stream), true);
    if (FAILED(in.OpenResult()))
        return in.OpenResult();
    ULONG version = 0;
    if (FAILED(in.ReadWord32(&version)))
        return in.StreamState();
    if (version > kSettingsVersion)
        return kNewerSettings;
    // An older record succeeds but leaves both values as they were.
    if (version < kSettingsVersion)
        return S_OK;
    // Both values or neither: read the whole record first.
    ULONG locked = 0, seconds = 0, present = 0;
    if (FAILED(in.ReadWord32(&locked)) || FAILED(in.ReadWord32(&seconds)) || FAILED(in.ReadWord32(&present)))
        return FAILED(in.StreamState()) ? in.StreamState() : E_FAIL;
    if (present != 0) {
        durationLocked.Set(locked != 0);
        asSeconds.Set(seconds != 0);
    }
    return S_OK;
}

} // namespace SetSelection
