#pragma once
// The OLE clipboard over the desktop's clipboard. A data object put on it renders its
// data only when someone asks (delayed rendering); flushing renders every format once
// and lets the object go, so that the data stays after it. Registered formats travel
// as MIME types of our own, text as plain text, an enhanced metafile also as a picture
// for other programs. Call these on the user-interface thread.
#include "platform/ole/DataObject.h"

// Puts the object on the clipboard (holding a reference); null empties a clipboard
// that this process owns.
HRESULT OleSetClipboard(IDataObject* dataObject);
// A data object over what the clipboard holds now, whoever put it there.
HRESULT OleGetClipboard(IDataObject** dataObject);
// Renders the current object's formats into the clipboard and releases the object.
HRESULT OleFlushClipboard();
// S_OK when the object is the one on the clipboard (and not flushed yet), else S_FALSE.
HRESULT OleIsCurrentClipboard(IDataObject* dataObject);

// Frees the medium's data, or releases pUnkForRelease when it is set.
void ReleaseStgMedium(STGMEDIUM* medium);

// A holder of data advise sinks. It lives here, beside ReleaseStgMedium, because the data it
// hands to sinks is released once they are told. A sink advised with ADVF_PRIMEFIRST is told
// at once; one with ADVF_ONLYONCE is dropped after it was told; one with ADVF_NODATA gets
// an empty medium.
HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder);
