/*
 * Keeps a copy of the module's template in the given language, else of a default TModule's without
 * a language.
 */
#include "platform/ui/DialogRes.h"

TDialogRes::TDialogRes(const TModule* module, const TResId& id, LANGID language)
{
    const DialogTemplate* found = module ? module->FindDialog(id, language) : TModule().FindDialog(id, language);
    if (!found && module)
        found = TModule().FindDialog(id);
    if (found)
        m_template = *found;
}
