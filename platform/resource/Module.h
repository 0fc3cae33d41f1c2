#pragma once
// Module handles. Each deliverable (the program, the framework, every extension module)
// is one module: it gets its handle by name and registers its resources on it while its
// static objects are built.
#include <string_view>

#include "platform/com/Types.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

// The program's own module for a null name; otherwise the module of that name
// (compared without regard to case), or null when no such module exists.
HMODULE GetModuleHandleW(LPCWSTR name);

namespace resource {

// The main program's module; it always exists.
HMODULE ProgramModule();

// The module of a deliverable, created on first use. An empty name is the program.
HMODULE ModuleNamed(std::u16string_view name);

// The module's name as it was registered.
std::u16string_view ModuleName(HMODULE module);

} // namespace resource
