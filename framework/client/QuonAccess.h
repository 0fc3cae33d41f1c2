#pragma once
// The one road to the framework: its class object asked of COM with the interface wanted,
// and, when COM does not know the framework, the framework file loaded from the program's
// folder and registered so that the call succeeds on retry. Cached getters of the
// framework services, QuonIds of families and settings-key creators build on it.
#include <functional>

#include "base/string/KelString.h"
#include "framework/interfaces/ObjectFactory.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Quon {
// The framework file as the system names it; on this platform "lib" + the lower-case
// base name + ".so" (libquon.so), always taken from the program's folder.
inline constexpr char16_t kFrameworkFileName[] = u"Quon.dll";
} // namespace Quon

// CoGetClassObject with every context; on failure the framework is made known and the
// call is made once more, whose result is returned.
HRESULT QuonGetClassObject(REFCLSID clsid, REFIID riid, void** object);
// Loads and registers the framework file when COM does not know the framework. Throws
// XKel when COM cannot start, XHResult when the file's entry point or the registration
// fails; a missing file or entry point shows "Kymar failed to load " with the path and
// ends the process with exit code -1.
void EnsureFrameworkRegistered();

// The file name on this platform for a name of the system ("Quon.dll" -> "libquon.so").
Kel::String PlatformLibraryName(const Kel::String& systemName);

// Shows the load failure; the window layer installs the real message box. The load failure
// goes through the application message box (Kel::AppMessageBox), and this installs the
// function as that box, for every box; null restores the default, which writes the load
// failure to the standard error stream. Returns the previous function.
using LoadFailureMessageBox = std::function<void(const Kel::String& text, const Kel::String& caption)>;
LoadFailureMessageBox SetLoadFailureMessageBox(LoadFailureMessageBox function);

// The framework's own file hands its object to its copy of this library, so that the
// services are found without asking COM for the framework being built.
void UseFrameworkObject(IUnknown* framework);

// Framework services, fetched on first use and held without a reference (the framework
// object lives until the process ends). Null when the framework cannot be reached.
IDynamicIdFactory* GetDynamicIdFactory();
IObjectFactory* GetObjectFactory();
IMessageProcessor* GetMessageProcessor();
IQuonEventMap* GetEventMap();
ISettingsRegistrar* GetFrameworkSettingsRegistrar();
ISRKeyClass* GetSRKeyFactory();

// The dynamic id of a family GUID (0 for the null GUID).
DynId QueryDynamicId(const GUID& family);
// (dynamic id of the family) << 16 | number.
TQuonId QuonIdOf(const GUID& family, uint16_t number);

// A framework type identifier; from a family GUID it is QuonIdOf(family, number).
class QuonId {
public:
    constexpr QuonId(TQuonId value = Quon::kNullId) : m_value(value) {}
    QuonId(const GUID& family, uint16_t number) : m_value(QuonIdOf(family, number)) {}
    constexpr operator TQuonId() const { return m_value; }

private:
    TQuonId m_value;
};

// Settings-registrar keys; a category of 0 is none, otherwise the family of the QuonId
// names the category GUID.
ISettingsRegistrarKey* CreateStringKey(const Kel::String& text, TQuonId category);
ISettingsRegistrarKey* CreatePersistIdKey(TQuonId id, TQuonId category);
ISettingsRegistrarKey* CreatePersistIdAndUint32Key(TQuonId id, ULONG value, TQuonId category);
ISettingsRegistrarKey* CreatePersistIdPersistIdAndUint32Key(TQuonId id1, TQuonId id2, ULONG value, TQuonId category);
