// The slots whose bodies belong to the sampling, comments, calculations, enumerators and
// edits of the recording: until those are built here they answer E_NOTIMPL (with their
// object outputs cleared).
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

HRESULT KymarMemData::GetLiveTicksAvailable(uint32_t /*flags*/, int32_t* /*ticks*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetChannelTitle(int32_t /*channel*/, uint32_t /*flags*/, IAutoKelString** title)
{
    if (title)
        *title = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetLiveChannelTicks(int32_t /*channel*/, int32_t* /*ticks*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetChannelInfoText(int32_t /*channel*/, uint32_t /*flags*/, IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::EnumLiveSamples(int32_t /*channel*/, int32_t /*first*/, IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateCopy(uint32_t /*copyFlags*/, IKymarData2** copy)
{
    if (copy)
        *copy = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::BeginSampling(IUnknown* /*source*/, uint32_t /*flags*/, int64_t /*startTick*/, int32_t /*a*/, int32_t /*b*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::AddSampledData(int32_t /*ticks*/, uint32_t /*flags*/, int32_t* /*added*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::EndSampling(uint32_t /*flags*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::FinishSampling(uint32_t /*flags*/)
{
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

HRESULT KymarMemData::SetNextRecordInfo(double /*secsPerTick*/, const TimeDate* /*start*/, int32_t /*timeOriginTick*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::SetNextRecordChannel(int32_t /*channel*/, uint32_t /*kind*/, const BlockHeader* /*header*/, IUnitsConversion* /*conversion*/, IAutoKelString* /*settings*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetFloatWriteBuffer(int32_t /*channel*/, int32_t /*ticks*/, float** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetInt16WriteBuffer(int32_t /*channel*/, int32_t /*ticks*/, int16_t** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::AddComment(IKymarComment* /*comment*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::EndRecordWriting(uint32_t /*flags*/)
{
    return E_NOTIMPL;
}

} // namespace Kymar
