#pragma once
// The program's recording windows as the documents' services find them.
#include "framework/interfaces/DocumentInterfaces.h"
#include "framework/interfaces/QuonLib.h"

class TDocument;
class TView;

namespace Kymar {
class KymarWindowView;

// The document's open view of the view class (a recording window, a module's window or a
// Data Pad view) with the instance number, or any instance for kAnyViewInstance; null when
// none is open.
TView* FindDocumentView(TDocument& document, TQuonId viewClassId, ULONG instance);
// The framework face of such a view: the hosted view of a recording-type window, the
// aggregated face of a Data Pad view; null for other views.
IDocView2* DocumentViewFace(TView* view);
// The document window that holds the view comes to the top, restored when it was iconic.
void BringDocumentViewToTop(TView* view);
// The window of the document's first recording window, or null.
KymarWindowView* RecordingWindowOf(TDocument& document);
} // namespace Kymar
