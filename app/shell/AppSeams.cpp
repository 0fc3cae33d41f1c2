/*
 * Keeps one process-wide slot each for the units, the open recordings and the printer maker; a
 * setter swaps its value in and returns the previous one, so that the caller can put it back.
 */
#include "app/shell/AppSeams.h"

#include <utility>

#include "framework/appinterfaces/Printer.h"

namespace {

UnitsAccess* g_units = nullptr;
OpenRecordings* g_recordings = nullptr;

// Made on the first call, so it exists even for a caller that runs during static construction.
PrinterMaker& Maker()
{
    static PrinterMaker maker;
    return maker;
}

} // namespace

UnitsAccess* SetUnitsAccess(UnitsAccess* units) { return std::exchange(g_units, units); }
UnitsAccess* GetUnitsAccess() { return g_units; }

OpenRecordings* SetOpenRecordings(OpenRecordings* recordings) { return std::exchange(g_recordings, recordings); }
OpenRecordings* GetOpenRecordings() { return g_recordings; }

PrinterMaker SetPrinterMaker(PrinterMaker maker) { return std::exchange(Maker(), std::move(maker)); }

IQuonPrinter* MakePrinter(TApplication* application) { return Maker() ? Maker()(application) : nullptr; }
