#pragma once
// Gives the program the drawing objects and scales that modules make through class objects,
// beside the recording window's own drag scales.
namespace Kymar {
void InstallDrawingParts();
} // namespace Kymar
