// The slots whose bodies belong to the sampling, comments, calculations, enumerators and
// edits of the recording: until those are built here they answer E_NOTIMPL (with their
// object outputs cleared).
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

HRESULT KymarMemData::CreateRecordEnum(uint32_t /*flags*/, uint32_t /*startId*/, uint32_t /*endId*/, int32_t /*channel*/, const double* /*scaling*/, IEnumFloatEx** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateRecordQueueEnum(uint32_t /*flags*/, int32_t /*record*/, int32_t /*channel*/, const double* /*scaling*/, IEnumFloatEx** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateLiveQueueEnum(uint32_t /*flags*/, int32_t /*channel*/, const double* /*scaling*/, IEnumFloatEx** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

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

HRESULT KymarMemData::AddOnLineSink(IOnLineDataSink* /*sink*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::RemoveOnLineSink(IOnLineDataSink* /*sink*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::EnumRecordRange(uint32_t /*flags*/, int32_t /*channel*/, int32_t /*record*/, int32_t /*firstTick*/, int32_t /*endTick*/, const double* /*scaling*/, IEnumFloatEx** out)
{
    if (out)
        *out = nullptr;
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

HRESULT KymarMemData::PrepareChannels(int32_t /*channelCount*/, uint32_t /*mask*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::SetChannelSetup(int32_t /*channel*/, IUnknown* /*setup*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetSinkOptions(int32_t* /*options*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::SamplingStarted(IUnknown* /*source*/)
{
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

HRESULT KymarMemData::Notify(uint32_t /*code*/, int32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateEmptyQueueEnum(IUnknown** out)
{
    if (out)
        *out = nullptr;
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

HRESULT KymarMemData::AddChildData(IUnknown* /*child*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::FindChildData(const GUID* /*id*/, IUnknown** child)
{
    if (child)
        *child = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::RemoveChildData(IUnknown* /*child*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::GetDependentChannels(int32_t /*channel*/, uint32_t* /*mask*/)
{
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
