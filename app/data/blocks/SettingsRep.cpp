/*
 * Saves and loads the settings text as a version word followed by a string, and supplies the
 * process's shared default representation.
 */
#include "app/data/blocks/SettingsRep.h"

#include "base/errors/ResultCodes.h"

namespace DataSettings {

HRESULT SettingsRep::Write(IBinOutStream* stream) const
{
    if (!stream)
        return E_POINTER;
    stream->WriteWord32(static_cast<ULONG>(kVersion));
    stream->WriteKelString(m_text.Interface());
    return stream->StreamState();
}

HRESULT SettingsRep::Read(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    if (FAILED(stream->ReadWord32(&version)))
        return Kel::KEL_E_MAPSTREAMREAD;
    // The signed cast turns a word such as 0xFFFFFFFF into -1, which is refused as invalid, not as
    // newer.
    if (static_cast<int32_t>(version) != kVersion)
        return static_cast<int32_t>(version) > kVersion ? Kel::KEL_E_NEWERVERSION : Kel::KEL_E_NOTVALIDFILE;
    // The string goes into a local first, so a failed read leaves m_text unchanged.
    Kel::String text;
    const HRESULT hr = stream->ReadKelString(text.OutArg());
    if (FAILED(hr))
        return hr;
    m_text = text;
    return S_OK;
}

SettingsRep& DefaultSettingsRep()
{
    static SettingsRep rep;
    return rep;
}

} // namespace DataSettings
