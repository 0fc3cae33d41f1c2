#pragma once
// The objects and extensions of one persisted-object stream, reader and writer alike.
// After loading, a reader's owner reads it to name the extensions whose objects failed.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/interfaces/ObjectFactory.h"

namespace Kel {

struct ObjectMap {
    static constexpr uint32_t kNoExtension = 0xFFFFFFFFu;

    struct ObjectEntry {
        uint64_t position = 0;  // of the record word
        uint32_t size = 0;      // from the type identifier to the end of the check word
        COMPtr<IPersistObject> object;
        uint32_t extension = kNoExtension;
        HRESULT error = S_OK;
        bool reading = false;   // the record is being read right now
        // A record skipped because its class is not registered: its type and where
        // its data begin, and the object that writes it again once a caller asked.
        TQuonId unknownType = 0;
        uint64_t dataStart = 0;
        COMPtr<IPersistObject> kept;
    };
    struct ExtensionEntry {
        Kel::String name;
        HRESULT firstError = S_OK;
    };

    // COM identity of each shared object written -> its index; the map holds a reference.
    std::unordered_map<IUnknown*, uint32_t> identity;
    std::vector<ObjectEntry> objects;
    std::vector<ExtensionEntry> extensions;
    // The object factory's extension index -> entry index, or kNoExtension.
    std::vector<uint32_t> extensionLookup = std::vector<uint32_t>(32, kNoExtension);
    uint32_t failedCount = 0;

    void ReleaseIdentities()
    {
        for (auto& [unknown, index] : identity)
            unknown->Release();
        identity.clear();
    }
    // Objects and identities go; extensions stay.
    void ClearObjects()
    {
        ReleaseIdentities();
        objects.clear();
    }
    ObjectMap() = default;
    ObjectMap(const ObjectMap&) = delete;
    ObjectMap& operator=(const ObjectMap&) = delete;
    ~ObjectMap() { ReleaseIdentities(); }
};

} // namespace Kel
