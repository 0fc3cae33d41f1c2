#pragma once
// Gives the program's start-up its document manager and the recording document templates.
namespace Kymar {
void InstallDocumentParts();
// The recording window: its view class, and a window for every recording opened.
void InstallRecordingWindowParts();
} // namespace Kymar
