#pragma once
// The system's own result codes: one block 0x80048200 + i of FACILITY_ITF.
#include "platform/com/HResult.h"

namespace Kel {

inline constexpr HRESULT kOwnCodeBase = ToHResult(0x80048200);
inline constexpr HRESULT KEL_E_MAPSTREAMREAD = ToHResult(0x80048200);
inline constexpr HRESULT KEL_E_OUTOFRANGE = ToHResult(0x80048201);
inline constexpr HRESULT KEL_E_UNEXPECTEDVALUE = ToHResult(0x80048202);
inline constexpr HRESULT KEL_E_ARRAYSIZE = ToHResult(0x80048203);
inline constexpr HRESULT KEL_E_NEWERVERSION = ToHResult(0x80048204);
inline constexpr HRESULT KEL_E_NEWERVERSION2 = ToHResult(0x80048205);
inline constexpr HRESULT KEL_E_NOTVALIDFILE = ToHResult(0x80048206);
inline constexpr HRESULT KEL_E_MAPPEDFILECORRUPT = ToHResult(0x80048208);
// Silent codes: 0x8004820F and 0x80048211 are never reported; 0x80048210 and 0x80048211
// add no text to an exception's message.
inline constexpr HRESULT KEL_E_SILENT = ToHResult(0x8004820F);
inline constexpr HRESULT KEL_E_BADARITHMETIC = ToHResult(0x80048210);
inline constexpr HRESULT KEL_E_SILENT2 = ToHResult(0x80048211);
inline constexpr HRESULT KEL_E_BADOUTPUTSTREAM = ToHResult(0x80048212);

// String resources of the texts.
inline constexpr UINT IDS_ERR_MAPSTREAMREAD = 57345;
inline constexpr UINT IDS_ERR_OUTOFRANGE = 57346;
inline constexpr UINT IDS_ERR_UNEXPECTEDVALUE = 57347;
inline constexpr UINT IDS_ERR_ARRAYSIZE = 57348;
inline constexpr UINT IDS_ERR_NEWERVERSION = 57349;
inline constexpr UINT IDS_ERR_EMPTY1 = 57350;
inline constexpr UINT IDS_ERR_MAPPEDFILECORRUPT = 57351;
inline constexpr UINT IDS_ERR_NOTVALIDFILE = 57352;
inline constexpr UINT IDS_ERR_EMPTY2 = 57354;
inline constexpr UINT IDS_ERR_CANNOTREAD = 57355;
inline constexpr UINT IDS_ERR_CANNOTREADUNKNOWN = 57356;
inline constexpr UINT IDS_ERR_BADOUTPUTSTREAM = 57358;

} // namespace Kel
