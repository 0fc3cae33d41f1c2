/*
 * Wires a controller to test doubles. The constructor redirects the application's message boxes
 * into a list and gives the controller lambdas for making triggers and setting execution states,
 * which write into the fixture. A test then calls RecordAt to put channels in use and Start to
 * begin a run, while Pump delivers posted messages on the calling thread.
 */
#include "app/acquisition_ui/controller/tests/ControllerFixture.h"

#include "platform/ui/MessageQueue.h"

namespace controller_test {

ControllerTest::ControllerTest()
{
    m_previousBox = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
        boxes.push_back(call);
        // Runs after the box is logged but before its answer is returned, so the callback acts
        // while the caller is still waiting on the box.
        if (whileBoxOpen)
            whileBoxOpen();
        return call.defaultAnswer;
    });
    controller = std::make_unique<DataAcquisitionController>(unit);
    controller->SetTriggerMaker([this](bool, uint32_t*, double, TriggerSetup&) {
        ++triggersMade;
        return std::unique_ptr<TriggerCallback>(new ScriptedTrigger(script));
    });
    controller->SetExecutionStateSetter([this](uint32_t flags) {
        executionStates.push_back(flags);
        return 0x80000000u;
    });
    controller->SetSamplingTargets(&client, &observer, &setup);
}

ControllerTest::~ControllerTest()
{
    // The controller's lambdas write to lists declared after it, which would otherwise be
    // destroyed before it.
    controller.reset();
    Kel::SetAppMessageBox(m_previousBox);
}

void ControllerTest::RecordAt(double interval, int32_t channels)
{
    // A negative count means every input channel; an explicit one takes the first channels and
    // must not exceed what the unit has.
    const int32_t count = channels < 0 ? unit.GetInChannelCount() : channels;
    for (int32_t i = 0; i < count; ++i) {
        unit.channels[static_cast<size_t>(i)]->SetSampleInterval(interval);
        unit.channels[static_cast<size_t>(i)]->SetRecording(true);
    }
}

HRESULT ControllerTest::Start() { return controller->StartSampling(message); }

std::vector<std::u16string> ControllerTest::BoxTexts() const
{
    std::vector<std::u16string> texts;
    for (const Kel::MessageBoxCall& call : boxes)
        texts.emplace_back(call.text.View());
    return texts;
}

void ControllerTest::Pump()
{
    MSG msg{};
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

} // namespace controller_test
