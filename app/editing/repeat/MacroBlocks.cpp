/*
 * Turns a document's block messages and its wait for sampling into work for the macro player. A
 * block's steps are pushed together with a condition object that decides whether another pass
 * follows, and the selection conditions look at the document through its block face. A wait
 * becomes a pause condition that asks the document whether it is sampling.
 */
#include "app/editing/repeat/MacroBlocks.h"

#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/repeat/RepeatSteppers.h"
#include "app/macros/conditions/BlockConditions.h"

namespace Kymar {

HRESULT PushMacroBlock(IMacroPlayer& player, DKymarDocument& document, IMessage* block, MacroBlockRun run,
                       ULONG count)
{
    Kel::COMPtr<IMessageContainer> steps;
    if (!block || FAILED(block->QueryInterface(IMessageContainer::iid, steps.ClearForOutputVoid())) || !steps)
        return E_INVALIDARG;
    Kel::COMPtr<IBlockDocument> face = BlockDocumentOf(document);
    Kel::COMPtr<IMacroBlockTerminationCondition> condition;
    // The count matters only to RepeatN; the other kinds decide from the document.
    switch (run) {
    case MacroBlockRun::RepeatN: condition = new RepeatNTermination(count); break;
    case MacroBlockRun::RepeatWhileSelectionIn: condition = new RepeatWhileSelectionInContinuation(face.get()); break;
    case MacroBlockRun::RepeatWithinSelection: condition = new RepeatWithinSelectionContinuation(face.get()); break;
    case MacroBlockRun::RepeatSelect: condition = new RepeatSelectContinuation(face.get()); break;
    case MacroBlockRun::MultiAddInterval: {
        // This kind takes its settings from the message itself, so a message of another class is
        // refused before anything is pushed.
        auto* settings = dynamic_cast<RepeatSelectIntervalMsg*>(block);
        if (!settings)
            return E_INVALIDARG;
        condition = new MultiAddInterval(face.get(), settings->Data(), kMostBlockSelections);
        break;
    }
    }
    return player.PushBlock(steps.get(), condition.get());
}

HRESULT PauseWhileSampling(IMacroPlayer& player, DKymarDocument& document, const Kel::String& status)
{
    DocumentUnit* unit = document.GetUnit();
    Kel::COMPtr<ISubject> subject;
    // Without a unit the subject stays null, and the pause is set up all the same.
    if (unit && unit->Unit())
        unit->Unit()->QueryInterface(ISubject::iid, subject.ClearForOutputVoid());
    // The callback keeps this bare pointer, so the document has to outlive the pause.
    DKymarDocument* sampled = &document;
    Kel::COMPtr<IMacroPlayerPauseCondition> pause;
    pause.Attach(MacroPlayerRestarter::Create(
        [sampled](bool* sampling) {
            *sampling = sampled->IsSampling();
            return S_OK;
        },
        subject.get(), &player, status));
    return player.SetPauseCondition(pause.get());
}

} // namespace Kymar
