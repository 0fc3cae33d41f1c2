#pragma once
// Gives the program's start-up its document manager and the recording document templates.
namespace Kymar {
void InstallDocumentParts();
} // namespace Kymar
