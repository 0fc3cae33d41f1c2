#pragma once
// The boot log: any code adds a line through one call; the line gets the seconds since the
// program started and goes to the process's one boot-log object (registered by the shell
// as the class object of the boot-log class). Without that object lines are dropped.
//
// A line is composed in the line stream and sent from it:
//     BootLogStream() << std::setw(7) << BootLogTicks() * 0.001 << u": " << text << Kel::ends;
//     BootLogWrite(BootLogText());
// (BootLogLine does exactly this). Each thread composes in a line stream of its own, so
// lines from several threads never mix.
#include <cstdint>
#include <string_view>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"

// The line stream of the calling thread, its error state cleared and its write position
// at the start. It holds at most kBootLogLineCapacity characters; the rest is cut off.
Kel::WOStream& BootLogStream();
// The text composed so far in the calling thread's line stream, terminated.
const char16_t* BootLogText();
// Milliseconds since the program started.
uint32_t BootLogTicks();
// Sends the text as one line to the boot-log object; nothing happens without one.
void BootLogWrite(const char16_t* text);

// Composes one line in the line form and writes it.
void BootLogLine(std::u16string_view text);
// A configuration-report node: an empty line, its name, an empty line, its text (which may
// hold several lines, sent as one entry).
void BootLogConfigNode(const Kel::String& name, const Kel::String& text);

inline constexpr int kBootLogLineCapacity = 65535;
