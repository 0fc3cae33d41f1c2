#pragma once
// The host's report sections besides the program and the computer: contacts, the open
// documents and the recording hardware; and what is made of a list of sections: a section's
// text by its name, the XML configuration description, and the text that is copied.
#include <vector>

#include "app/shell/ConfigInfo.h"
#include "base/containers/SmartPtr.h"

// Takes over the reference the new section comes with.
Kel::COMPtr<IQuonConfigInfo> AdoptSection(IQuonConfigInfo* section);

class KelAddresses final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 50;
    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }
};

// The open recording documents (from the installed OpenRecordings).
class KymarDocuments final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 60;
    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }
};

// The recording units, their front ends and their pods (from the installed UnitsAccess);
// full is passed on when it is 1.
class DravexConfig final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 70;
    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }
};

class FrontEndConfig final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 80;
    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }
};

class PodsConfig final : public ConfigInfo {
public:
    static constexpr LONG kPosition = 90;
    Kel::String NameText() override;
    void WriteText(Kel::WOStream& stream, LONG full) override;
    LONG Position() override { return kPosition; }
};

// New contacts, documents, hardware, front-end and pod sections, in that order.
std::vector<Kel::COMPtr<IQuonConfigInfo>> HostReportSections();

using SectionList = std::vector<Kel::COMPtr<IQuonConfigInfo>>;

// The text (shown form) of the first section named so; S_FALSE and no text when none is.
HRESULT ConfigInfoText(const SectionList& sections, const Kel::String& name, IAutoKelString** text);

// "configuration-description" with one element per section but the contacts, its text in
// CDATA. Titles that are no XML names are spelt as the settings file spells its names.
Kel::String ConfigurationDescription(const SectionList& sections);

// The report as it is copied: the heading with the date, then each section but the
// contacts under a line of its title.
Kel::String CopiedReportText(const SectionList& sections, const Kel::String& date);

// An empty line, the section's name, an empty line and its text, to the boot log.
void LogConfigInfo(IQuonConfigInfo& section);
