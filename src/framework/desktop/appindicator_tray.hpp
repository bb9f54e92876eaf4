#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/tray.hpp"

namespace dornavelt::framework {

// The desktop tray: one Ayatana AppIndicator per icon, its menu a GTK menu that the indicator exports to the panel.
// GTK must be initialised before the first icon is added. Without a panel that shows indicators the icon is simply
// not seen; that is no error.
class AppIndicatorTray final : public TrayHost {
public:
    AppIndicatorTray();
    ~AppIndicatorTray() override;

    std::expected<void, std::string> add_icon(TrayIconOptions options) override;
    TrayIcon* find_icon(std::string_view id) override;

private:
    class Icon;
    std::map<std::string, std::unique_ptr<Icon>, std::less<>> icons_;
};

// A menu text as a GTK mnemonic label that shows it unchanged: every "_" doubled.
std::string menu_label(std::string_view text);

// Makes a new folder only the user can enter (in $XDG_RUNTIME_DIR when set, else the temporary folder) and writes the
// image into it as "{name}.png"; the folder's path.
std::expected<std::filesystem::path, std::string> write_private_icon(std::string_view name, std::string_view png);

}  // namespace dornavelt::framework
