/*
 * Shares text between processes through a named file mapping. The constructor makes the mapping
 * or, when the name is in use, tries to open it, and only the maker copies its text in. Text()
 * reads no further than the mapped size, and the destructor unmaps the view before closing the
 * handle.
 */
#include "base/system/NamedSharedMem.h"

#include <algorithm>
#include <cstring>

#include "base/errors/Errors.h"
#include "platform/ipc/FileMapping.h"

namespace Kel {

NamedSharedMem::NamedSharedMem(const String& name, const String& initialText) : name_(name)
{
    // A mapping of zero bytes cannot be made, so empty text asks for one; "ab" asks for 4, without
    // room for a NUL.
    DWORD bytes = initialText.IsEmpty() ? 1 : DWORD(initialText.Length()) * 2;
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name_.c_str());
    if (mapping_ && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseFileMapping(mapping_);
        mapping_ = nullptr;
    }
    bool madeHere = mapping_ != nullptr;
    if (!mapping_) {
        // The name belongs to another kind of kernel object: Existed() becomes true while nothing
        // is mapped.
        if (GetLastError() == ERROR_INVALID_HANDLE) {
            existed_ = true;
        } else {
            mapping_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name_.c_str());
            existed_ = mapping_ != nullptr;
        }
    }
    if (!mapping_)
        return;
    view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (!view_) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        CloseFileMapping(mapping_);
        mapping_ = nullptr;
        throw XKel(hr);
    }
    size_ = unsigned(FileMappingSize(mapping_) / 2);
    if (madeHere && !initialText.IsEmpty())
        std::memcpy(view_, initialText.c_str(), size_t(initialText.Length()) * 2);
}

NamedSharedMem::~NamedSharedMem()
{
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseFileMapping(mapping_);
}

String NamedSharedMem::Text() const
{
    if (!view_)
        return String();
    const char16_t* chars = Chars();
    const char16_t* end = std::find(chars, chars + size_, u'\0');
    return String(chars, int(end - chars));
}

}  // namespace Kel
