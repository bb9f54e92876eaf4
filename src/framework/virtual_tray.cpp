/*
 * Keeps tray icons as plain data, so that a menu can be read and clicked over HTTP without a
 * desktop. The two test routes look their icon up at each request, so they see the menu set_menu
 * stored last and may be registered before the icon is added. A click passes through select, which
 * checks it against that menu before it calls the icon's handler.
 */
#include "framework/virtual_tray.hpp"

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "framework/bridge_frontend.hpp"

namespace dornavelt::framework {

class VirtualTray::Icon final : public TrayIcon {
public:
    explicit Icon(TrayIconOptions options) : options_(std::move(options)) {}

    std::expected<void, std::string> set_menu(Menu menu) override {
        options_.menu = std::move(menu);
        return {};
    }

    const Menu& menu() const { return options_.menu; }
    const MenuEventHandler& handler() const { return options_.on_menu_event; }

private:
    TrayIconOptions options_;
};

namespace {

// Only what a user could click: an enabled item, at any depth.
bool has_enabled_item(const Menu& menu, std::string_view id) {
    for (const auto& entry : menu) {
        if (entry.kind == MenuEntryKind::Item && entry.enabled && entry.id == id) return true;
        // A submenu's own identifier is never a match; only the items inside it are.
        if (entry.kind == MenuEntryKind::Submenu && has_enabled_item(entry.children, id)) return true;
    }
    return false;
}

}  // namespace

std::expected<void, std::string> VirtualTray::select(const std::string& icon_id, const nlohmann::json& body) {
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return std::unexpected("No tray icon");
    if (!body.is_object() || !body.contains("id") || !body.at("id").is_string()) {
        return std::unexpected("The body needs the item's identifier in \"id\"");
    }
    const std::string id = body.at("id").get<std::string>();
    // Checked against the menu as it stands now, so an item that set_menu has since removed or
    // disabled is refused.
    if (!has_enabled_item(it->second->menu(), id)) return std::unexpected("No enabled tray item " + id);
    // An icon without a handler accepts the click and does nothing.
    if (it->second->handler()) it->second->handler()(id);
    return {};
}

// Defined here, where Icon is complete: destroying the map's unique_ptr values needs its
// destructor, and the header only declares it.
VirtualTray::VirtualTray() = default;
VirtualTray::~VirtualTray() = default;

std::expected<void, std::string> VirtualTray::add_icon(TrayIconOptions options) {
    // Copied first, because options is moved into the Icon in the same call that takes the key.
    std::string id = options.id;
    if (icons_.contains(id)) return std::unexpected("a tray icon with the identifier " + id + " exists already");
    icons_.emplace(std::move(id), std::make_unique<Icon>(std::move(options)));
    return {};
}

TrayIcon* VirtualTray::find_icon(std::string_view id) {
    auto it = icons_.find(id);
    // The map keeps ownership; no method here removes an icon, so the pointer lasts as long as the
    // tray.
    return it == icons_.end() ? nullptr : it->second.get();
}

// Both hooks capture this, so the tray must outlive their use by the bridge.
void VirtualTray::add_test_hooks(BridgeFrontend& bridge, const std::string& icon_id) {
    bridge.add_test_hook({"GET", "/__dornavelt/test/tray",
                          [this, icon_id](App&, const nlohmann::json&, const Responder& responder) {
                              auto it = icons_.find(icon_id);
                              if (it == icons_.end()) return (void)responder.answer(reply_error("No tray icon"));
                              responder.answer(to_json_text(it->second->menu()));
                          }});
    bridge.add_test_hook({"POST", "/__dornavelt/test/tray/select",
                          [this, icon_id](App& app, const nlohmann::json& body, const Responder& responder) {
                              if (auto selected = select(icon_id, body); !selected) {
                                  return (void)responder.answer(reply_error(selected.error()));
                              }
                              // Answered once the serial worker has reached the click, so the action has run.
                              app.run_serial([responder] { responder.answer("null"); });
                          }});
}

}  // namespace dornavelt::framework
