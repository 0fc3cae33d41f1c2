#pragma once
// A block of memory shared by name between processes, holding wide text.
#include "base/string/KelString.h"
#include "platform/kernel/FileSystem.h"

namespace Kel {

class NamedSharedMem {
public:
    // Creates the block sized for the text and copies the text into it, or opens the
    // block that another process (or another object) made under the name. Throws XKel
    // with the system error when the block cannot be mapped.
    NamedSharedMem(const String& name, const String& initialText);
    ~NamedSharedMem();
    NamedSharedMem(const NamedSharedMem&) = delete;
    NamedSharedMem& operator=(const NamedSharedMem&) = delete;

    // The block was made by another process, or the name was taken.
    bool Existed() const { return existed_; }
    bool IsMapped() const { return view_ != nullptr; }
    char16_t* Chars() const { return static_cast<char16_t*>(view_); }
    // The block's size in characters.
    unsigned Size() const { return size_; }
    // The block's text up to its size (or up to a NUL within it).
    String Text() const;
    const String& Name() const { return name_; }

private:
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    String name_;
    unsigned size_ = 0;
    bool existed_ = false;
};

}  // namespace Kel
