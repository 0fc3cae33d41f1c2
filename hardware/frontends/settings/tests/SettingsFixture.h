#pragma once
// What the settings tests share: the framework (the stimulator's adjusters are subjects), a
// units library of the tests' own, the per-user computed-input switch, streams and a
// message container that keeps what it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/messages/UnitConvHandle.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "hardware/frontends/settings/DXSettings.h"

namespace settings_test {

using Bytes = std::vector<uint8_t>;

// A units conversion of the tests: a scale and the override-input-units switch.
class TestConversion final : public UnitConvRep {
public:
    TestConversion(double scale, bool overrides) : scale(scale), overrides(overrides) {}
    HRESULT WriteRecord(IBinOutStream* stream) const override;
    bool OverridesInputUnits() const override { return overrides; }
    double scale;
    bool overrides;
};
UnitConvHandle Conversion(double scale, bool overrides = false);
// The library of TestConversion; installed by the fixture.
void InstallUnitsLibrary();

// The framework and the units library, once per process.
void InstallServices();

// Registers an application whose per-user settings hold the computed-input switch.
class ComputedInputSetting {
public:
    explicit ComputedInputSetting(bool shown);
    ~ComputedInputSetting();
    ComputedInputSetting(const ComputedInputSetting&) = delete;
    ComputedInputSetting& operator=(const ComputedInputSetting&) = delete;

private:
    struct Registered;
    Registered* m_registered;
};

// Where the data of an object stream starts, after its header.
inline constexpr size_t kDataAt = 16;
// An object stream of what the function writes.
Bytes Stream(const std::function<void(IBinOutStream*)>& write);
// An object stream of the settings.
Bytes Written(const DXSettings& settings);
// Reads the settings from an object stream.
void ReadInto(DXSettings& settings, const Bytes& bytes);
// The code of the XKel that reading throws; S_OK when none is thrown.
HRESULT ReadResult(DXSettings& settings, const Bytes& bytes);

// Keeps every message added, with a reference.
class MessageLog final : public IMessageContainer {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT EnumMessages(IEnumMessages**) override { return E_NOTIMPL; }
    HRESULT AddMessage(IMessage* message) override;
    HRESULT RemoveAll() override;
    HRESULT CloneAggregated(IUnknown**, IUnknown*) override { return E_NOTIMPL; }
    HRESULT Clone(IMessageContainer**) override { return E_NOTIMPL; }
    HRESULT GetCount(ULONG* count) override;

    // The message numbers of the active-document family, in order.
    std::vector<uint16_t> Numbers() const;
    std::vector<Kel::COMPtr<IMessage>> messages;
};

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() { InstallServices(); }
};

} // namespace settings_test
