#pragma once
// XMLSettings: a tree of typed values addressed by backslash paths, kept as an XML element
// tree and, for the per-user store, in a file. ContextEnum walks the entries of one context.
//
// The file is written whole to a temporary file that then replaces it, so that a flush cut
// short leaves the old file as it was. A file that cannot be read is kept aside under a new
// name rather than overwritten; the store then starts empty and says so (KeptAsidePath).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/zxml/ZXML.h"
#include "framework/appinterfaces/Settings.h"
#include "platform/com/ComObject.h"

class XMLSettings final : public SingleThreadComObject<IXMLSettings> {
public:
    // A file path, or an empty one for a tree that lives in memory only.
    explicit XMLSettings(const Kel::String& path);

    HRESULT SetString(IAutoKelString* path, IAutoKelString* value) override;
    HRESULT GetString(IAutoKelString* path, IAutoKelString** value) override;
    HRESULT SetInt32(IAutoKelString* path, LONG value) override;
    HRESULT GetInt32(IAutoKelString* path, LONG* value) override;
    HRESULT SetDouble(IAutoKelString* path, double value) override;
    HRESULT GetDouble(IAutoKelString* path, double* value) override;
    HRESULT SetRect(IAutoKelString* path, LONG left, LONG top, LONG right, LONG bottom) override;
    HRESULT GetRect(IAutoKelString* path, LONG* left, LONG* top, LONG* right, LONG* bottom) override;
    HRESULT EnumContext(IAutoKelString* path, IContextEnum** entries) override;
    HRESULT Flush() override;
    HRESULT SetInt64(IAutoKelString* path, LONGLONG value) override;
    HRESULT GetInt64(IAutoKelString* path, LONGLONG* value) override;
    HRESULT SetBoolean(IAutoKelString* path, VARIANT_BOOL value) override;
    HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* value) override;

    const Kel::String& FilePath() const { return m_path; }
    bool IsDirty() const { return m_dirty; }
    // Where an unreadable file was moved at construction; empty when the file was read,
    // was missing, or is kept in memory only.
    const Kel::String& KeptAsidePath() const { return m_keptAside; }
    // True when the file existed but could not be read: the store started empty.
    bool StartedFromUnreadableFile() const { return m_unreadable; }

private:
    ~XMLSettings() override;
    // The last release flushes first; a flush that fails then is written to the boot log.
    void FinalRelease() override;

    void Load();
    void StartEmpty();
    // The element of the path whose last node has the type; with create, missing nodes
    // are added. Null when absent (or for a value at the empty path).
    ZXMLElement* Find(IAutoKelString* path, const char* type, bool create);
    HRESULT SetText(IAutoKelString* path, const char* type, const std::string& text);
    // The text of the value; nothing when it is absent.
    std::optional<std::string> Text(IAutoKelString* path, const char* type);

    ZXMLParser m_parser;
    std::unique_ptr<ZXMLElement> m_root;
    Kel::String m_path;
    bool m_dirty = false;
    Kel::String m_keptAside;
    bool m_unreadable = false;
};

// The entries of one context. It keeps its store alive, so the context it walks stays.
class ContextEnum final : public SingleThreadComObject<IContextEnum> {
public:
    ContextEnum(IXMLSettings* store, const ZXMLElement* context) : m_store(store), m_context(context) {}

    HRESULT NextString(IAutoKelString** name, IAutoKelString** value) override;
    HRESULT NextInt32(IAutoKelString** name, LONG* value) override;
    HRESULT NextDouble(IAutoKelString** name, double* value) override;
    HRESULT NextRect(IAutoKelString** name, LONG* left, LONG* top, LONG* right, LONG* bottom) override;

private:
    ~ContextEnum() override = default;
    enum class Kind { String, Int32, Double, Rect };
    // The next entry of the kind; S_FALSE at the end; E_FAIL at (and past) an entry of no
    // kind the enumeration knows.
    HRESULT Next(Kind kind, const ZXMLElement*& entry);

    Kel::COMPtr<IXMLSettings> m_store;
    const ZXMLElement* m_context;
    size_t m_next = 0;
};

// The per-user store's file: "KymarSettings.kelpset" in "Kelvane/Kymar/" of the user's
// roaming application-data folder.
Kel::String UserSettingsPath();
// The per-user store, its folder created first; one reference for the caller.
XMLSettings* CreateUserSettings();
// The application-wide store, in memory only; one reference for the caller.
XMLSettings* CreateAppSettings();
