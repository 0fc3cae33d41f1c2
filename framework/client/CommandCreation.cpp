/*
 * Turns calls with Kel::String and key arguments into calls on the framework's command registry
 * and command-group class, both fetched through the object factory on first use. The plain makers
 * go through Create and the resource makers through MakeResourceCommand, and both ask
 * GetCommandRegistry first. The HRESULT of a creation call is not passed on, so callers have only
 * the returned pointer to test; it is empty when the class object cannot be reached.
 */
#include "framework/client/CommandCreation.h"

#include "framework/client/QuonAccess.h"

namespace {

// Any reference that comes with the answer is left to the caller: GetCommandRegistry gives it
// back, GetCommandGroupClass keeps it.
template <typename Interface>
Interface* AskClassObject(TQuonId classId)
{
    IObjectFactory* factory = GetObjectFactory();
    Interface* object = nullptr;
    if (!factory || FAILED(factory->GetClassObject(classId, Interface::iid, reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

// Several neighbouring parameters share the type Kel::String, so swapped arguments still compile.
// The order to keep is placement, tool tip, toolbar name.
Kel::COMPtr<IQuonCommand> Create(TQuonId id, const Kel::String& path, const Kel::String& menuText,
                                 const Kel::String& statusText, ULONG packedKey, CommandBitmapHandle bitmap,
                                 const Kel::String& toolbarPlacement, const Kel::String& toolTip,
                                 const Kel::String& toolbarName, ULONG flags, IUnknown* handlerOwner,
                                 IUnknown* contextOwner)
{
    Kel::COMPtr<IQuonCommand> command;
    if (IQuonCommandClass* registry = GetCommandRegistry())
        registry->CreateCommand(id, path.Interface(), menuText.Interface(), statusText.Interface(), packedKey, bitmap,
                                toolbarPlacement.Interface(), toolTip.Interface(), toolbarName.Interface(), flags,
                                handlerOwner, contextOwner, command.ClearForOutput());
    return command;
}

} // namespace

IQuonCommandClass* GetCommandRegistry()
{
    // The initialiser runs once and its answer stays, null included, so the first call has to come
    // when the framework can be reached.
    static IQuonCommandClass* registry = [] {
        IQuonCommandClass* object = AskClassObject<IQuonCommandClass>(Quon::kCommandClassId);
        if (object)
            object->Release(); // the class object lives as long as the framework
        return object;
    }();
    return registry;
}

IQuonCommandGroupClass* GetCommandGroupClass()
{
    // Attach takes over the reference that came with the class object without adding another; the
    // static pointer gives it up when the static objects are destroyed.
    static Kel::COMPtr<IQuonCommandGroupClass> groups = [] {
        Kel::COMPtr<IQuonCommandGroupClass> held;
        held.Attach(AskClassObject<IQuonCommandGroupClass>(Quon::kCommandGroupClassId));
        return held;
    }();
    return groups.get();
}

Kel::COMPtr<IQuonCommandGroup> MakeCommandGroup(const GUID* family, IUnknown* handlerOwner, IUnknown* contextOwner)
{
    Kel::COMPtr<IQuonCommandGroup> group;
    if (IQuonCommandGroupClass* groups = GetCommandGroupClass())
        groups->CreateCommandGroup(family, handlerOwner, contextOwner, group.ClearForOutput());
    return group;
}

Kel::COMPtr<IQuonCommand> MakeMenuCommand(const Kel::String& text)
{
    // Only the exact text "-" counts as a separator: it gives an empty path and the menu text "-".
    // The text "Tools" gives the path "Tools" and an empty menu text. Both get id 0, no key and no
    // flags.
    const bool separator = text == Kel::String(u"-");
    return Create(0, separator ? Kel::String() : text, separator ? text : Kel::String(), Kel::String(), 0, nullptr,
                  Kel::String(), Kel::String(), Kel::String(), 0, nullptr, nullptr);
}

// The default flags are 0x0002 | 0x0008 = 0x000A, although no bitmap, tool tip or toolbar text is
// passed.
Kel::COMPtr<IQuonCommand> MakeSimpleCommand(TQuonId id, const Kel::String& path, const Kel::String& menuText,
                                            const Kel::String& statusText, const KeyCombination& key,
                                            IUnknown* handlerOwner, IUnknown* contextOwner)
{
    return Create(id, path, menuText, statusText, key.Packed(), nullptr, Kel::String(), Kel::String(), Kel::String(),
                  Quon::kCommandDefaultFlags, handlerOwner, contextOwner);
}

Kel::COMPtr<IQuonCommand> MakeCommand(TQuonId id, const Kel::String& path, const Kel::String& menuText,
                                      const Kel::String& statusText, uint32_t keyFlags, uint32_t keyCode,
                                      CommandBitmapHandle bitmap, const Kel::String& toolbarPlacement,
                                      const Kel::String& toolTip, const Kel::String& toolbarName, ULONG flags,
                                      IUnknown* handlerOwner, IUnknown* contextOwner)
{
    // KeyCombination takes the key code first and the flags second, the reverse of this function's
    // parameters. Both are uint32_t, so the compiler would not notice a swap.
    return Create(id, path, menuText, statusText, KeyCombination(keyCode, keyFlags).Packed(), bitmap,
                  toolbarPlacement, toolTip, toolbarName, flags, handlerOwner, contextOwner);
}

Kel::COMPtr<IQuonCommand> MakeResourceCommand(TQuonId id, HINSTANCE module, ULONG firstStringId,
                                              const Kel::String& path, ULONG bitmapId,
                                              const Kel::String& toolbarPlacement, const Kel::String& toolbarName,
                                              ULONG flags, IUnknown* handlerOwner, IUnknown* contextOwner)
{
    Kel::COMPtr<IQuonCommand> command;
    if (IQuonCommandClass* registry = GetCommandRegistry())
        registry->CreateResourceCommand(id, module, firstStringId, path.Interface(), bitmapId,
                                        toolbarPlacement.Interface(), toolbarName.Interface(), flags, handlerOwner,
                                        contextOwner, command.ClearForOutput());
    return command;
}

// Bitmap id 0 and empty toolbar texts fill the arguments this shorter form leaves out.
Kel::COMPtr<IQuonCommand> MakeResourceCommandBasic(TQuonId id, HINSTANCE module, ULONG firstStringId,
                                                   const Kel::String& path, ULONG flags, IUnknown* handlerOwner,
                                                   IUnknown* contextOwner)
{
    return MakeResourceCommand(id, module, firstStringId, path, 0, Kel::String(), Kel::String(), flags, handlerOwner,
                               contextOwner);
}

Kel::COMPtr<IQuonCommand> MakeToolbarSpacer(const Kel::String& toolbarPlacement, const Kel::String& toolbarName,
                                            ULONG flags, IUnknown* contextOwner)
{
    // A hidden spacer is marked as a toolbar entry too: flags 0x0020 become 0x0028. Without the
    // hidden bit the flags pass unchanged, so 0x0002 stays 0x0002.
    if (flags & Quon::kCommandHidden)
        flags |= Quon::kCommandOnToolbar;
    return Create(0, Kel::String(), Kel::String(), Kel::String(), 0, nullptr, toolbarPlacement, Kel::String(),
                  toolbarName, flags, nullptr, contextOwner);
}

// The registry is reached as a subject through QueryInterface, and the smart pointer drops that
// reference on return. Without a registry, or when it does not answer ISubject, nobody is told and
// the caller gets no sign of it.
void NotifyCommandsChanged()
{
    IQuonCommandClass* registry = GetCommandRegistry();
    if (!registry)
        return;
    Kel::COMPtr<ISubject> subject;
    if (SUCCEEDED(registry->QueryInterface(ISubject::iid, subject.ClearForOutputVoid())) && subject)
        subject->NotifyObservers(Quon::kCommandsChangedEvent, nullptr);
}
