#pragma once
// Copying a selection of a recording document to the clipboard, pasting recording data
// from it, and the live data objects that links into a document are served by.
#include "app/documents/clipboard/SelectedData.h"

namespace Kymar {

// The data object of the document's selection, shown by view (may be null): with copy, over
// a copy of the data; without, live on the document's recording. Null when the range is
// empty, its times cannot be taken or the data cannot be copied.
Kel::COMPtr<SelectedData> BuildSelectedData(ClipboardDocument& document, IUnknown* view, bool copy);

// Puts a copy of the selection on the clipboard; the link formats only when the document
// has a moniker. S_FALSE when there was nothing to copy.
HRESULT CopySelection(ClipboardDocument& document, IUnknown* view);

// Pastes the clipboard's recording data through the document's undoable paste: its result,
// or S_FALSE (nothing changed) while sampling, without the format, or when the data cannot
// be read.
HRESULT PasteRecordingData(ClipboardDocument& document, bool insert);

// Reads the whole recording in the storage into a scratch recording through the checked
// readers: S_OK, or the first failure.
HRESULT CheckRecordingStorage(IStorage* storage);

} // namespace Kymar
