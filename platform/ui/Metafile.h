#pragma once
// Metafiles: recorded drawings that can be played back onto another device context.
// An enhanced metafile is drawn through a TEnhMetaFileDC in the pixels of a reference
// device and carries its frame in 0.01 mm; a Windows metafile is its older form, made
// for the clipboard's metafile picture, whose bits can be handed around and read back.
#include <memory>

#include "platform/ole/ClipboardFormats.h"
#include "platform/ui/Dc.h"

struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;


// The clipboard's picture of a Windows metafile: its map mode, its extents (0.01 mm
// for the scalable map modes) and the metafile.
struct METAFILEPICT {
    LONG mm = 0;
    LONG xExt = 0;
    LONG yExt = 0;
    HMETAFILE hMF = nullptr;
};

struct ENHMETAHEADER {
    RECT rclBounds{};     // the drawing's bounds in reference-device pixels
    RECT rclFrame{};      // the picture's frame in 0.01 mm
    SIZE szlDevice{};     // the reference device in pixels
    SIZE szlMillimeters{}; // and in millimetres
};

class TEnhMetaFileDC : public TDC {
public:
    // Records in the pixels of the reference device, whose capabilities it answers.
    // frame is in 0.01 mm; without one the frame is the bounds of what was drawn.
    explicit TEnhMetaFileDC(const TDC& reference, const TRect* frame = nullptr);
    ~TEnhMetaFileDC() override;

    // Ends the recording; the caller owns the metafile (DeleteEnhMetaFile). A second
    // call gives null.
    HENHMETAFILE Close();

private:
    struct Recording;
    std::unique_ptr<Recording> recording_;
};

// The header's size when header is null, else the bytes copied (0 for a bad handle).
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
// Draws the picture so that its frame fills rect (logical units of dc).
BOOL PlayEnhMetaFile(TDC& dc, HENHMETAFILE metafile, const RECT* rect);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// A copy in memory (fileName must be null: metafiles are not kept in files); null for a
// bad handle.
HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, LPCWSTR fileName);

// The Windows-metafile form of an enhanced metafile, for the map mode, in the pixels
// of the reference device. Returns the bytes needed when buffer is null, the bytes
// written, or 0 when the buffer is too small or the handle bad. With MM_ANISOTROPIC or
// MM_ISOTROPIC the metafile sets the window origin and extent of the player to the
// frame, so that it scales to the viewport the player chose.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer, INT mapMode, const TDC& reference);
// A Windows metafile from bits that GetWinMetaFileBits made; null for bits it cannot read.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
BOOL PlayMetaFile(TDC& dc, HMETAFILE metafile);
BOOL DeleteMetaFile(HMETAFILE metafile);
