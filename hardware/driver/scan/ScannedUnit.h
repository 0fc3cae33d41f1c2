#pragma once
// The unit-global object the scan builds for a recognised unit: a DXGlobalsS that owns the
// connection it was made from (kept until the unit object is gone), describes its link and
// writes its whole configuration report.
#include <memory>

#include "base/string/KelString.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/unit/DXGlobalsS.h"

namespace scan_detail {
// Constructed before the unit object and destroyed after it.
struct OwnedLink {
    explicit OwnedLink(std::unique_ptr<TVConnection> connection) : link(std::move(connection)) {}
    std::unique_ptr<TVConnection> link;
};
} // namespace scan_detail

class ScannedUnit final : private scan_detail::OwnedLink, public DXGlobalsS {
public:
    ScannedUnit(std::unique_ptr<TVConnection> connection, const Kel::String& name, TSplashWindow* splash,
                const Startup& startup = Startup());

    TVConnection* GetConnection() const override { return link.get(); }
    bool GetLinkDescription(Kel::String& text) const override;
    int32_t GetIICAccessCount() const override { return IICAccessCount(); }
    int32_t GetFoundFrontEndCount() override { return static_cast<int32_t>(FrontEnds().size()); }
    FrontEnd* GetFoundFrontEnd(int32_t index) override;
    void WriteConfigurationReport(Kel::WOStream& stream, bool verbose) override;
};

// The scan's maker of unit objects in the program.
std::unique_ptr<DXGlobal> MakeScannedUnit(std::unique_ptr<TVConnection> connection, const Kel::String& name,
                                          TSplashWindow* splash);
