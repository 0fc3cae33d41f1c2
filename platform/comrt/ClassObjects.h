#pragma once
// The process-wide class-object table and the COM start and end calls. One table serves
// every file of the process (the program, the framework and the modules), which is why
// this library is a shared object of its own.
#include "platform/com/Unknown.h"

// Where a class object may come from.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// How a registered class object may be used.
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;

struct COSERVERINFO;

// The table keeps one reference on the object until the registration is revoked. A
// multiple-use registration for a local server also answers in-process requests; a
// single-use one answers one request only.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// A registered class object first; else, for in-process contexts, the server that the
// registry names under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, loaded once and asked
// through its DllGetClassObject. REGDB_E_CLASSNOTREG when neither knows the class.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID riid, LPVOID* object);
// The class object's IClassFactory::CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);

// COM's start and end are counted for the whole process: the first start answers S_OK,
// later ones S_FALSE; each successful start needs its end. At the last end, servers that
// agree (DllCanUnloadNow gives S_OK) are unloaded.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// Unloads the servers whose DllCanUnloadNow gives S_OK.
void CoFreeUnusedLibraries();
