/*
 * Checks which palette the colour library picks for a screen depth and how colour numbers are
 * turned into colours. The library reads the depth through a function the test supplies, and Init
 * takes it again together with a flag. The COM-style server on top only forwards to the library,
 * adding result codes and null checks, so some tests ask the server and others ask the library
 * directly. Numbers past the end of a palette wrap round.
 */
#include "app/shell/ColourLibrary.h"

#include <gtest/gtest.h>

#include "platform/ui/Win.h"

namespace {

// A screen whose depth the test sets.
struct Screen {
    int depth = 32;
    ScreenDepthSource Source()
    {
        // Captures this, so the Screen must outlive the library. A later change of depth is seen
        // the next time the library asks.
        return [this] { return depth; };
    }
};

// The server with a plain IUnknown, over a library of the test's own.
class TestServer final : public KymarColourServer {
public:
    using KymarColourServer::KymarColourServer;
    // The server lives on the stack, so the reference counts are constants and Release must not
    // delete it.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

TEST(ColourLibrary, ATrueColourScreenUsesTheSpreadPalette)
{
    Screen screen;
    ColourLibrary library(screen.Source());
    // Init has not been called: the library already has a palette from its construction.
    TestServer server(library);
    SHORT count = 0;
    ASSERT_EQ(server.GetTraceColourCount(&count), S_OK);
    EXPECT_EQ(count, 18);
    ASSERT_EQ(server.GetOtherColourCount(&count), S_OK);
    EXPECT_EQ(count, 19);
    COLORREF colour = 0;
    ASSERT_EQ(server.GetOtherColour(0, &colour), S_OK);
    EXPECT_EQ(colour, RGB(234, 85, 255));
    ASSERT_EQ(server.GetTraceColour(18, &colour), S_OK);
    EXPECT_EQ(colour, RGB(213, 0, 0)); // wraps to colour 0
    // Number 30 wraps in a palette of 19: 30 - 19 = 11, the default other colour.
    ASSERT_EQ(server.GetOtherColour(19 + 11, &colour), S_OK);
    EXPECT_EQ(colour, RGB(64, 255, 255));

    EXPECT_EQ(library.DefaultTraceColour(1), RGB(0, 64, 255));
    // Number 19 wraps in the 18 trace colours to 1, the same colour as above.
    EXPECT_EQ(library.DefaultTraceColour(18 + 1), RGB(0, 64, 255));
    EXPECT_EQ(library.DefaultOtherColour(), RGB(64, 255, 255)); // other colour 11
    EXPECT_EQ(library.DefaultOtherColourNumber(), 11);
    EXPECT_EQ(library.TraceOffset(), 0);
}

TEST(ColourLibrary, NullOutputsArePointerErrors)
{
    Screen screen;
    ColourLibrary library(screen.Source());
    TestServer server(library);
    EXPECT_EQ(server.GetTraceColourCount(nullptr), E_POINTER);
    EXPECT_EQ(server.GetOtherColourCount(nullptr), E_POINTER);
    EXPECT_EQ(server.GetTraceColour(0, nullptr), E_POINTER);
    EXPECT_EQ(server.GetOtherColour(0, nullptr), E_POINTER);
}

TEST(ColourLibrary, ThePaletteFollowsTheDepthAndTheFlag)
{
    struct Case {
        int depth;
        bool flag;
        int16_t traceCount, otherCount;
        COLORREF firstTrace, defaultOther;
    };
    // At 8 bits the flag makes no difference. The 16-bit case with the flag gives 20 colours of
    // each kind, and 24 bits without it gives the spread palette of 18 and 19.
    const Case cases[] = {
        {8, false, 12, 12, RGB(255, 0, 0), RGB(0, 255, 255)},
        {8, true, 12, 12, RGB(255, 0, 0), RGB(0, 255, 255)},
        {4, false, 12, 12, RGB(255, 0, 0), RGB(0, 255, 255)},
        {16, true, 20, 20, RGB(255, 0, 0), RGB(0, 255, 255)},
        {24, false, 18, 19, RGB(213, 0, 0), RGB(64, 255, 255)},
    };
    for (const Case& c : cases) {
        Screen screen{c.depth};
        ColourLibrary library(screen.Source());
        library.Init(c.flag);
        EXPECT_EQ(library.TraceColourCount(), c.traceCount) << c.depth << c.flag;
        EXPECT_EQ(library.OtherColourCount(), c.otherCount) << c.depth << c.flag;
        EXPECT_EQ(library.TraceColour(0), c.firstTrace) << c.depth << c.flag;
        EXPECT_EQ(library.DefaultOtherColour(), c.defaultOther) << c.depth << c.flag;
    }
}

TEST(ColourLibrary, AColourChangeSwitchesOnlyFromThePalette)
{
    // Started on 8 bits, then 32: the next change takes the spread palette.
    Screen screen{8};
    ColourLibrary fromPalette(screen.Source());
    fromPalette.Init(false);
    EXPECT_EQ(fromPalette.TraceColourCount(), 12);
    screen.depth = 32;
    // The new depth is taken by calling Init again, as for a colour change in a running program.
    fromPalette.Init(false);
    EXPECT_EQ(fromPalette.TraceColourCount(), 18);

    // Started on 32 bits, then 8: the spread palette stays.
    ColourLibrary fromTrueColour(screen.Source());
    fromTrueColour.Init(false);
    screen.depth = 8;
    fromTrueColour.Init(false);
    // With 12 colours this would be the low-depth palette; 18 shows that the second Init kept the
    // first choice.
    EXPECT_EQ(fromTrueColour.TraceColourCount(), 18);
    EXPECT_EQ(fromTrueColour.TraceColour(0), RGB(213, 0, 0));
}

} // namespace
