#pragma once
// The framework the fuzz targets that read comment records stand in: comment kinds are
// QuonIds, and the legacy event kind is asked of the framework's dynamic ids.
#include "framework/client/QuonAccess.h"
#include "framework/quon/server/testing/FrameworkServices.h"

namespace comment_fuzz {

class FuzzFramework final : public quon_test::FrameworkServices {};

inline void InstallFuzzFramework()
{
    static FuzzFramework* framework = new FuzzFramework();
    UseFrameworkObject(framework);
}

} // namespace comment_fuzz
