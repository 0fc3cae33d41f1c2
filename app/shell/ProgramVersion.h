#pragma once
// The program's version table: maker, product, file and product versions and the internal
// version that extension modules are checked against.

namespace Kymar {

// Adds the table to the program's module (once; the program's start-up and its tests).
void RegisterProgramVersionTable();

} // namespace Kymar
