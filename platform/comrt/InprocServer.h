#pragma once
// The entry points that an in-process server (a shared object loaded with dlopen) exports
// by name, with C linkage.
#include "platform/com/Unknown.h"

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, LPVOID* object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

inline constexpr char kDllGetClassObjectName[] = "DllGetClassObject";
inline constexpr char kDllCanUnloadNowName[] = "DllCanUnloadNow";
inline constexpr char kDllRegisterServerName[] = "DllRegisterServer";
inline constexpr char kDllUnregisterServerName[] = "DllUnregisterServer";

// Marks a server's export.
#define KYMAR_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace comrt {

// A loaded shared object; the handle is owned and released on destruction.
class Library {
public:
    Library() = default;
    explicit Library(void* handle) : handle_(handle) {}
    ~Library();
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // dlopen with the symbols kept local to the file; an empty library on failure.
    static Library Load(const char* path);
    explicit operator bool() const { return handle_ != nullptr; }
    void* Export(const char* name) const;
    void Reset();
    // Gives up the handle, leaving the file loaded.
    void* Release()
    {
        void* handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    void* handle_ = nullptr;
};

// The in-process server that the registry names for the class; REGDB_E_CLASSNOTREG when
// none is named, CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL without its
// DllGetClassObject. A server is loaded once per process.
HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);
void FreeUnusedServers();

} // namespace comrt
