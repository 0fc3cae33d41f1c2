// The program's macro player: made for the main window as the application starts, its
// timer window destroyed as the application ends, released after the windows.
#include "app/shell/program/MacroParts.h"

#include "app/macros/player/MacroPlayer.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"
#include "platform/ui/frames/FrameWindow.h"

#include <utility>

namespace Kymar {
namespace {

MacroPlayer* g_player = nullptr;

} // namespace

MacroPlayer* ProgramMacroPlayer() { return g_player; }

void InstallMacroParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.createMacroPlayer = [](TFrameWindow& frame, TApplication&) {
        if (!g_player)
            g_player = CreateMacroPlayer(&frame, nullptr, nullptr);
        GetMacroRecorder();
    };
    parts.destroyMacroTimer = [] {
        if (g_player) {
            if (g_player->Playing())
                g_player->Stop();
            g_player->ReleaseScheduler();
        }
    };
    parts.releaseMacroPlayer = [] {
        if (MacroPlayer* player = std::exchange(g_player, nullptr))
            player->Release();
    };
}

} // namespace Kymar
