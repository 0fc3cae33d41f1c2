/*
 * Answers queries about one extension entry from values copied in the constructor, so later
 * changes to the entry do not show here. Text getters pass their member to Kel::HandOutText, while
 * the others test the output pointer and then write a member or a fixed value.
 */
#include "app/shell/ExtensionInfo.h"
#include "base/string/KelString.h"


// Without a file version both halves become 0xFFFFFFFF. The only flag set here is
// kExtensionDisabled, for a refused entry.
ExtensionInfo::ExtensionInfo(const ExtensionEntry& entry)
    : m_name(entry.Name()), m_path(entry.Path()), m_errorText(entry.ErrorText()),
      m_fileVersionMS(entry.HasFileVersion() ? entry.FileVersionMS() : ExtensionEntry::kUnknownVersion),
      m_fileVersionLS(entry.HasFileVersion() ? entry.FileVersionLS() : ExtensionEntry::kUnknownVersion),
      m_extensionClsid(entry.ExtensionClsid()), m_flags(entry.IsDisabled() ? kExtensionDisabled : 0)
{
}

HRESULT ExtensionInfo::GetName(IAutoKelString** name) { return Kel::HandOutText(m_name, name); }

HRESULT ExtensionInfo::GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant)
{
    // Both pointers are tested before either is written, so a failed call leaves no half-filled
    // version.
    if (!mostSignificant || !leastSignificant)
        return E_POINTER;
    *mostSignificant = m_fileVersionMS;
    *leastSignificant = m_fileVersionLS;
    return S_OK;
}

HRESULT ExtensionInfo::GetReservedText1(IAutoKelString** text) { return Kel::HandOutText(Kel::String(), text); }
HRESULT ExtensionInfo::GetReservedText2(IAutoKelString** text) { return Kel::HandOutText(Kel::String(), text); }
HRESULT ExtensionInfo::GetReservedText3(IAutoKelString** text) { return Kel::HandOutText(Kel::String(), text); }
HRESULT ExtensionInfo::GetPath(IAutoKelString** path) { return Kel::HandOutText(m_path, path); }

HRESULT ExtensionInfo::GetInterface(IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Success comes with a null object, so callers must test the pointer and not just the result.
    return S_OK;
}

HRESULT ExtensionInfo::GetFlags(ULONG* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

HRESULT ExtensionInfo::GetExtensionCLSID(const GUID** clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = &m_extensionClsid;
    return S_OK;
}

HRESULT ExtensionInfo::GetErrorText(IAutoKelString** text) { return Kel::HandOutText(m_errorText, text); }
