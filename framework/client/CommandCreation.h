#pragma once
// Creating commands and command groups through the framework's command registry and
// command-group class. The functions decide nothing about commands; they pass their
// arguments on in the registry's order and return the new object.
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/commands/CommandInterfaces.h"
#include "framework/commands/KeyCombination.h"

// The registry (class 0x80000013), asked once and held without a reference.
IQuonCommandClass* GetCommandRegistry();
// The command-group class (class 0x80000014), asked once; one reference is held.
IQuonCommandGroupClass* GetCommandGroupClass();

Kel::COMPtr<IQuonCommandGroup> MakeCommandGroup(const GUID* family, IUnknown* handlerOwner, IUnknown* contextOwner);
// A bare entry: the text is the menu path; "-" becomes the menu text of a path-less command.
Kel::COMPtr<IQuonCommand> MakeMenuCommand(const Kel::String& text);
Kel::COMPtr<IQuonCommand> MakeSimpleCommand(TQuonId id, const Kel::String& path, const Kel::String& menuText,
                                            const Kel::String& statusText, const KeyCombination& key,
                                            IUnknown* handlerOwner, IUnknown* contextOwner);
Kel::COMPtr<IQuonCommand> MakeCommand(TQuonId id, const Kel::String& path, const Kel::String& menuText,
                                      const Kel::String& statusText, uint32_t keyFlags, uint32_t keyCode,
                                      CommandBitmapHandle bitmap, const Kel::String& toolbarPlacement,
                                      const Kel::String& toolTip, const Kel::String& toolbarName, ULONG flags,
                                      IUnknown* handlerOwner, IUnknown* contextOwner);
Kel::COMPtr<IQuonCommand> MakeResourceCommand(TQuonId id, HINSTANCE module, ULONG firstStringId,
                                              const Kel::String& path, ULONG bitmapId,
                                              const Kel::String& toolbarPlacement, const Kel::String& toolbarName,
                                              ULONG flags, IUnknown* handlerOwner, IUnknown* contextOwner);
Kel::COMPtr<IQuonCommand> MakeResourceCommandBasic(TQuonId id, HINSTANCE module, ULONG firstStringId,
                                                   const Kel::String& path, ULONG flags, IUnknown* handlerOwner,
                                                   IUnknown* contextOwner);
Kel::COMPtr<IQuonCommand> MakeToolbarSpacer(const Kel::String& toolbarPlacement, const Kel::String& toolbarName,
                                            ULONG flags, IUnknown* contextOwner);
// Tells the registry's observers that commands changed (menus, toolbars, accelerators are rebuilt).
void NotifyCommandsChanged();
