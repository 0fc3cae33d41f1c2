#pragma once
// What a view reaches of its recording document. The document's data object answers it
// beside IDocument, so that a view finds it from the framework document it is given.
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/SettingsRegistrar.h"

namespace Kymar {
class KymarMemData;
}

class KymarViewDocument {
public:
    virtual IAutoKymarSelection* GetDocumentSelection() = 0;
    virtual Kymar::KymarMemData* GetMemData() = 0;
    // The registrar of the document's settings representation.
    virtual ISettingsRegistrar* GetSettingsRegistrar() = 0;
    // The user interface of the recording units.
    virtual IUnknown* GetTorvelUI() = 0;

protected:
    ~KymarViewDocument() = default;
};
