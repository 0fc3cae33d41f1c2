/*
 * Picks one of three colour configurations from the screen's depth and a flag, then answers colour
 * queries out of the chosen table. Init copies the configuration into the members, and each query
 * first makes sure that this has happened. Indexes wrap round the number of colours, so a query
 * always lands inside the table. KymarColourServer passes the same answers on through the COM
 * interface.
 */
#include "app/shell/ColourLibrary.h"

#include <iterator>

#include "platform/ui/Dc.h"
#include "platform/ui/Win.h"

namespace {

constexpr int kPaletteDepth = 8;

constexpr COLORREF kTableA[] = {
    RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 128, 0),   RGB(255, 0, 255),  RGB(0, 0, 128),
    RGB(128, 0, 0),   RGB(128, 128, 0), RGB(128, 0, 128), RGB(0, 128, 128),  RGB(0, 0, 0),
    RGB(0, 255, 0),   RGB(0, 255, 255), RGB(255, 128, 0), RGB(255, 0, 128),  RGB(128, 0, 255),
    RGB(128, 64, 0),  RGB(0, 128, 192), RGB(224, 160, 0), RGB(0, 128, 255),  RGB(128, 128, 192),
};

// The first 18 entries serve as trace colours and the remaining 19 as other colours, as
// kModernColour divides them.
constexpr COLORREF kTableB[] = {
    RGB(213, 0, 0),     RGB(234, 88, 0),    RGB(170, 128, 0),   RGB(168, 191, 0),   RGB(85, 170, 0),
    RGB(14, 106, 0),    RGB(0, 128, 32),    RGB(0, 170, 106),   RGB(0, 170, 170),   RGB(0, 147, 234),
    RGB(0, 64, 255),    RGB(19, 0, 149),    RGB(106, 0, 213),   RGB(168, 0, 191),   RGB(213, 0, 159),
    RGB(234, 0, 88),    RGB(106, 106, 106), RGB(0, 0, 0),       RGB(234, 85, 255),  RGB(255, 106, 218),
    RGB(255, 128, 175), RGB(255, 106, 106), RGB(255, 163, 106), RGB(255, 213, 85),  RGB(237, 255, 106),
    RGB(170, 255, 85),  RGB(69, 255, 43),   RGB(64, 255, 112),  RGB(85, 255, 191),  RGB(64, 255, 255),
    RGB(106, 200, 255), RGB(106, 143, 255), RGB(125, 106, 255), RGB(181, 106, 255), RGB(191, 191, 191),
    RGB(138, 138, 138), RGB(85, 85, 85),
};

// Has an entry for each of the 20 trace colours of kFullColour; kPalette uses just the first 12.
constexpr uint8_t kIdentityOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
// Consecutive channels far apart on the colour wheel.
constexpr uint8_t kSpreadOrder[] = {0, 10, 5, 14, 11, 7, 2, 12, 6, 1, 9, 4, 15, 13, 8, 16, 3, 17};

// One way to divide a table: how many colours serve as trace and as other colours, where the other
// colours begin, and the order in which channels take trace colours. The default other colour is
// an index into the whole table, not into the other colours.
struct Configuration {
    const COLORREF* table;
    uint16_t total;
    uint16_t traceCount;
    uint16_t otherCount;
    uint16_t otherOffset;
    uint16_t defaultOther;
    const uint8_t* traceOrder;
    bool remembered;
};

constexpr Configuration kFullColour = {kTableA, 20, 20, 20, 0, 11, kIdentityOrder, true};
constexpr Configuration kModernColour = {kTableB, 37, 18, 19, 18, 29, kSpreadOrder, false};
// The first 12 colours of the table serve both as trace and as other colours. It remembers true
// whichever flag chose it, so a later Init(false) asks for the depth again, while Init(true)
// returns early.
constexpr Configuration kPalette = {kTableA, 12, 12, 12, 0, 11, kIdentityOrder, true};

