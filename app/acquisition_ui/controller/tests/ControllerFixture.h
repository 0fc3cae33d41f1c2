/*
 * Lets a test drive a controller by hand and read back what it did. A test sets up the channels,
 * the trigger setup and the script, calls Start, and then feeds in unit notifications and timer
 * calls. The client and the observer append what they hear to their own logs, which the test
 * compares in order. The script belongs to the fixture and is shared with the triggers made from
 * it, so a change during a run alters the current trigger's answers.
 */
#pragma once
// A controller over a fake unit: an observer and a client that log what they hear, a trigger
// whose positions and sweeps the test sets, the message boxes and the execution states caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/acquisition_ui/controller/DataAcquisitionController.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/acquisition_ui/testing/QuietDataSink.h"
#include "app/data/interfaces/IKymarData.h"
#include "app/data/interfaces/ISamplingStartCheck.h"
#include "base/errors/Errors.h"
#include "hardware/driver/trigger/TriggerCallback.h"
#include "hardware/unit/TriggerSetup.h"

namespace controller_test {

class LoggingObserver final : public DataAcquisitionObserver {
public:
    void SetSampling(bool on) override { log.push_back(on ? "sampling on" : "sampling off"); }
    void SetStatusText(const Kel::String& text) override
    {
        status = text;
        // Narrows each UTF-16 unit to one char, so log entries are only readable for ASCII texts;
        // compare other texts through status, which keeps the full string.
        log.push_back("status " + std::string(text.View().begin(), text.View().end()));
    }
    void NotifySamplingStarting(int32_t) override { log.push_back("starting"); }
    void NotifySamplingEnded(int32_t) override { log.push_back("ended"); }

    std::vector<std::string> log;
    Kel::String status;
};

// A client that logs its calls; AddSampledData answers from a list (then S_OK).
class LoggingClient : public QuietDataSink, public ISamplingStartCheck {
public:
    // The start check is handed out only while offersCheck is set, so the same object can play a
    // client with or without it.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IUnknown::iid || riid == IKymarDataSink::iid)
            *object = static_cast<IKymarDataSink*>(this);
        else if (riid == ISamplingStartCheck::iid && offersCheck)
            *object = static_cast<ISamplingStartCheck*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // The counts are constant because the client is a member of the fixture: releasing it must not
    // delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SamplingStarted() override
    {
        log.push_back("started");
        return S_OK;
    }
    HRESULT BeginSampling(IUnknown*, const TimeDate*, uint32_t low, uint32_t high, int32_t offset,
                          VARIANT_BOOL recording) override
    {
        // Joins the two halves into one 64-bit start tick: low 1000, high 0 and offset 250 while
        // recording give "begin 1000 250 recording".
        log.push_back("begin " + std::to_string((static_cast<uint64_t>(high) << 32) | low) + " " +
                      std::to_string(offset) + (recording ? " recording" : " monitoring"));
        return S_OK;
    }
    HRESULT AddSampledData(int32_t ticks) override
    {
        // Logged before the answer is chosen, so a hand-over that is answered with a failure still
        // appears in the list.
        added.push_back(ticks);
        if (answers.empty())
            return S_OK;
        const HRESULT answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    HRESULT EndSampling() override
    {
        log.push_back("end");
        return S_OK;
    }
    HRESULT FinishSampling() override
    {
        log.push_back("finish");
        return S_OK;
    }
    HRESULT Notify(uint32_t code, int32_t value) override
    {
        notes.push_back(code);
        (void)value;
        return S_OK;
    }
    // A refusal is not an error: the call returns S_OK either way, and the verdict is in ok. An
    // empty refusal text means the run may start.
    HRESULT CanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) override
    {
        *ok = refusal.IsEmpty() ? VARIANT_TRUE : VARIANT_FALSE;
        if (!refusal.IsEmpty())
            Kel::HandOutText(refusal, reason);
        return S_OK;
    }

    // Matches by prefix, so "begin" counts the begin entries whatever their ticks and mode.
    size_t Count(const std::string& what) const
    {
        size_t n = 0;
        for (const std::string& entry : log)
            n += entry.rfind(what, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> log;
    std::vector<int32_t> added;
    std::vector<HRESULT> answers;
    std::vector<uint32_t> notes;
    bool offersCheck = false;
    Kel::String refusal;
};

// A trigger whose record start, trigger tick, end tick, sweeps and wait the test sets.
class ScriptedTrigger final : public TriggerCallback {
public:
    struct Script {
        double start = 0;
        double trigger = 0;
        // Far beyond any tick a test reaches, so by default a record has no effective end tick.
        double end = 1e300;
        int32_t sweeps = 0;
        double wait = 0;
        // Negative until SetDelay is called, which tells "never set" from a delay of zero.
        double delaySet = -1;
    };
    // Keeps a reference, so the script must outlive every trigger made from it.
    explicit ScriptedTrigger(Script& script) : m_script(script) {}
    double GetRecordStart() override { return m_script.start; }
    double GetStartPosition() override { return m_script.start; }
    double GetTriggerPosition() override { return m_script.trigger; }
    double TakeEndPosition() override { return m_script.end; }
    int32_t GetSweepCount() override { return m_script.sweeps; }
    double GetWaitRemaining() override { return m_script.wait; }
    void SetDelay(double seconds) override { m_script.delaySet = seconds; }

private:
    Script& m_script;
};

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest();
    ~ControllerTest() override;

    // Every channel of the unit records at that interval.
    void RecordAt(double interval, int32_t channels = -1);
    HRESULT Start();
    // The texts of the boxes shown so far.
    std::vector<std::u16string> BoxTexts() const;
    // Dispatches the waiting messages of this thread.
    static void Pump();

    acquisition_testing::FakeUnitGlobal unit{8, 0};
    LoggingObserver observer;
    LoggingClient client;
    // The controller is given its address, so a test can edit it between runs without setting the
    // targets again.
    TriggerSetup setup;
    ScriptedTrigger::Script script;
    std::unique_ptr<DataAcquisitionController> controller;
    std::vector<Kel::MessageBoxCall> boxes;
    // Called from inside every box, while it is open.
    std::function<void()> whileBoxOpen;
    std::vector<uint32_t> executionStates;
    int triggersMade = 0;
    Kel::String message;

private:
    // Put back by the destructor so that one test's box capture does not reach into the next.
    Kel::AppMessageBoxFunction m_previousBox;
};

} // namespace controller_test
