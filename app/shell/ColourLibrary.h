#pragma once
// The colour library: the program's trace and other colours, chosen from the screen's
// colour depth. One process-wide library; the application's colour server hands it to
// modules, the document defaults read it directly.
#include <cstdint>
#include <functional>

#include "framework/appinterfaces/Colours.h"

// The screen's bits per pixel.
using ScreenDepthSource = std::function<int()>;

class ColourLibrary {
public:
    // The depth of the window layer's screen.
    ColourLibrary();
    explicit ColourLibrary(ScreenDepthSource depth) : m_depth(std::move(depth)) {}

    // Chooses the configuration when the library is not set up yet, or the flag differs
    // from the one it remembers; otherwise nothing changes. The flag only matters above
    // 8 bits per pixel.
    void Init(bool flag);

    // Each sets the library up (flag false) first when it is not yet.
    int16_t TraceColourCount();
    int16_t OtherColourCount();
    COLORREF TraceColour(uint16_t index);
    COLORREF OtherColour(uint16_t index);
    // The default colour of the channel (0-based), spread over the trace colours.
    COLORREF DefaultTraceColour(uint32_t channel);
    COLORREF DefaultOtherColour();
    // The default other colour's number among the other colours, and the trace offset.
    uint16_t DefaultOtherColourNumber();
    uint16_t TraceOffset();

private:
    void EnsureSetUp();

    ScreenDepthSource m_depth;
    const COLORREF* m_table = nullptr;
    const uint8_t* m_traceOrder = nullptr;
    uint16_t m_total = 0;
    uint16_t m_traceCount = 0;
    uint16_t m_otherCount = 0;
    uint16_t m_traceOffset = 0;
    uint16_t m_otherOffset = 0;
    uint16_t m_defaultOther = 0;
    bool m_remembered = false;
    bool m_initialised = false;
};

// The program's library. Set up on first use rather than while static objects are made:
// before the window layer runs there is no screen to ask.
ColourLibrary& TheColourLibrary();
// TheColourLibrary().Init(flag); the main frame calls it again when the system colours change.
void InitColourLibrary(bool flag);

// IColourLibrary over a library: the application object derives from it (listed as an
// interface of its COM object, e.g. ComObject<..., KymarColourServer>).
class KymarColourServer : public IColourLibrary {
public:
    explicit KymarColourServer(ColourLibrary& library = TheColourLibrary()) : m_library(library) {}

    HRESULT GetTraceColourCount(SHORT* count) override;
    HRESULT GetOtherColourCount(SHORT* count) override;
    HRESULT GetTraceColour(USHORT index, COLORREF* colour) override;
    HRESULT GetOtherColour(USHORT index, COLORREF* colour) override;

protected:
    ~KymarColourServer() = default;

private:
    ColourLibrary& m_library;
};
