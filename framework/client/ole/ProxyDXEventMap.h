#pragma once
// The observers of each hardware parameter, kept by the hardware proxies: an ordered map
// from a parameter key to the observers registered for it, each held with a reference.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "platform/com/Unknown.h"

class ProxyDXEventMap {
public:
    using Key = std::pair<uint32_t, uint32_t>;

    // The observer's index under the key; an observer already there keeps its index and
    // gains no reference.
    size_t AddObserver(Key key, IUnknown* observer)
    {
        std::vector<Kel::COMPtr<IUnknown>>& observers = m_observers[key];
        for (size_t i = 0; i < observers.size(); ++i) {
            if (observers[i].get() == observer)
                return i;
        }
        observers.emplace_back(observer);
        return observers.size() - 1;
    }
    // The observers of the key; empty when it has none.
    const std::vector<Kel::COMPtr<IUnknown>>& Observers(Key key) const
    {
        static const std::vector<Kel::COMPtr<IUnknown>> none;
        const auto found = m_observers.find(key);
        return found == m_observers.end() ? none : found->second;
    }

private:
    std::map<Key, std::vector<Kel::COMPtr<IUnknown>>> m_observers;
};
