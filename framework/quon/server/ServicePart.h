#pragma once
// IUnknown of one framework service. Inside the framework object every service
// delegates to that object; standing alone it answers its own interface and its
// lifetime belongs to the C++ owner (the count is only kept for balance).
#include "platform/com/Aggregation.h"

namespace Quon {

template <typename Interface>
class ServicePart : public Aggregated<Interface> {
public:
    explicit ServicePart(IUnknown* outer = nullptr) : Aggregated<Interface>(outer, Lifetime::Owned) {}

protected:
    ~ServicePart() override = default;
};

} // namespace Quon
