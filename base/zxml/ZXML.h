#pragma once
// The base library's small XML tree: elements with attributes, text or CDATA and
// children, a writer that turns a tree into text and a reader that turns text back
// into a tree. Strings are narrow (the program's code page, UTF-8); callers convert
// from and to wide text themselves.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

class ZXMLElement {
public:
    using AttributeMap = std::map<std::string, std::string>;
    using ChildList = std::vector<ZXMLElement*>;

    ZXMLElement() = default;
    // Copies are deep; the copy has no parent.
    ZXMLElement(const ZXMLElement& other);
    ZXMLElement& operator=(const ZXMLElement& other);
    // Deletes the children; does not unlink itself from a parent.
    virtual ~ZXMLElement();

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::string GetText() const { return m_text; }
    void SetText(const std::string& text);
    void SetCDATA(const std::string& text);
    bool IsCDATA() const { return m_cdata; }

    // False and an empty value when absent.
    bool GetAttribute(const std::string& name, std::string& value) const;
    // False, keeping the old value, when the name is present.
    bool AddAttribute(const std::string& name, const std::string& value);
    const AttributeMap& GetAttributes() const { return m_attributes; }

    ZXMLElement* GetParent() const { return m_parent; }
    const ChildList& GetChildren() const { return m_children; }

    // The new child is owned by this element.
    ZXMLElement* AddChild(const std::string& name, const std::string& text);
    ZXMLElement* AddChildCopy(const ZXMLElement* element);
    // A deep copy whose parent is the given pointer; owned by the caller.
    ZXMLElement* Clone(ZXMLElement* parent) const;
    // Takes a deep copy of the other's name, text, CDATA flag, attributes and children.
    void Assign(const ZXMLElement* other);

    // The XML text of this element and its subtree, without indentation.
    std::string ToString() const;

private:
    void AppendXml(std::string& out) const;
    void DeleteChildren();
    // Appends what the parser has built; the element takes ownership.
    void AdoptChild(ZXMLElement* child);

    friend class ZXMLElementReader;

    std::string m_name;
    std::string m_text;
    AttributeMap m_attributes;
    bool m_cdata = false;
    ZXMLElement* m_parent = nullptr;
    ChildList m_children;
};

class ZXMLParser {
public:
    // Error codes of the last operation.
    static constexpr int32_t kFileNotFoundOrEmpty = -1;
    static constexpr int32_t kJunkBeforeHeader = -2;
    static constexpr int32_t kMissingHeaderEnd = -3;
    static constexpr int32_t kParseError = -4;
    static constexpr int32_t kMismatchedCData = -5;
    static constexpr int32_t kBadEntity = -6;
    static constexpr int32_t kUnmatchedTag = -7;
    static constexpr int32_t kCDataEndOutside = -8;
    static constexpr int32_t kBadNameStart = -9;

    // Paths longer than this are refused by ReadFile.
    static constexpr size_t kMaxPathLength = 256;
    // Elements nested deeper than this are refused with kParseError.
    static constexpr int kMaxNestingDepth = 1000;

    // The root, owned by the caller; null with the error code and text set.
    ZXMLElement* ParseText(const std::string& text, bool joinLines);
    ZXMLElement* ParseFile(const char* path, bool joinLines);
    // Throws std::runtime_error when the path has no narrow form.
    ZXMLElement* ParseFileW(const WCHAR* path, bool joinLines);

    // 0, or -1 (and empty text) when the path is too long. A file that cannot be
    // read gives empty text and 0. Line ends are read as "\n".
    int ReadFile(const char* path, std::string& text) const;
    // The header, a line break and the tree, with CR LF line ends; false when the
    // file cannot be opened.
    bool WriteFile(const char* path, const ZXMLElement* root) const;
    // What WriteFile writes, for callers that store the text their own way.
    std::string FileText(const ZXMLElement* root) const;
    // The bytes of a file as ReadFile reads them: each CR LF pair becomes one "\n".
    static std::string TextOfFile(std::string_view bytes);

    // The version header of the last document parsed, or the default one.
    std::string GetHeader() const;
    int32_t GetErrorCode() const { return m_errorCode; }
    const std::string& GetErrorText() const { return m_errorText; }

private:
    std::string m_header;
    int32_t m_errorCode = 0;
    std::string m_errorText;
};

// The ELF (PJW) hash over 16-bit characters, starting from the seed.
uint32_t HashWideString(const WCHAR* text, uint32_t seed);
// The same hash continued over length bytes, each added as a signed number.
uint32_t HashBytes(const void* data, size_t length, uint32_t seed);
