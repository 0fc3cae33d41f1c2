// The slots whose bodies belong to the sampling, comments, calculations, enumerators and
// edits of the recording: until those are built here they answer E_NOTIMPL (with their
// object outputs cleared).
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

HRESULT KymarMemData::GetChannelName(int32_t /*channel*/, IAutoKelString** name)
{
    if (name)
        *name = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarMemData::FormatPositionTimeText(uint32_t /*position*/, uint32_t /*flags*/, int32_t /*mode*/, IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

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

HRESULT KymarMemData::Notify(uint32_t /*code*/, int32_t /*value*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::CreateUnitsConversion(IUnknown* /*description*/, IUnitsConversion** conversion)
{
    if (conversion)
        *conversion = nullptr;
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

HRESULT KymarMemData::SetNextRecordChannel(int32_t /*channel*/, uint32_t /*kind*/, const BlockHeader* /*header*/, IUnitsConversion* /*conversion*/, IAutoKelString* /*settings*/)
{
    return E_NOTIMPL;
}

HRESULT KymarMemData::AddComment(IKymarComment* /*comment*/)
{
    return E_NOTIMPL;
}

} // namespace Kymar
