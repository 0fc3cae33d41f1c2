#pragma once
// An enhanced metafile with its conversions to the older picture form of the clipboard.
#include "platform/kernel/GlobalMemory.h"
#include "platform/ui/Metafile.h"

namespace Kel {

class EnhMetaFile {
public:
    // Takes over the metafile.
    explicit EnhMetaFile(HENHMETAFILE handle = nullptr) : handle_(handle) {}
    ~EnhMetaFile();
    EnhMetaFile(const EnhMetaFile&) = delete;
    EnhMetaFile& operator=(const EnhMetaFile&) = delete;

    HENHMETAFILE Handle() const { return handle_; }
    // Gives the metafile up to the caller (the clipboard, say).
    HENHMETAFILE Detach();

    // The Windows metafile of the picture for the map mode, in the reference device's
    // pixels; null when it cannot be made. The caller owns it (DeleteMetaFile).
    HMETAFILE EnhToWinMetaFile(int mapMode, const TDC& reference) const;
    // A METAFILEPICT in global memory: the map mode, x extent = right and y extent =
    // bottom of the frame, and the converted metafile; null when it cannot be made.
    HGLOBAL CreateMetaFilePict(int mapMode, const TDC& reference) const;

private:
    HENHMETAFILE handle_;
};

}  // namespace Kel
