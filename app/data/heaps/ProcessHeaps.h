#pragma once
// The process's sample heaps, one of each kind, handed out by heap type: 1 the discard
// heap, 2 the persistent heap (the buffer file of the disk buffer), 3 the standard heap.
#include <cstdint>

#include "app/data/interfaces/IHeap.h"

class StdHeap;
class DiscardHeap;

namespace KelUtil {

// The program's discard heap: 64 KiB pages in 2 MiB commits.
inline constexpr uint32_t kProgramDiscardBlockHint = 64024;
inline constexpr uint32_t kProgramDiscardChunkHint = 2048768;
// How far ahead of use its pages are made resident: a quarter of a page of 16 channels at
// 2000 ticks per pixel, which its thread fills faster than blocks are unpacked into it.
inline constexpr uint64_t kProgramDiscardPrefaultAhead = 64 * 1024 * 1024;

StdHeap& TheStdHeap();
// Built on first use, from the reservation that the discard-heap reserver made at start.
DiscardHeap& TheDiscardHeap();

// The budget of the discard heap, which holds the blocks read in from files: the setting
// when one was given, else the default for the machine's memory (DefaultDiscardBudget).
// Setting 0 goes back to the default; a heap already built takes the new budget at once.
uint64_t DiscardBudget();
void SetDiscardBudget(uint64_t bytes);

// The persistent heap is made by the document manager; until then, and after it is gone,
// there is none. The owner installs it here and takes it back (null).
void SetPersistentHeap(IHeap* heap);
IHeap* ThePersistentHeap();
bool IsPersistentHeapInUse();

// The heap of a type with a reference added; null and S_FALSE for any other type and for a
// persistent heap that is not there.
HRESULT GetHeapOfType(uint32_t type, IHeap** heap);

} // namespace KelUtil
