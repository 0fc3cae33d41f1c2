#pragma once
// One module file tried by the extension manager: its version table, its checks against
// the application, the loaded library and its entry points.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/InprocServer.h"
#include "platform/kernel/VersionTable.h"

class XExtensionError;

// What the entry needs of its manager.
class ExtensionDirectory {
public:
    // The first entry with that ExtensionCLSID, or null.
    virtual const class ExtensionEntry* FindExtension(REFGUID clsid) const = 0;
    // The application's file version.
    virtual uint32_t AppFileVersionMS() const = 0;

protected:
    ~ExtensionDirectory() = default;
};

class ExtensionEntry {
public:
    static constexpr uint32_t kUnknownVersion = 0xFFFFFFFF;

    // Resolved: its version table is read, nothing is loaded yet. Refused: a check or an entry
    // point failed (ErrorText and RefusalReason say why). Loaded: its library is mapped and its
    // class objects registered. Running: it also made an extension object that is installed.
    enum class State { Resolved, Refused, Loaded, Running };

    // application and factory are not counted (both outlive the entry); without a factory
    // the class objects are not attributed.
    ExtensionEntry(const ExtensionDirectory& directory, IQuonApplication* application, IObjectFactory* factory,
                   const Kel::String& path, bool standard);
    // Releases the extension object, revokes the module's class objects and unloads it.
    ~ExtensionEntry();
    ExtensionEntry(const ExtensionEntry&) = delete;
    ExtensionEntry& operator=(const ExtensionEntry&) = delete;

    // Checks and loads the module against the internal version offered; a refusal leaves
    // the entry disabled with its error text. True when the module is loaded.
    bool Install(uint32_t internalVersionHigh, uint32_t internalVersionLow);
    // The module's "DllRegisterClassObjectsPostLoad", when it is loaded and not standard.
    void PostLoad();

    const Kel::String& Name() const { return m_name; }
    const Kel::String& Path() const { return m_path; }
    const Kel::String& ErrorText() const { return m_errorText; }
    bool HasVersionInfo() const { return m_versionInfo.has_value(); }
    // The table names the file version; the report and IExtensionInfo show it only then.
    bool HasFileVersion() const { return m_fileVersionMS != kUnknownVersion || m_fileVersionLS != kUnknownVersion; }
    uint32_t FileVersionMS() const { return m_fileVersionMS; }
    uint32_t FileVersionLS() const { return m_fileVersionLS; }
    uint32_t InternalVersionHigh() const { return m_internalVersionHigh; }
    uint32_t InternalId() const { return m_internalId; }
    REFGUID ExtensionClsid() const { return m_extensionClsid; }
    State CurrentState() const { return m_state; }
    // The log's reason of a refusal; empty otherwise.
    const Kel::String& RefusalReason() const { return m_refusalReason; }
    bool IsDisabled() const { return m_state == State::Refused; }
    bool IsLoaded() const { return m_state == State::Loaded || m_state == State::Running; }
    bool IsStandard() const { return m_standard; }
    bool HasModule() const { return static_cast<bool>(m_module); }

private:
    void ReadVersionResource();
    Kel::String ReadVersionString(std::u16string_view key);
    void CheckCompatibility(uint32_t internalVersionHigh, uint32_t internalVersionLow);
    void Load();
    void CallEntryPoints();
    void Unload();
    void Refuse(const XExtensionError& error);
    // The product and company names that messages give.
    Kel::String ProductName() const;
    Kel::String CompanyName() const;

    const ExtensionDirectory& m_directory;
    IQuonApplication* m_application;
    IObjectFactory* m_factory;
    std::optional<kernel::VersionTable> m_versionInfo;
    comrt::Library m_module;
    Kel::String m_path;
    Kel::String m_name;
    uint32_t m_productVersionLS = kUnknownVersion;
    uint32_t m_productVersionMS = kUnknownVersion;
    uint32_t m_fileVersionLS = kUnknownVersion;
    uint32_t m_fileVersionMS = kUnknownVersion;
    uint32_t m_internalVersionLow = kUnknownVersion;
    uint32_t m_internalVersionHigh = kUnknownVersion;
    Kel::String m_errorText;
    uint32_t m_internalId = 0;
    GUID m_extensionClsid = GUID_NULL;
    Kel::COMPtr<IQuonExtension> m_extension;
    // The factory's extension index under which the module registered while it loaded.
    std::optional<ULONG> m_extensionIndex;
    State m_state = State::Resolved;
    Kel::String m_refusalReason;
    bool m_standard;
};
