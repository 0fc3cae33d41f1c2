// Playing a macro of 100,000 small steps synchronously (Play with no time budget) into a
// handler that counts them. Each iteration also sends the same messages to the same handler
// with QuonMessageSender::Send directly; the counter "ratio" is the player's time over the
// direct sends' time (the goal is at most 1.2).
#include <chrono>

#include <benchmark/benchmark.h>

#include "app/macros/player/MacroPlayer.h"
#include "app/macros/testing/MacroTestSupport.h"
#include "platform/ui/Application.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace macros_test;

constexpr int kSteps = 100000;

void BM_MacroPlayerSynchronousPlay(benchmark::State& state)
{
    EnsureToolkit();
    UseTestFramework();
    Kel::COMPtr<StepLog> target;
    target.Attach(new StepLog);
    std::vector<std::pair<uint16_t, ULONG>> steps(kSteps, {1, 0});
    Kel::COMPtr<IMessageContainer> macro = Container(steps);
    std::vector<Kel::COMPtr<IMessage>> messages;
    {
        Kel::COMPtr<IEnumMessages> all;
        macro->EnumMessages(all.ClearForOutput());
        IMessage* message = nullptr;
        ULONG fetched = 0;
        while (all->Next(1, &message, &fetched) == S_OK && fetched == 1) {
            messages.emplace_back(message);
            message->Release();
        }
    }
    Kymar::MacroPlayer* player = Kymar::CreateMacroPlayer(nullptr, nullptr, nullptr);
    QuonMessageSender direct;
    double played = 0;
    double sent = 0;
    for (auto _ : state) {
        target->steps.clear();
        target->steps.reserve(kSteps);
        player->AddMessageHandler(target.get());
        const auto start = Clock::now();
        player->Play(macro.get(), Kymar::IMacroPlayer::kNoBudget);
        const auto middle = Clock::now();
        for (const Kel::COMPtr<IMessage>& message : messages) {
            message->SetSender(nullptr);
            direct.Send(target.get(), message.get());
        }
        const auto end = Clock::now();
        played += std::chrono::duration<double>(middle - start).count();
        sent += std::chrono::duration<double>(end - middle).count();
        benchmark::DoNotOptimize(target->steps.size());
    }
    state.counters["ratio"] = sent > 0 ? played / sent : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
    if (IObjectFactory* factory = GetObjectFactory())
        factory->UnregisterClassObject(static_cast<IQuonClassObject*>(player));
    player->Release();
}
BENCHMARK(BM_MacroPlayerSynchronousPlay)->Unit(benchmark::kMillisecond);

} // namespace
