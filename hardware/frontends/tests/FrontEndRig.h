/*
 * Lets front-end tests run without the shell or real hardware. The models are thin subclasses of
 * the input and output bases that fill in what those leave open, and work on a SimulatedUnit given
 * by the test. Log lines are caught through COM: a LogCatcher must exist before the code under
 * test logs, and reading its texts requires it to be still alive.
 */
#pragma once
// What the front-end tests share: a caught boot log, small input and output models, an
// observer that keeps what it is told, and a device that answers at chosen addresses.
#include <initializer_list>
#include <string>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "hardware/frontends/FrontEndDialogs.h"
#include "hardware/frontends/FrontEndTexts.h"
#include "hardware/frontends/InputFrontEnd.h"
#include "hardware/frontends/OutputFrontEnd.h"
#include "hardware/unit/QuickSetCodes.h"
#include "hardware/unit/testing/SimulatedUnit.h"
#include "platform/com/ComObject.h"
#include "platform/comrt/ClassObjects.h"

namespace frontend_testing {

using unit_testing::SimulatedDevice;
using unit_testing::SimulatedUnit;

// Registered as the boot-log class object for its life, as the shell registers the real one.
class CaughtLog final : public ComObject<IQuonBootLog> {
public:
    CaughtLog() : ComObjectBase(0) {}
    HRESULT LogString(IAutoKelString* text) override
    {
        const std::u16string line(Kel::String(text).View());
        // Drops everything up to the first ": ", so "Bridge: gain: 2" is kept as "gain: 2"; a line
        // without it is kept whole.
        const size_t colon = line.find(u": ");
        texts.push_back(colon == std::u16string::npos ? line : line.substr(colon + 2));
        return S_OK;
    }
    std::vector<std::u16string> texts;
};

class LogCatcher {
public:
    LogCatcher() : m_log(new CaughtLog)
    {
        // The log starts with a count of 0, so this reference is what keeps it alive until the
        // destructor.
        m_log->AddRef();
        CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~LogCatcher()
    {
        // Revoked before the own reference is released, so nobody can obtain the log through COM
        // once the catcher lets go.
        CoRevokeClassObject(m_cookie);
        m_log->Release();
    }
    // A copy would revoke the same cookie and release the same reference twice.
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    const std::vector<std::u16string>& Texts() const { return m_log->texts; }

private:
    CaughtLog* m_log;
    DWORD m_cookie = 0;
};

// An input model that defers every option to its port.
class TestInputFrontEnd final : public InputFrontEnd {
public:
    static constexpr uint8_t kKind = 14;
    using InputFrontEnd::InputFrontEnd;

    bool GetOption(QuickSetCode& record) override { return GetFromPort(record); }
    uint8_t GetKindCode() override { return kKind; }
    bool PrepareForSampling(Kel::String&) override { return true; }
    TDialog* CreateSettingsDialog(TWindow* parentWindow, InputDialogContext* context) override
    {
        return FrontEndDialogs::Create(FrontEndDialogs::kStrainGaugeAmplifier, parentWindow, context, *this);
    }
    // Opens the base's error code to tests, which can set it without provoking a failure.
    void SetErrorCode(int32_t code) { errorCode = code; }
};

class TestOutputFrontEnd final : public OutputFrontEnd {
public:
    static constexpr uint8_t kKind = 0;
    using OutputFrontEnd::OutputFrontEnd;

    uint8_t GetKindCode() override { return kKind; }
    bool PrepareForSampling(Kel::String&) override { return true; }
};

// Keeps plain and default-only records in separate lists, so a test can tell which way a record
// came.
class KeptRecords final : public IQuickSetCodeSet {
public:
    void Set(const QuickSetCode& record) override { set.push_back(record); }
    void SetIfDefault(const QuickSetCode& record) override { ifDefault.push_back(record); }
    std::vector<QuickSetCode> set;
    std::vector<QuickSetCode> ifDefault;
};

inline SimulatedDevice& PlaceFrontEnd(SimulatedUnit& unit, int32_t slot, std::initializer_list<int32_t> addresses)
{
    SimulatedDevice& device = unit.PlaceDevice(slot);
    // Adds to the addresses the device already answers at instead of replacing them.
    device.answering.insert(addresses.begin(), addresses.end());
    return device;
}

inline std::u16string Text(UINT id) { return FrontEndText(id).ToU16String(); }

} // namespace frontend_testing
