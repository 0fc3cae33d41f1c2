#pragma once
// Storage media as bytes and back, and a data object that holds rendered data.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ole/DataObject.h"

namespace ui_detail {

using Bytes = std::vector<uint8_t>;

// The bytes of an HGLOBAL, stream or storage (a compound file) medium.
bool MediumBytes(const STGMEDIUM& medium, Bytes& bytes);
// A medium of one of the wanted kinds (HGLOBAL, then stream, then storage for bytes
// that are a compound file); DV_E_TYMED when none of them fits.
HRESULT MediumFromBytes(const Bytes& bytes, DWORD wanted, STGMEDIUM& medium);

// Text in a global block: UTF-16 (CF_UNICODETEXT) or UTF-8 (CF_TEXT), ended by a null.
std::u16string TextOfBytes(const Bytes& bytes, UINT format);
Bytes BytesOfText(const std::u16string& text, UINT format);

// Data rendered once: bytes per format, or an enhanced metafile's medium, which the
// rendered data object keeps and lends out.
struct RenderedFormat {
    FORMATETC format;
    Bytes bytes;
    STGMEDIUM metafile;  // TYMED_ENHMF when the format is a metafile
};

// A data object over rendered formats (the clipboard's data after a flush).
IDataObject* CreateRenderedData(std::vector<RenderedFormat> formats);
// Renders every format the object offers for getting; text also in its other form.
std::vector<RenderedFormat> RenderAll(IDataObject& source);

}  // namespace ui_detail
