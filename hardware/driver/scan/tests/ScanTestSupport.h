/*
 * Gives the scan tests settings and units they can set up and inspect directly. ScanSettingsScope
 * makes a MemorySettings object the source of the scan options and puts the former source back at
 * its end. Tests fill its maps before the options are first read and look at them again
 * afterwards. ConnectedUnit stands in for a real unit, and its recorded flag shows which USB
 * choice reached it.
 */
#pragma once
// What the scan's tests stand on: per-user settings in memory, and a unit object that owns
// the connection it was made from and answers its identity from a few fields.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Settings.h"
#include "hardware/driver/links/ScanOptions.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "platform/com/ComObject.h"

namespace scan_test {

// Strings and integers lie in separate maps keyed by path, so one path can have a value in each.
// For the other value types, setters answer E_NOTIMPL and getters E_FAIL.
class MemorySettings final : public ComObject<IXMLSettings> {
public:
    MemorySettings() : ComObjectBase(0) {}

    HRESULT SetString(IAutoKelString* path, IAutoKelString* value) override
    {
        strings[Kel::String(path).ToU16String()] = Kel::String(value).ToU16String();
        return S_OK;
    }
    HRESULT GetString(IAutoKelString* path, IAutoKelString** value) override
    {
        // A lookup with find adds no entry, so tests can tell from the map whether a path was ever
        // stored. A missing path gives E_FAIL and leaves the output untouched.
        const auto found = strings.find(Kel::String(path).ToU16String());
        if (found == strings.end())
            return E_FAIL;
        return Kel::HandOutText(Kel::String(std::u16string_view(found->second)), value);
    }
    HRESULT SetInt32(IAutoKelString* path, LONG value) override
    {
        ints[Kel::String(path).ToU16String()] = value;
        return S_OK;
    }
    HRESULT GetInt32(IAutoKelString* path, LONG* value) override
    {
        const auto found = ints.find(Kel::String(path).ToU16String());
        if (found == ints.end())
            return E_FAIL;
        *value = found->second;
        return S_OK;
    }
    HRESULT SetDouble(IAutoKelString*, double) override { return E_NOTIMPL; }
    HRESULT GetDouble(IAutoKelString*, double*) override { return E_FAIL; }
    HRESULT SetRect(IAutoKelString*, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetRect(IAutoKelString*, LONG*, LONG*, LONG*, LONG*) override { return E_FAIL; }
    HRESULT EnumContext(IAutoKelString*, IContextEnum**) override { return E_FAIL; }
    // There is nothing to write out; the count lets a test check that a change was flushed, and
    // how often.
    HRESULT Flush() override
    {
        ++flushes;
        return S_OK;
    }
    HRESULT SetInt64(IAutoKelString*, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetInt64(IAutoKelString*, LONGLONG*) override { return E_FAIL; }
    HRESULT SetBoolean(IAutoKelString*, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT GetBoolean(IAutoKelString*, VARIANT_BOOL*) override { return E_FAIL; }

    std::map<std::u16string, std::u16string> strings;
    std::map<std::u16string, LONG> ints;
    int flushes = 0;
};

// Installs the settings as the scan options' source while it lives, from an unread record.
class ScanSettingsScope {
public:
    ScanSettingsScope() : m_settings(new MemorySettings)
    {
        // Drops options read earlier, so the next read goes to the source installed below. Values
        // put into the maps before that read take effect.
        ResetScanOptions();
        m_previous = SetScanSettingsSource(
            [settings = m_settings]() -> Kel::COMPtr<IXMLSettings> { return Kel::COMPtr<IXMLSettings>(settings.get()); });
    }
    ~ScanSettingsScope()
    {
        // The former source returns before the reset, so options read after this scope come from
        // there and not from this test's values.
        SetScanSettingsSource(std::move(m_previous));
        ResetScanOptions();
    }
    // A copy would put the former source back a second time, so copying is ruled out.
    ScanSettingsScope(const ScanSettingsScope&) = delete;
    ScanSettingsScope& operator=(const ScanSettingsScope&) = delete;

    MemorySettings& Settings() { return *m_settings; }

private:
    Kel::COMPtr<MemorySettings> m_settings;
    ScanSettingsSource m_previous;
};

// A unit object over its connection.
class ConnectedUnit : public ProfiledUnitGlobal {
public:
    // The defaults describe an ordinary unit without USB 2, so a test sets just the fields it is
    // about.
    struct Identity {
        Kel::String name = Kel::String(u"Dravex");
        int32_t modelCode = 1001;
        int32_t unitClass = 2;
        int32_t inputs = 4;
        int32_t outputs = 2;
        int32_t mains = 50;
        bool usb2Capable = false;
        bool mostCompatible = false;
    };

    // The base class is initialised before the members, so ProfileOf reads identity before it is
    // moved from. The connection may be null, as in the dialog tests; GetConnection then returns
    // null.
    ConnectedUnit(std::unique_ptr<TVConnection> connection, Identity identity)
        : ProfiledUnitGlobal(ProfileOf(identity)), m_connection(std::move(connection)), m_identity(std::move(identity))
    {
    }

    TVConnection* GetConnection() const override { return m_connection.get(); }
    Kel::String GetUnitName() const override { return m_identity.name; }
    int32_t GetModelCode() const override { return m_identity.modelCode; }
    int32_t GetUnitClass() const override { return m_identity.unitClass; }
    int32_t GetMainsFrequency() const override { return m_identity.mains; }
    bool IsUSB2Capable() const override { return m_identity.usb2Capable; }
    bool IsMostCompatibleUSB() const override { return m_identity.mostCompatible; }
    // Keeps the choice as 1 or 0, so it differs from the -1 of a unit that was never told.
    void SetUnitFlag(bool mostCompatible) override { unitFlag = mostCompatible ? 1 : 0; }

    // The last choice given through SetUnitFlag; -1 before any.
    int unitFlag = -1;

private:
    // Static because it runs while the base class is still to be constructed. It carries over just
    // the input and output counts; the other identity fields are answered by the overrides.
    static Profile ProfileOf(const Identity& identity)
    {
        Profile profile;
        profile.inputs = identity.inputs;
        profile.outputs = identity.outputs;
        return profile;
    }

    std::unique_ptr<TVConnection> m_connection;
    Identity m_identity;
};

} // namespace scan_test
