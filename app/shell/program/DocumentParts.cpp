#include "app/shell/program/DocumentParts.h"

#include "app/data/units/UnitConversion.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/shell/ProgramParts.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

void InstallDocumentParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.makeDocManager = [](TApplication& application) -> TDocManager* {
        return new KymarDocMan(nullptr, &application);
    };
    parts.buildDocTemplates = [](IQuonApplication* application, TApplication& owner) {
        // Recordings carry their channels' unit conversions.
        UnitConvert::InstallUnitsLibrary();
        Kel::COMPtr<ISubject> applicationSubject;
        if (application)
            application->QueryInterface(ISubject::iid, applicationSubject.ClearForOutputVoid());
        ISubject* managerSubject = nullptr;
        if (auto* manager = dynamic_cast<KymarDocMan*>(owner.GetDocManager()))
            managerSubject = manager;
        BuildDocTemplates(applicationSubject.get(), managerSubject);
    };
}

} // namespace Kymar
