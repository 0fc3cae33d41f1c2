// The slots whose bodies belong to the sampling, comments, calculations, enumerators and
// edits of the recording: until those are built here they answer E_NOTIMPL (with their
// object outputs cleared).
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

HRESULT KymarMemData::GetChannelTitle(int32_t /*channel*/, uint32_t /*flags*/, IAutoKelString** title)
{
    if (title)
        *title = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetChannelInfoText(int32_t /*channel*/, uint32_t /*flags*/, IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateCopy(uint32_t /*copyFlags*/, IKymarData2** copy)
{
    if (copy)
        *copy = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateEmpty(IKymarData2** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetCalcChainText(int32_t /*channel*/, IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::AddComment(IKymarComment* /*comment*/)
{
    return E_NOTIMPL;
}

} // namespace Kymar
