/*
 * Keeps one process-wide, unowned pointer to the printing services, null until the first set;
 * neither function touches the services themselves.
 */
#include "app/recording_window/drawing/ChannelPrintout.h"

#include <utility>

namespace Kymar {

namespace {

ChannelPrinting* gChannelPrinting = nullptr;

} // namespace

ChannelPrinting* SetChannelPrinting(ChannelPrinting* printing) { return std::exchange(gChannelPrinting, printing); }

ChannelPrinting* GetChannelPrinting() { return gChannelPrinting; }

} // namespace Kymar
