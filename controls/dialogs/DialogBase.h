#pragma once
// The base of the dialogs of the host and of every extension module: the dialog's
// template is taken from the module in the application's language, so that a module
// carrying its dialogs in several languages shows the running application's.
#include "platform/ui/Dialog.h"

namespace Kel {

// The running application's language: the application object's answer, else the window
// layer's application language, else LANG_NEUTRAL.
LANGID ApplicationLanguageId(const TWindow* parent);

class DialogBase : public TDialog {
public:
    DialogBase(TWindow* parent, const TResId& resId, TModule* module = nullptr);
};

}  // namespace Kel
