#pragma once
// A file name taken apart as the Windows shell parses one: server, device, folder,
// name and extension. Either separator is accepted; the parts keep the text as given,
// so that putting all of them together gives the name back.
#include <string>
#include <string_view>

class TFileName {
public:
    enum TPart : unsigned {
        Server = 0x01,  // "\\server" of a network name
        Device = 0x02,  // "C:" of a drive name, "\share" of a network name
        Path = 0x04,    // the folders, with the final separator
        File = 0x08,    // the name without its extension
        Ext = 0x10,     // the extension with its dot
    };
    static constexpr unsigned Directory = Server | Device | Path;
    static constexpr unsigned FileExt = File | Ext;
    static constexpr unsigned All = Directory | FileExt;

    TFileName() = default;
    explicit TFileName(std::u16string_view name);

    // The chosen parts put together, in their order.
    std::u16string GetParts(unsigned parts) const;
    bool HasParts(unsigned parts) const;
    TFileName& SetPart(unsigned part, std::u16string_view text);
    std::u16string Canonical() const { return GetParts(All); }
    bool Exists() const;

private:
    std::u16string m_server;
    std::u16string m_device;
    std::u16string m_path;
    std::u16string m_file;
    std::u16string m_ext;
};
