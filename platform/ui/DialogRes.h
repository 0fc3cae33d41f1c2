#pragma once
// A dialog template of a module looked up in one language, as a dialog is built from it.
#include <optional>

#include "platform/ui/Module.h"

class TDialogRes {
public:
    // The template `id` of `module` (the program's when null) in `language`, else the
    // module's template without a language; none when the module has neither.
    TDialogRes(const TModule* module, const TResId& id, LANGID language);

    bool IsOK() const { return m_template.has_value(); }
    // Null unless IsOK.
    const DialogTemplate* GetTemplate() const { return m_template ? &*m_template : nullptr; }

private:
    std::optional<DialogTemplate> m_template;
};
