#pragma once
// The clipboard formats of a copied selection and their renderers: the program's own
// format (the range as recording streams in a compound file), tab-separated text, a page
// picture, and the two formats of a link to the range.
#include <cstdint>

#include "app/documents/clipboard/SelectedData.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Metafile.h"

namespace Kymar {

// The registered format names.
inline constexpr char16_t kOwnFormatName[] = u"KymarData";
inline constexpr char16_t kLinkSourceFormatName[] = u"Link Source";
inline constexpr char16_t kLinkSourceDescriptorFormatName[] = u"Link Source Descriptor";

CLIPFORMAT OwnClipboardFormat();

// The picture's frame in 0.01 mm: 190 mm by 130 mm.
inline constexpr int kPictureFrameWidth = 19000;
inline constexpr int kPictureFrameHeight = 13000;
// The picture's frame in the pixels of a device of that resolution and size (mm), truncated.
TRect PictureRect(int horzRes, int vertRes, int horzSizeMm, int vertSizeMm);

// The fixed head of a link source descriptor; the names follow it.
struct ObjectDescriptor {
    ULONG cbSize = 0;
    CLSID clsid{};
    DWORD dwDrawAspect = 0;
    struct {
        LONG cx = 0;
        LONG cy = 0;
    } sizel;
    struct {
        LONG x = 0;
        LONG y = 0;
    } pointl;
    DWORD dwStatus = 0;
    DWORD dwFullUserTypeName = 0;
    DWORD dwSrcOfCopy = 0;
};
static_assert(sizeof(ObjectDescriptor) == 52);

namespace KelRenderer {

class KymarDataAsCustom final : public Renderer<SelectedData, StorageMedium> {
public:
    explicit KymarDataAsCustom(HWND owner);
    IStorage* Produce(SelectedData& owner) override;
};

class KymarDataAsText final : public Renderer<SelectedData, GlobalMedium> {
public:
    explicit KymarDataAsText(HWND owner);
    HGLOBAL Produce(SelectedData& owner) override;
};

class KymarDataAsMetafileRenderer final : public Renderer<SelectedData, MetafileMedium> {
public:
    explicit KymarDataAsMetafileRenderer(HWND owner);
    HENHMETAFILE Produce(SelectedData& owner) override;
};

class KymarDataAsLink final : public Renderer<SelectedData, StreamMedium> {
public:
    explicit KymarDataAsLink(HWND owner);
    IStream* Produce(SelectedData& owner) override;
};

class KymarDataAsLinkSrcDescriptor final : public Renderer<SelectedData, GlobalMedium> {
public:
    KymarDataAsLinkSrcDescriptor();
    HGLOBAL Produce(SelectedData& owner) override;
};

} // namespace KelRenderer
} // namespace Kymar
