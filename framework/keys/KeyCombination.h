#pragma once
// A command's shortcut: Windows accelerator flags and a key code. A plain value, so that
// messages can carry one without the command and window libraries.
#include <cstdint>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"

class KeyCombination {
public:
    // Accelerator flag bits, as an accelerator table entry has them.
    static constexpr uint32_t kVirtualKey = 0x01;
    static constexpr uint32_t kShift = 0x04;
    static constexpr uint32_t kControl = 0x08;
    static constexpr uint32_t kAlt = 0x10;

    KeyCombination() = default;
    KeyCombination(uint32_t key, uint32_t flags) : m_flags(flags), m_key(key) {}
    // Packed form: flags in the low 16 bits, key in the high 16 bits.
    static KeyCombination FromPacked(uint32_t packed) { return KeyCombination(packed >> 16, packed & 0xFFFF); }
    // Ctrl and a character (no virtual-key bit).
    static KeyCombination Ctrl(char c) { return KeyCombination(static_cast<uint32_t>(static_cast<int32_t>(c)), kControl); }

    uint32_t Flags() const { return m_flags; }
    uint32_t Key() const { return m_key; }
    uint32_t Packed() const { return m_flags | (m_key << 16); }
    bool IsEmpty() const { return m_flags == 0 && m_key == 0; }

    friend bool operator==(const KeyCombination& a, const KeyCombination& b)
    {
        return a.m_flags == b.m_flags && a.m_key == b.m_key;
    }

    // The modifiers ("Ctrl+", "Shift+", "Alt+") and the key's name; without always, an
    // empty key gives an empty text.
    Kel::String GetText(bool always) const;

    // Stream form: word16 1, word32 flags, word32 key. Failures of the stream throw XKel.
    void Write(IBinOutStream* stream) const;
    // Reads the stream form, converting the older key format (no marker, or marker 0).
    void Read(IBinInStream* stream);

private:
    uint32_t m_flags = 0;
    uint32_t m_key = 0;
};

namespace Quon {
// String ids of the program's key names.
inline constexpr UINT kDelKeyStringId = 18210;
inline constexpr UINT kLeftKeyStringId = 18211;
inline constexpr UINT kRightKeyStringId = 18212;
} // namespace Quon