// Keeps the lengths in step with the 37 and 18 written in kModernColour; a shorter order would let
// DefaultTraceColour read past its end.
static_assert(std::size(kTableB) == 37 && std::size(kSpreadOrder) == 18);

} // namespace

// The depth is asked for in Init, not here, so making a library needs no screen.
ColourLibrary::ColourLibrary() : m_depth([] { return TScreenDC().GetDeviceCaps(BITSPIXEL); }) {}

void ColourLibrary::Init(bool flag)
{
    if (m_initialised && flag == m_remembered)
        return;
    // An empty depth source counts as depth 0 and so leads to the palette configuration.
    const int depth = m_depth ? m_depth() : 0;
    const Configuration& chosen = depth <= kPaletteDepth ? kPalette : flag ? kFullColour : kModernColour;
    m_table = chosen.table;
    m_total = chosen.total;
    m_traceCount = chosen.traceCount;
    m_otherCount = chosen.otherCount;
    m_otherOffset = chosen.otherOffset;
    m_defaultOther = chosen.defaultOther;
    m_traceOrder = chosen.traceOrder;
    m_remembered = chosen.remembered;
    m_traceOffset = 0;
    m_initialised = true;
}

// Must run before any member is used: until Init the table is null and the counts are 0, which
// would make the modulo in the colour queries divide by zero.
void ColourLibrary::EnsureSetUp()
{
    if (!m_initialised)
        Init(false);
}

int16_t ColourLibrary::TraceColourCount()
{
    EnsureSetUp();
    return static_cast<int16_t>(m_traceCount);
}

int16_t ColourLibrary::OtherColourCount()
{
    EnsureSetUp();
    return static_cast<int16_t>(m_otherCount);
}

COLORREF ColourLibrary::TraceColour(uint16_t index)
{
    EnsureSetUp();
    return m_table[m_traceOffset + index % m_traceCount];
}

COLORREF ColourLibrary::OtherColour(uint16_t index)
{
    EnsureSetUp();
    return m_table[m_otherOffset + index % m_otherCount];
}

COLORREF ColourLibrary::DefaultTraceColour(uint32_t channel)
{
    EnsureSetUp();
    // In kModernColour channel 19 wraps to 1, the order gives 10, and entry 10 is RGB(0, 64, 255).
    // Channel 18 starts again with the colour of channel 0.
    return m_table[m_traceOffset + m_traceOrder[m_traceOffset + channel % m_traceCount] % m_traceCount];
}

COLORREF ColourLibrary::DefaultOtherColour()
{
    EnsureSetUp();
    return m_table[m_defaultOther];
}

uint16_t ColourLibrary::DefaultOtherColourNumber()
{
    EnsureSetUp();
    // Turns the table index into a number that OtherColour accepts: 29 - 18 = 11 in kModernColour,
    // and 11 - 0 = 11 in the other two.
    return static_cast<uint16_t>(m_defaultOther - m_otherOffset);
}

uint16_t ColourLibrary::TraceOffset()
{
    EnsureSetUp();
    return m_traceOffset;
}

ColourLibrary& TheColourLibrary()
{
    static ColourLibrary library;
    return library;
}

void InitColourLibrary(bool flag) { TheColourLibrary().Init(flag); }

HRESULT KymarColourServer::GetTraceColourCount(SHORT* count)
{
    if (!count)
        return E_POINTER;
    *count = m_library.TraceColourCount();
    return S_OK;
}

HRESULT KymarColourServer::GetOtherColourCount(SHORT* count)
{
    if (!count)
        return E_POINTER;
    *count = m_library.OtherColourCount();
    return S_OK;
}

// An index past the last colour is no error, since the library wraps it; only a null pointer
// fails.
HRESULT KymarColourServer::GetTraceColour(USHORT index, COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    *colour = m_library.TraceColour(index);
    return S_OK;
}

HRESULT KymarColourServer::GetOtherColour(USHORT index, COLORREF* colour)
{
    if (!colour)
        return E_POINTER;
    *colour = m_library.OtherColour(index);
    return S_OK;
}
