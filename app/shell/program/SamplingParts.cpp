#include <utility>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/DravexHardware.h"
#include "app/documents/settings/DocumentClass.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/program/DocumentParts.h"

namespace Kymar {

// After the start-up has opened the units, new documents and the default settings sit on the
// first unit found, so that the first document the program makes samples from it through that
// unit's controller.
void InstallSamplingParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.startUpAcquisition = [scan = std::move(parts.startUpAcquisition)](int fileArguments, TSplashWindow* splash) {
        if (scan && !scan(fileArguments, splash))
            return false;
        DravexClass* units = GetDravexClassObject();
        DravexHardware* first = units ? units->Unit(0) : nullptr;
        KymarDocumentClass* documents = GetKymarDocumentClass();
        if (first && first->Controller() && documents)
            documents->SetUnit(static_cast<IDravexHardware*>(first));
        return true;
    };
    parts.releaseUnits = [release = std::move(parts.releaseUnits)] {
        if (KymarDocumentClass* documents = GetKymarDocumentClass())
            documents->SetUnit(nullptr);
        if (release)
            release();
    };
}

} // namespace Kymar
