#pragma once
// What a recording document uses of its data object, the document as the framework and
// the modules see it (the data-info layer above makes it): the recording, the marker and
// the undo history it holds, its framework faces, the events it raises, the selection.
#include "app/editing/Executor.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/DocumentInterfaces.h"

namespace Kymar {

class DKymarDocument;
class KymarMemData;
class Marker;

class DocumentDataInfo {
public:
    // Its IUnknown: the one reference the document holds is on it.
    virtual IUnknown* Identity() = 0;
    virtual KymarMemData* Recording() = 0;
    virtual Marker& DataMarker() = 0;
    virtual Executor& UndoHistory() = 0;
    virtual IDocument* DocumentFace() = 0;
    virtual IMessageHandler* HandlerFace() = 0;
    // The data object's own message sender.
    virtual QuonMessageSender& OwnSender() = 0;
    // The subject of the framework document, on which document events are raised.
    virtual ISubject* DocumentSubject() = 0;
    virtual HRESULT RaiseEvent(TQuonId eventId, void* data) = 0;
    virtual IAutoKymarSelection* Selection() = 0;
    // Makes the selection the document's, remembered in its settings.
    virtual HRESULT SetSelection(IAutoKymarSelection* selection) = 0;
    // Forgets the selections Back and Forward step through: an edit makes them stale.
    virtual void ClearSelectionHistory() = 0;
    // Replays the stored selection message of the settings.
    virtual void RestoreSelection() = 0;
    virtual void CreateViews(uint32_t flags) = 0;
    virtual IPersistStorageDocument* FrameworkPersistence() = 0;
    // Closes the framework document and forgets the recording's data: the document goes.
    virtual void CloseAndClear() = 0;
    // A channel's units conversion: mode 0 the channel and all its data, 1 the selected
    // data, 2 the settings only.
    virtual HRESULT SetUserUnits(LONG context, LONG mode, LONG channel, IUnknown* conversion) = 0;

protected:
    ~DocumentDataInfo() = default;
};

// Makes a document's data object with one reference, null when it cannot; the data-info
// layer installs it.
using DataInfoCreator = DocumentDataInfo* (*)(DKymarDocument& document, IUnknown* ownerSubject);
void SetDataInfoCreator(DataInfoCreator creator);
DataInfoCreator GetDataInfoCreator();

} // namespace Kymar
