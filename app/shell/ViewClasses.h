#pragma once
// The host's view class objects (zoom view, comments view, recording window): each names
// its view, lists the one document interface it shows and makes its views through the
// views' own code; the window of an extension's view; and which document templates take
// files.
#include "app/shell/ProgramParts.h"
#include "framework/client/docview/DocumentClasses.h"

class HostViewClass final : public OwlDocViewClassBase {
public:
    explicit HostViewClass(ViewClassPart part);

    HRESULT GetClassId(TQuonId* id) override;
    HRESULT CreateView(IDocument* site, IDocView2** view) override;
    HRESULT EnumInterfaces(IEnumInterface** interfaces) override;
    HRESULT BuildCommandGroup(IQuonCommandHandler* handler) override;

    ULONG Flags() const { return m_part.flags; }
    ULONG InterfaceNumber() const { return m_part.interfaceNumber; }
    IQuonCommandGroup* CommandGroup() const { return m_commandGroup.get(); }

private:
    ~HostViewClass() override = default;

    ViewClassPart m_part;
    Kel::COMPtr<IQuonCommandGroup> m_commandGroup;
};

// The view window of an extension's view class (asked of the object factory); null when
// the class is unknown or no extension view can be made.
TWindow* CreateExtensionView(TQuonId viewClassId, TWindow* parent, ULONG value);

// False for no template, and for a template without a default extension that is hidden
// from every list (it takes no files of its own).
bool TemplateAcceptsFiles(const TDocTemplate* docTemplate);
