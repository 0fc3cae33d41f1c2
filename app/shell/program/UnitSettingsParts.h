#pragma once
// A document's unit settings: a unit proxy on the unit the document uses, made by the program's
// document services; and the units the documents see.
#include <cstdint>
#include <memory>

#include "app/documents/settings/SettingsServices.h"

class ProxyTorvel;

namespace Kymar {

// On the unit given, else on the first unit found, else on the placeholder unit.
std::unique_ptr<UnitSettingsObject> NewProxyUnitSettings(IUnknown* unit);
// The unit of documents without one (no reference).
IUnknown* ProgramPlaceholderUnit();
int32_t ProgramUnitCount();
// The proxy behind a document's unit settings; null for settings of another kind.
ProxyTorvel* UnitSettingsProxy(UnitSettingsObject* settings);

} // namespace Kymar
