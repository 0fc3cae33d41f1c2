#pragma once
// What the recording document's block, wait and pause steps do with the macro player: each
// block message becomes a block of the player with the condition of its kind, and a wait
// while sampling becomes a pause that ends when the document's unit stops.
#include <cstdint>

#include "app/documents/recording/DocumentEvents.h"
#include "app/macros/interfaces/MacroInterfaces.h"
#include "base/string/KelString.h"

namespace Kymar {

class DKymarDocument;

// The most selections a repeat-select-every block makes.
inline constexpr int32_t kMostBlockSelections = 0x3FFF;

// Opens the block message's steps as the player's innermost block; count: the passes of a
// counted repeat. The player's answer, or E_INVALIDARG for a message without steps.
HRESULT PushMacroBlock(IMacroPlayer& player, DKymarDocument& document, IMessage* block, MacroBlockRun run,
                       ULONG count);

// Pauses the player until the document's unit no longer samples.
HRESULT PauseWhileSampling(IMacroPlayer& player, DKymarDocument& document, const Kel::String& status);

} // namespace Kymar
