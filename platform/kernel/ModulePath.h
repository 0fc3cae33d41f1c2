#pragma once
// Where the program stands: the executable's folder, under which the program finds its
// "Essential Files", "Extensions" and "Modules" folders.
#include <string>
#include <string_view>

namespace kernel {

// The full path of the running executable; empty when the system cannot tell.
std::u16string ProgramFilePath();

// The program's folder, ending with '/'; empty when the system cannot tell.
std::u16string ProgramFolder();

// The file of the loaded module (the program or a shared library) that holds the code or
// data at the address, as the loader named it; empty when no module holds it.
std::u16string ModuleFilePath(const void* address);

// Points the program folder elsewhere (tests lay out a run tree of their own).
// An empty folder restores the executable's folder.
void SetProgramFolderOverride(std::u16string_view folder);

} // namespace kernel
