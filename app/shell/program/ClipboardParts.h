#pragma once
// Gives copying of recording data the shell's text options dialog, and the program its
// clipboard service: registered with the framework at start-up, asked to flush the
// clipboard once the program may close.
namespace Kymar {
void InstallClipboardParts();
} // namespace Kymar
