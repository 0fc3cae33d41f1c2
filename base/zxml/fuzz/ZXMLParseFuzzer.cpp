// Feeds arbitrary bytes to the XML reader in both line modes and exercises the
// writer and copies of whatever tree comes back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/zxml/ZXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZXMLParser parser;
    for (bool joinLines : {false, true}) {
        std::unique_ptr<ZXMLElement> root(parser.ParseText(text, joinLines));
        if (!root) {
            if (parser.GetErrorCode() >= 0 || parser.GetErrorText().empty())
                __builtin_trap();
            continue;
        }
        std::string written = root->ToString();
        std::unique_ptr<ZXMLElement> copy(root->Clone(nullptr));
        if (copy->ToString() != written)
            __builtin_trap();
        std::unique_ptr<ZXMLElement> again(parser.ParseText(written, joinLines));
    }
    return 0;
}
