// Reads arbitrary bytes as one comment record or as a segment's comment list, in every
// stream format: the reader gives comments or the stream's codes, never a crash. A record
// read is written back and must read again as the same comment.
#include "app/data/comments/CommentArray.h"
#include "app/data/comments/KymarComment.h"
#include "app/data/comments/fuzz/FuzzFramework.h"
#include "app/data/units/fuzz/FuzzStream.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

using namespace Kymar;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    comment_fuzz::InstallFuzzFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool asList = data[1] & 1;
    std::vector<uint8_t> bytes = units_fuzz::StreamBytes(data, size);
    // The mode byte is not part of the record.
    const size_t head = bytes.size() - (size - 1);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(head));
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    if (asList) {
        std::unique_ptr<CommentArray> list;
        const HRESULT hr = CommentArray::Read(&in, nullptr, bytes.size(), list);
        if (FAILED(hr) && list)
            __builtin_trap();
        return 0;
    }
    Kel::COMPtr<IKymarComment> comment(new Comment(nullptr, kCommentOwnFlags));
    if (FAILED(comment->Read(&in)))
        return 0;
    Kel::MemoryOutBuf written(64);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        if (FAILED(comment->Write(&out)))
            __builtin_trap();
    }
    Kel::ByteInBuf again(written.Data(), written.Size());
    Kel::BinInStreamImpl reread(&again, false);
    Kel::COMPtr<IKymarComment> copy(new Comment(nullptr, kCommentOwnFlags));
    if (FAILED(copy->Read(&reread)) || copy->IsSameAs(comment.get()) != S_OK)
        __builtin_trap();
    return 0;
}
