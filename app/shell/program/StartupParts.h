#pragma once
// The units' part of the program's start-up: the scan under the hardware claim and the
// start-up options command.

namespace Kymar {

// After InstallUnitParts.
void InstallStartupParts();

} // namespace Kymar
