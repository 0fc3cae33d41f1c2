/*
 * Gives tests a command object that answers the framework's queries from public fields, and builds
 * bitmaps in memory for its images. A test constructs a FakeCommand, fills its image fields from
 * SolidDib() where it wants pictures, and hands it to the code under test, which reads it back
 * through the interface. The command keeps no reference count, so whoever created it must keep it
 * alive as long as it is in use.
 */
#pragma once
// What the main-window tests share: a command whose flags, toolbar place, texts and
// images the test chooses, and small packed pictures for its buttons.
#include <cstdint>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "platform/testing/ByteBuilder.h"
#include "platform/ui/Win.h"

namespace shell_window_test {

// A 24-bit packed DIB of one colour, `side` pixels square, with a light-grey border that
// the toolbar leaves out.
inline std::vector<uint8_t> SolidDib(COLORREF colour, int side = 16)
{
    // DIB rows are padded to a multiple of 4 bytes: a side of 16 needs 48 and no padding, a side
    // of 5 needs 15 and gets 16.
    const int stride = (side * 3 + 3) / 4 * 4;
    ByteBuilder bytes;
    // A BITMAPINFOHEADER for uncompressed 24-bit pixels. The positive height means the rows run
    // bottom up, which makes no difference to this symmetric picture. For a side of 16 the image
    // size is 48 * 16 = 768.
    bytes.U32(40).I32(side).I32(side).U16(1).U16(24).U32(0).U32(uint32_t(stride * side)).I32(0).I32(0).U32(0).U32(0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool border = x == 0 || y == 0 || x == side - 1 || y == side - 1;
            const COLORREF c = border ? RGB(192, 192, 192) : colour;
            // DIB pixels are stored blue first, the reverse of the RGB() argument order.
            bytes.U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c));
        }
        bytes.Zeros(size_t(stride - side * 3));
    }
    return bytes.Bytes();
}

class FakeCommand final : public IQuonCommand {
public:
    FakeCommand(ULONG menuId, const char16_t* toolbar, const char16_t* placement, ULONG flags,
                const char16_t* text = u"")
        : menuId(menuId), toolbar(toolbar), placement(placement), flags(flags), text(text)
    {
    }

    ULONG menuId;
    Kel::String toolbar;
    Kel::String placement;
    ULONG flags;
    Kel::String text;
    std::vector<uint8_t> image;
    std::vector<uint8_t> checkedImage;

    // Answers for two interfaces and sets the result to null for others.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonCommand::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants: Release() never deletes the object, so a command may be owned by a
    // unique_ptr.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetMenuPath(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetKey(ULONG) override { return E_NOTIMPL; }
    HRESULT SetBitmap(CommandBitmapHandle) override { return E_NOTIMPL; }
    HRESULT SetToolbarTexts(IAutoKelString*, IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetToolTipText(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT SetStatusText(IAutoKelString*) override { return E_NOTIMPL; }
    HRESULT GetKey(ULONG* key) override
    {
        *key = 0;
        return S_OK;
    }
    HRESULT GetId(TQuonId* id) override
    {
        *id = menuId;
        return S_OK;
    }
    HRESULT GetMenuPath(IAutoKelString** path) override
    {
        *path = nullptr;
        return S_OK;
    }
    HRESULT GetMenuText(IAutoKelString** out) override
    {
        return Kel::HandOutText(text, out);
    }
    HRESULT GetFlags(ULONG* out) override
    {
        *out = flags;
        return S_OK;
    }
    // The bitmap handle points into `image`, so it is valid only until that vector is changed or
    // the command dies. No image gives a null handle but still succeeds, unlike GetBitmap().
    HRESULT GetToolbarInfo(CommandBitmapHandle* bitmap, IAutoKelString** name, IAutoKelString** place) override
    {
        *bitmap = image.empty() ? nullptr : image.data();
        Kel::HandOutText(toolbar, name);
        return Kel::HandOutText(placement, place);
    }
    HRESULT GetMenuCommandId(ULONG* out) override
    {
        *out = menuId;
        return S_OK;
    }
    HRESULT ReleaseMenuCommandId() override { return S_OK; }
    HRESULT GetAccelerator(BYTE*, uint16_t*, uint16_t*) override { return E_NOTIMPL; }
    HRESULT GetBitmap(ULONG kind, CommandBitmapHandle* bitmap) override
    {
        // Any kind other than the second bitmap gets the plain image.
        std::vector<uint8_t>& chosen = kind == Quon::kSecondBitmap ? checkedImage : image;
        *bitmap = chosen.empty() ? nullptr : chosen.data();
        return chosen.empty() ? E_FAIL : S_OK;
    }
    HRESULT ModifyFlags(ULONG set, ULONG clear) override
    {
        // Clearing comes first, so a bit named in both arguments ends up set: flags 6 with set 3
        // and clear 2 become 4 | 3 = 7.
        flags = (flags & ~clear) | set;
        return S_OK;
    }
};

} // namespace shell_window_test
