#pragma once
// Gives the program's start-up its automation objects (the application object, which makes
// new document objects, and how the bus reads their members) and the clipboard's
// data-object service.
namespace Kel {
class AutomationApplication;
} // namespace Kel

namespace Kymar {

void InstallAutomationParts();
// The application as the documents' automation objects see it; it lasts as long as the
// process.
Kel::AutomationApplication& ProgramAutomationApplication();

} // namespace Kymar
