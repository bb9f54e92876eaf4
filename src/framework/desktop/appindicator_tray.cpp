/*
 * Shows tray icons through AppIndicator and reports menu choices to each icon's handler.
 * add_icon() checks the image, writes it to a private folder, because the indicator takes an image
 * by name and folder, and hands both to an Icon. The Icon owns the indicator, the folder and the
 * current menu until it is destroyed. A choice travels from the GTK item's signal through an idle
 * callback to the handler, which may then call set_menu() on the same icon.
 */
#include "framework/desktop/appindicator_tray.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dornavelt::framework {

namespace {

constexpr const char* kItemIdKey = "dornavelt-item-id";

std::string system_error(std::string_view what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

// Decodes the whole image only to learn whether it can be read; the pixels are thrown away. An
// error here reaches the caller before any file or indicator exists.
std::expected<void, std::string> check_png(std::string_view png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
              gdk_pixbuf_loader_close(loader, &error);
    // A loader should be closed before its last reference goes, after a failed write too. No error
    // is collected, because the first failure has already filled one in.
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    if (ok) return {};
    std::string message = error ? error->message : "the tray icon image cannot be read";
    if (error) g_error_free(error);
    return std::unexpected(message);
}

// The variable counts only when it is an absolute path to an existing directory; otherwise the
// temporary folder is used.
std::filesystem::path private_parent() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime)) return runtime;
    return std::filesystem::temp_directory_path();
}

// Carries one choice to the idle callback. The identifier is a copy, since the item it came from
// may be gone by then.
struct Selection {
    MenuEventHandler* handler;
    std::string id;
};

// The handler runs from an idle callback, once the menu has finished its activation: it may replace that menu.
void on_activate(GtkMenuItem* item, gpointer handler) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    auto* selection = new Selection{static_cast<MenuEventHandler*>(handler), id ? id : ""};
    // G_SOURCE_REMOVE makes the callback run once. The selection is freed by the destroy function,
    // so it goes even if the source is removed before it ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Selection*>(data);
            if (*s->handler) (*s->handler)(s->id);
            return G_SOURCE_REMOVE;
        },
        selection, [](gpointer data) { delete static_cast<Selection*>(data); });
}

// Builds the menu depth first, one call per submenu level. The result has a floating reference:
// set_menu() sinks it for the top menu, the parent item for a submenu. Only plain items are
// connected to the handler, so opening a submenu reports nothing.
GtkWidget* menu_widget(const Menu& menu, MenuEventHandler* handler) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& entry : menu) {
        GtkWidget* item = entry.kind == MenuEntryKind::Separator
                              ? gtk_separator_menu_item_new()
                              : gtk_menu_item_new_with_mnemonic(menu_label(entry.text).c_str());
        if (entry.kind != MenuEntryKind::Separator) {
            // The item owns this copy and frees it with itself, so the Menu need not outlive the
            // widgets.
            g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
            gtk_widget_set_sensitive(item, entry.enabled);
        }
        if (entry.kind == MenuEntryKind::Submenu) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu_widget(entry.children, handler));
        } else if (entry.kind == MenuEntryKind::Item) {
            g_signal_connect(item, "activate", G_CALLBACK(on_activate), handler);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    // GTK 3 widgets start out hidden, and items left that way would be missing from the menu.
    gtk_widget_show_all(shell);
    return shell;
}

}  // namespace

std::string menu_label(std::string_view text) {
    std::string out;
    for (char c : text) {
        // "save_as" becomes "save__as", which GTK shows as "save_as"; a single underscore would
        // vanish and underline the letter after it.
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

std::expected<std::filesystem::path, std::string> write_private_icon(std::string_view name, std::string_view png) {
    std::string folder = (private_parent() / "dornavelt-tray-XXXXXX").string();
    // mkdtemp replaces the six X in place, so folder holds the real name from here on, and creates
    // the directory with mode 0700.
    if (!mkdtemp(folder.data())) return std::unexpected(system_error("cannot create the tray icon folder", errno));
    std::string file = folder + "/" + std::string(name) + ".png";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_error("cannot write the tray icon", errno));
    size_t written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; a signal
    // before any byte was written just means another try.
    while (written < png.size()) {
        ssize_t n = ::write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close may overwrite errno.
            int code = errno;
            ::close(fd);
            return std::unexpected(system_error("cannot write the tray icon", code));
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close.
    if (::close(fd) != 0) return std::unexpected(system_error("cannot write the tray icon", errno));
    return std::filesystem::path(folder);
}

class AppIndicatorTray::Icon final : public TrayIcon {
public:
    Icon(AppIndicator* indicator, std::filesystem::path folder, MenuEventHandler handler)
        : indicator_(indicator), folder_(std::move(folder)), handler_(std::move(handler)) {}

    // Hides the icon first and removes the folder last, so the image stays in place while the
    // indicator exists. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~Icon() override {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);  // drops the indicator's reference to the menu
        if (menu_) release(menu_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The new menu is in place before the old one is released, so the indicator is never left
    // without one. The items keep the address of handler_, which stays put because the Icon lives
    // on the heap and is not moved.
    std::expected<void, std::string> set_menu(Menu menu) override {
        GtkWidget* old = menu_;
        menu_ = menu_widget(menu, &handler_);
        g_object_ref_sink(menu_);  // ours, beside the one the indicator takes
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));  // drops the indicator's reference to the old menu
        if (old) release(old);
        return {};
    }

private:
    // Destroying disconnects the items from the handler at once, whoever else still holds the menu.
    static void release(GtkWidget* menu) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }

    // Holds the reference that app_indicator_new_with_path returned.
    AppIndicator* indicator_;
    std::filesystem::path folder_;
    MenuEventHandler handler_;  // its address is held by the items' signal handlers
    GtkWidget* menu_ = nullptr;  // one reference of our own
};

AppIndicatorTray::AppIndicatorTray() = default;
AppIndicatorTray::~AppIndicatorTray() = default;

std::expected<void, std::string> AppIndicatorTray::add_icon(TrayIconOptions options) {
    if (icons_.contains(options.id)) {
        return std::unexpected("a tray icon with the identifier " + options.id + " exists already");
    }
    if (auto readable = check_png(options.icon_png); !readable) return std::unexpected(readable.error());
    // Serves as file name and icon name at once and the two must agree: the identifier "main"
    // gives the icon "main-tray", stored as "main-tray.png".
    const std::string image_name = options.id + "-tray";
    auto folder = write_private_icon(image_name, options.icon_png);
    if (!folder) return std::unexpected(folder.error());

    // Indicators always open their menu on a left click, and panels draw the image as it is. The tooltip is left
    // unset: an indicator's title also names the X window of its fallback status icon, which would then be found
    // in place of the window "Dornavelt".
    AppIndicator* indicator = app_indicator_new_with_path(options.id.c_str(), image_name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          folder->c_str());
    // From here the Icon owns the indicator and the folder, so the early return below cleans up
    // both.
    auto icon = std::make_unique<Icon>(indicator, std::move(*folder), std::move(options.on_menu_event));
    if (auto shown = icon->set_menu(std::move(options.menu)); !shown) return shown;
    // Comes after set_menu(), because an indicator needs a menu to be displayed.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons_.emplace(options.id, std::move(icon));
    return {};
}

TrayIcon* AppIndicatorTray::find_icon(std::string_view id) {
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second.get();
}

}  // namespace dornavelt::framework
