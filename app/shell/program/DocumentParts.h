#pragma once
// The program's start-up parts from the subsystems above the shell.
namespace Kymar {
// All of them, as the program starts with them.
void InstallProgramParts();
// The document manager and the recording document templates.
void InstallDocumentParts();
// The recording window: its view class, and a window for every recording opened.
void InstallRecordingWindowParts();
// The transports the unit scan opens units by: USB.
void InstallHardwareParts();
// The recording units of the run: the start-up scan, their count and release at the end,
// the scan options dialog, the units' part of the configuration report and the hardware
// descriptor's class object.
void InstallUnitParts();
// The unit the documents sample from: the first unit the start-up opened.
void InstallSamplingParts();
// The macro player and recorder.
void InstallMacroParts();
// The documents' services and the open recordings of the configuration report.
void InstallCommandParts();
// The one object of the documents' services: editing actions, the live selection, and the
// commands the document manager carries out (append, save selection).
void InstallDocumentServices();
// The unit lists' unit names.
void InstallUnitsControlParts();
} // namespace Kymar
