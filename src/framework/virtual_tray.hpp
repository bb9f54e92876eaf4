#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "framework/tray.hpp"

namespace dornavelt::framework {

class BridgeFrontend;

// The tray of the headless front end: keeps each icon's menu as data. With the bridge's test hooks, a test reads the
// menu (GET /__dornavelt/test/tray) and selects an item as a click would (POST /__dornavelt/test/tray/select with
// {"id": ITEM}).
class VirtualTray final : public TrayHost {
public:
    VirtualTray();
    ~VirtualTray() override;

    std::expected<void, std::string> add_icon(TrayIconOptions options) override;
    TrayIcon* find_icon(std::string_view id) override;

    // Serves the two test routes for the icon `icon_id`; before the bridge starts.
    void add_test_hooks(BridgeFrontend& bridge, const std::string& icon_id);

private:
    class Icon;
    // Selects the item named by the body as a click would, or says why not.
    std::expected<void, std::string> select(const std::string& icon_id, const nlohmann::json& body);

    std::map<std::string, std::unique_ptr<Icon>, std::less<>> icons_;
};

}  // namespace dornavelt::framework
