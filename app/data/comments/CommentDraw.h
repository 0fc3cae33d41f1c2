#pragma once
// What the comment drawing shares: the event mark's size for a resolution and the cache
// of comment label fonts per point size and resolution.
#include <map>
#include <utility>

#include "platform/ui/Dc.h"
#include "platform/ui/Win.h"

namespace Kymar {

// The size of the number box of the latest measurement: its text height + 1 and half its
// width (text width + 6, rounded up).
int CommentBoxHeight();
int CommentBoxHalfWidth();

// Half the mark's width: trunc(3 x max(dpi / 96, 1)).
int EventMarkRadius(int dpi);
// The line's width: trunc(max(dpi / 96, 1)).
int EventLineWidth(int dpi);
// (x - r, top) - (x + r + 1, top + 2r + 1).
RECT EventMarkRect(int dpi, int x, int top);

struct DPI_FONT {
    int points = 0;
    int dpi = 0;
    TFont vertical{u"", 0};
    TFont horizontal{u"", 0};
    int verticalHeight = 0;
    int horizontalHeight = 0;
};

class DPIFontMap {
public:
    static DPIFontMap& Instance();

    // 0 points: the default user interface size.
    const TFont& Horizontal(const TDC& dc, int points);
    const TFont& Vertical(const TDC& dc, int points);
    int VerticalHeight(const TDC& dc, int points);

private:
    const DPI_FONT& Entry(const TDC& dc, int points);

    std::map<std::pair<int, int>, DPI_FONT> m_fonts;
};

} // namespace Kymar
