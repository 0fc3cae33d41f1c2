#pragma once
// A registry key held open under the current user or the local machine.
#include "base/string/KelString.h"
#include "platform/registry/Registry.h"

namespace Kel {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Creates or opens the key with full access when not yet open; true when open.
    bool Create(bool localMachine, const char16_t* subKey);
    // The value's text; false on any registry error or when the key is not open.
    bool QueryString(const char16_t* valueName, String& result) const;
    void Close();
    bool IsOpen() const { return m_open; }
    HKEY Handle() const { return m_key; }

private:
    bool m_open = false;
    HKEY m_key = nullptr;
};

}  // namespace Kel
