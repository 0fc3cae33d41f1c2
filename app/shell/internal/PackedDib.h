#pragma once
// The picture of a packed device-independent bitmap, as commands hand their images around.
#include <optional>

#include "platform/ui/gdi/GdiObjects.h"

namespace shell_detail {

// Uncompressed DIBs of 1, 4, 8, 24 and 32 bits per pixel; none for anything else or a
// damaged header.
std::optional<TBitmap> BitmapFromPackedDib(const void* dib);

} // namespace shell_detail
