#pragma once
// The macro player and recorder as the program's start-up installs them.
namespace Kymar {

class MacroPlayer;

// The player made for the main window and released after it; null before and after.
MacroPlayer* ProgramMacroPlayer();

} // namespace Kymar
