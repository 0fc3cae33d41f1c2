#pragma once
// What the recording window's edit commands ask of the recording document: its undo and
// print state and its undoable edits. A document that does not answer it leaves them
// disabled.
#include <cstdint>

#include "base/string/KelString.h"
#include "framework/client/messages/Selection.h"
#include "platform/com/Unknown.h"

namespace Kymar {

class KymarWindowEditing {
public:
    virtual bool CanPrint() = 0;
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual Kel::String UndoText() = 0;
    virtual Kel::String RedoText() = 0;
    // The selection's data for the view; the view is passed to the document's data services.
    virtual HRESULT CutSelection(IUnknown* view) = 0;
    virtual HRESULT CopySelection(IUnknown* view) = 0;
    virtual HRESULT PasteAtSelection() = 0;
    virtual HRESULT PasteAtEnd() = 0;
    // The undoable actions: the selection's data of all its channels, or all of a channel.
    virtual HRESULT ClearDataSelection(IAutoKymarSelection* selection) = 0;
    virtual HRESULT ClearChannel(int32_t channel) = 0;

protected:
    ~KymarWindowEditing() = default;
};

} // namespace Kymar
