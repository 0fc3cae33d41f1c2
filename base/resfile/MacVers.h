#pragma once
// Version records: the 'vers' resource of a resource fork, or a packed 32-bit version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ResourceRecord;

class Version {
public:
    // Development stages.
    static constexpr uint8_t kDevelopment = 0x20;
    static constexpr uint8_t kAlpha = 0x40;
    static constexpr uint8_t kBeta = 0x60;
    static constexpr uint8_t kRelease = 0x80;

    virtual ~Version() = default;
    virtual int GetMinorNumber() const = 0;
    // Tens digit of the major version x 1000 + its units digit x 100 + the minor number.
    virtual int GetNumber() const;

    uint8_t GetMajor() const { return m_major; }       // two BCD digits
    uint8_t GetMinorBugFix() const { return m_minorBugFix; }
    uint8_t GetMinor() const { return m_minorBugFix >> 4; }
    uint8_t GetBugFix() const { return m_minorBugFix & 0x0F; }
    uint32_t GetStage() const { return m_stage; }
    uint8_t GetNonRelease() const { return m_nonRelease; }
    uint16_t GetRegion() const { return m_region; }

protected:
    uint8_t m_major = 0;
    uint8_t m_minorBugFix = 0;
    uint32_t m_stage = 0;
    uint8_t m_nonRelease = 0;
    uint16_t m_region = 0;
};

class MacVers : public Version {
public:
    // Version 0.0 with empty texts.
    MacVers() = default;
    // From the bytes of a 'vers' resource; a null or short resource gives 0.0.
    MacVers(const uint8_t* resource, size_t length);
    explicit MacVers(const ResourceRecord& resource);
    // Major in bits 24-31, minor and bug-fix in 16-23, stage in 8-15, non-release number in 0-7.
    explicit MacVers(uint32_t packed);

    MacVers(const MacVers&) = default;
    MacVers& operator=(const MacVers&) = default;
    void CopyFrom(const MacVers& other) { *this = other; }

    // Minor number x 10 + the bug-fix number.
    int GetMinorNumber() const override;
    int GetNumber() const override;

    // "5.1.2", "5.0b3", "5.0fc1": composed on the first call and kept.
    const char* GetVersionString() const;
    const char* GetShortText() const { return m_texts.empty() ? "" : m_texts.data(); }
    const char* GetLongText() const { return m_texts.empty() ? "" : m_texts.data() + m_longTextOffset; }

private:
    // Short text, NUL, long text, NUL.
    std::vector<char> m_texts;
    size_t m_longTextOffset = 0;
    mutable std::string m_versionText;
    mutable bool m_composed = false;
};
