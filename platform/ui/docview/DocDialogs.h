#pragma once
// The open and save dialogs over a list of document templates: the filter lists the
// templates, and the filter the user confirmed names the template.
#include "platform/ui/commdlg/FileDialogs.h"

class TDocTemplate;

class TDvOpenSaveData : public TOpenSaveDialog::TData {
public:
    TDvOpenSaveData(DWORD flags, const char16_t* filter, const char16_t* customFilter, const char16_t* initialDir,
                    const char16_t* defExt, int filterIndex, TDocTemplate** templates, int templateCount)
        : TData(flags, filter, customFilter, initialDir, defExt, 0, filterIndex),
          TemplateList(templates),
          TemplateCount(templateCount)
    {
    }

    TDocTemplate** TemplateList;
    int TemplateCount;
};

class TDvFileOpenDialog : public TFileOpenDialog {
public:
    TDvFileOpenDialog(TWindow* parent, TDvOpenSaveData& data, const char16_t* title = nullptr)
        : TFileOpenDialog(parent, data, title)
    {
    }
};

class TDvFileSaveDialog : public TFileSaveDialog {
public:
    TDvFileSaveDialog(TWindow* parent, TDvOpenSaveData& data, const char16_t* title = nullptr)
        : TFileSaveDialog(parent, data, title)
    {
    }
};
