/*
 * Picks the language for a dialog and loads the dialog's template from the given module in that
 * language. The constructor asks for the language while it initialises its bases, so the choice is
 * fixed before any window exists.
 */
#include "controls/dialogs/DialogBase.h"

#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogRes.h"

namespace Kel {

LANGID ApplicationLanguageId(const TWindow* parent)
{
    COMPtr<IQuonApplication> application;
    LANGID language = 0;
    if (SUCCEEDED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                   application.ClearForOutputVoid())) &&
        application && SUCCEEDED(application->GetLanguageId(&language)))
        return language;
    TApplication* app = parent ? parent->GetApplication() : GetApplicationObject();
    return app ? app->GetLangId() : LANGID(0);
}

// TWindow is a virtual base, so this class has to initialise it itself besides TDialog.
DialogBase::DialogBase(TWindow* parent, const TResId& resId, TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, resId, TDialogRes(module, resId, ApplicationLanguageId(parent)).GetTemplate(), AutoDelete, module)
{
}

}  // namespace Kel
