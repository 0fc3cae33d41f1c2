#pragma once
// Gives the program the drawing objects and scales that modules make through class objects,
// beside the recording window's own drag scales, and draws the clipboard's picture of
// copied data as a page of those drawing objects.
#include <memory>

namespace Kymar {

class PageKit;

void InstallDrawingParts();

// The clipboard picture's pages, drawn as printed pages are.
std::shared_ptr<PageKit> MakeDrawingPageKit();

} // namespace Kymar
