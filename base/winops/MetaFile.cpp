/*
 * Owns one enhanced metafile and converts its picture without giving up the handle.
 * CreateMetaFilePict checks the header, has EnhToWinMetaFile do the conversion and wraps the
 * result in global memory.
 */
#include "base/winops/MetaFile.h"

#include <vector>

namespace Kel {

EnhMetaFile::~EnhMetaFile()
{
    if (handle_)
        DeleteEnhMetaFile(handle_);
}

HENHMETAFILE EnhMetaFile::Detach()
{
    HENHMETAFILE handle = handle_;
    handle_ = nullptr;
    return handle;
}

HMETAFILE EnhMetaFile::EnhToWinMetaFile(int mapMode, const TDC& reference) const
{
    // Without a buffer the call only reports the size needed; 0 ends the conversion before
    // anything is allocated.
    const UINT size = GetWinMetaFileBits(handle_, 0, nullptr, mapMode, reference);
    if (size == 0)
        return nullptr;
    std::vector<BYTE> bits(size);
    if (GetWinMetaFileBits(handle_, size, bits.data(), mapMode, reference) != size)
        return nullptr;
    return SetMetaFileBitsEx(size, bits.data());
}

HGLOBAL EnhMetaFile::CreateMetaFilePict(int mapMode, const TDC& reference) const
{
    ENHMETAHEADER header;
    if (GetEnhMetaFileHeader(handle_, sizeof header, &header) != sizeof header)
        return nullptr;
    HMETAFILE converted = EnhToWinMetaFile(mapMode, reference);
    if (!converted)
        return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT));
    auto* picture = memory ? static_cast<METAFILEPICT*>(GlobalLock(memory)) : nullptr;
    // The converted metafile is not yet tied to the memory block, so each has to be released
    // separately on this path.
    if (!picture) {
        if (memory)
            GlobalFree(memory);
        DeleteMetaFile(converted);
        return nullptr;
    }
    picture->mm = mapMode;
    picture->xExt = header.rclFrame.right;
    picture->yExt = header.rclFrame.bottom;
    // The block now carries the metafile handle; freeing the memory alone does not delete the
    // metafile.
    picture->hMF = converted;
    GlobalUnlock(memory);
    return memory;
}

}  // namespace Kel
