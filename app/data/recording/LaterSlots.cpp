// The slots whose bodies belong to the comments of the recording: until those are built
// here they answer E_NOTIMPL.
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

HRESULT KymarMemData::AddComment(IKymarComment* /*comment*/)
{
    return E_NOTIMPL;
}

} // namespace Kymar
