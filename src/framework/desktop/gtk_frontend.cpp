#include "framework/desktop/gtk_frontend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <optional>

#include "error/app_error.hpp"
#include "framework/app.hpp"
#include "framework/assets.hpp"
#include "framework/call_message.hpp"
#include "framework/desktop/gtk_app_scheme.hpp"
#include "framework/desktop/held_answers.hpp"
#include "framework/desktop/gtk_test_hooks.hpp"
#include "framework/navigation.hpp"
#include "framework/single_instance.hpp"
#include "util/folder_opener.hpp"
#include "util/json_writer.hpp"

namespace dornavelt::framework {

namespace {

constexpr int kWidth = 1360;
constexpr int kHeight = 890;
constexpr int kMinWidth = 1120;
constexpr int kMinHeight = 700;
constexpr const char* kMessageHandler = "dornavelt";  // window.webkit.messageHandlers.dornavelt

// The default icon, compiled in; the desktop entry's icon in the theme stands for the program elsewhere.
void set_window_icon(GtkWindow* window) {
    const std::string_view pixels = window_icon_pixels();
    if (pixels.size() != std::size_t{kWindowIconSide} * kWindowIconSide * 4) return;
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(pixels.data()), GDK_COLORSPACE_RGB,
                                               TRUE, 8, kWindowIconSide, kWindowIconSide, kWindowIconSide * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
}

// Web and mail links go to the system's opener; the child is reaped by the main loop.
void open_externally(const char* uri) {
    auto pid = start_xdg_open(uri);
    if (!pid) {
        std::fprintf(stderr, "Dornavelt could not open a link in the system browser: %s\n",
                     IoError::from_errno(pid.error()).display().c_str());
        return;
    }
    g_child_watch_add(*pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

// Blocked navigations and loads replaced by a newer one are not failures worth reporting.
bool is_quiet_failure(const GError* error) {
    return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

}  // namespace

struct GtkFrontend::Impl final : Window {
    struct PendingCall {
        WebKitScriptMessageReply* reply;
        JSCContext* context;  // where the answer's text is made
    };
    struct ButtonPress {
        guint button;
        gint x_root;
        gint y_root;
        guint32 time;
    };

    Options options;
    App* app = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::optional<GtkTestHooks> hooks;
    CallId next_call = 1;
    std::map<CallId, PendingCall> pending;
    HeldAnswers held;
    std::optional<ButtonPress> press;  // the button held down on the page, for dragging
    guint window_requests_source = 0;

    explicit Impl(Options o) : options(std::move(o)) {
        if (options.test_hooks) hooks.emplace();
    }

    std::string_view label() const override { return "main"; }
    void show() override {
        if (window) gtk_widget_show(window);
    }
    void focus() override {
        if (window) gtk_window_present(GTK_WINDOW(window));
    }

    bool shows_app_page() const {
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri && classify_navigation(uri) == Navigation::App;
    }

    // The answer goes to the page as its JSON text, which the page bridge parses once: a value built here would be
    // taken apart and built again in the page. A large one only says where the page fetches it.
    void answer(CallId id, PendingCall call, Reply reply) {
        std::string message;
        if (reply && reply->size() >= HeldAnswers::kMinBytes) {
            message = "{\"fetch\":";
            append_json_string(message, held.hold(id, std::move(*reply)));
            message += '}';
        } else {
            message = reply_message(std::move(reply));
        }
        JSCValue* text = jsc_value_new_string(call.context, message.c_str());
        webkit_script_message_reply_return_value(call.reply, text);
        g_object_unref(text);
        webkit_script_message_reply_unref(call.reply);
        g_object_unref(call.context);
    }

    WebKitWebView* make_view();
    void make_window();

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               Impl* self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     Impl* self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Impl* self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, Impl*);
    static gboolean on_button(GtkWidget*, GdkEventButton* event, Impl* self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, Impl* self);
    static gboolean on_map(GtkWidget*, GdkEvent*, Impl* self);
    static gboolean on_first_draw(GtkWidget* window, cairo_t*, Impl* self);
    static gboolean on_window_request(gint fd, GIOCondition, gpointer self);
};

WebKitWebView* GtkFrontend::Impl::make_view() {
    const std::filesystem::path base = options.data_dir / "WebKit";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    register_app_scheme(context, held);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge(page_bridge_script());
    const std::string app_pages = std::string(kAppScheme) + "://" + std::string(kAppHost) + "/*";
    const char* const allow[] = {app_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (hooks) hooks->add_start_script(content, allow);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(web_view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(web_view, "button-release-event", G_CALLBACK(on_button), this);
    return web_view;
}

void GtkFrontend::Impl::make_window() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    GdkGeometry minimum{};
    minimum.min_width = kMinWidth;
    minimum.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    set_window_icon(GTK_WINDOW(window));

    view = make_view();
    // A see-through window needs a compositor; without one it would show garbage behind the page.
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));  // the window itself waits for the page
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    if (hooks) {
        g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);
        g_signal_connect_after(window, "draw", G_CALLBACK(on_first_draw), this);
    }
}

gboolean GtkFrontend::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       Impl* self) {
    const CallId id = self->next_call++;
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    self->pending[id] = {webkit_script_message_reply_ref(reply), context};
    // The page sends the call as JSON text, the body the loopback bridge gets.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    auto call = read_call_message(text ? text : "");
    g_free(text);
    if (!call) {
        self->app->responder(id, "").answer(reply_error(call.error()));
        return TRUE;
    }
    std::string command = call->command;
    self->app->invoke(command, std::move(call->args), self->app->responder(id, command));
    return TRUE;
}

gboolean GtkFrontend::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, Impl*) {
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (classify_navigation(uri ? uri : "")) {
        case Navigation::App:
            if (!new_window) return FALSE;
            break;  // the app has one window
        case Navigation::External:
            // Only a link the user follows; a frame's load, or a script's click or window.open, goes nowhere.
            if (webkit_navigation_action_is_user_gesture(action) &&
                (new_window ||
                 webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)) {
                open_externally(uri);
            }
            break;
        case Navigation::Blocked:
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkFrontend::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Impl* self) {
    if (event == WEBKIT_LOAD_STARTED) {
        self->held.clear();  // the page that would have fetched them is gone
        self->app->page_load(*self, PageLoadEvent::Started);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (self->hooks) self->hooks->page_loaded(view);
        self->app->page_load(*self, PageLoadEvent::Finished);
    }
}

gboolean GtkFrontend::Impl::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, Impl*) {
    if (!is_quiet_failure(error)) {
        std::fprintf(stderr, "Dornavelt page failed to load: %s: %s\n", uri ? uri : "", error ? error->message : "");
    }
    return FALSE;
}

gboolean GtkFrontend::Impl::on_button(GtkWidget*, GdkEventButton* event, Impl* self) {
    if (event->type == GDK_BUTTON_PRESS) {
        self->press = ButtonPress{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                  event->time};
    } else if (event->type == GDK_BUTTON_RELEASE) {
        self->press.reset();
    }
    return FALSE;  // the page gets the event as well
}

gboolean GtkFrontend::Impl::on_delete(GtkWidget*, GdkEvent*, Impl* self) {
    self->app->exit(0);
    return TRUE;  // the window goes with the front end, after the loop
}

gboolean GtkFrontend::Impl::on_map(GtkWidget*, GdkEvent*, Impl* self) {
    self->hooks->window_mapped();
    return FALSE;
}

gboolean GtkFrontend::Impl::on_first_draw(GtkWidget* window, cairo_t*, Impl* self) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&on_first_draw), self);
    self->hooks->window_drawn();
    return FALSE;
}

// A later start asked for the window: bring it to the front. Before the page has loaded it is still hidden, and
// shows by itself once the page is there.
gboolean GtkFrontend::Impl::on_window_request(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    drain_window_requests(fd);
    if (self->window && gtk_widget_get_visible(self->window)) self->focus();
    if (self->hooks) self->hooks->window_presented();
    return G_SOURCE_CONTINUE;
}

GtkFrontend::GtkFrontend(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkFrontend::~GtkFrontend() { stop(); }

std::expected<void, std::string> GtkFrontend::start(App& app) {
    // The windows take the identifier as their app id (Wayland) and WM_CLASS (X11). GTK's start sets the class part
    // to the name with a capital first letter, so it is set again afterwards.
    g_set_prgname(impl_->options.app_id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("no display to open the window on (DISPLAY or WAYLAND_DISPLAY); start Dornavelt with "
                               "--serve to use it from a browser");
    }
    gdk_set_program_class(impl_->options.app_id.c_str());
    impl_->app = &app;
    impl_->make_window();
    if (impl_->options.window_requests >= 0) {
        impl_->window_requests_source =
            g_unix_fd_add(impl_->options.window_requests, G_IO_IN, &Impl::on_window_request, impl_.get());
    }
    webkit_web_view_load_uri(impl_->view, std::string(kAppPage).c_str());
    return {};
}

void GtkFrontend::emit(const Event& event) {
    if (!impl_->shows_app_page()) return;
    // The payload travels as a string literal and is parsed in the page, so it can never run as code.
    std::string script = "window.__DORNAVELT__&&window.__DORNAVELT__.__deliver(";
    append_json_string(script, event.name);
    script += ",JSON.parse(";
    append_json_string(script, event.payload_json);
    script += "))";
    webkit_web_view_evaluate_javascript(impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void GtkFrontend::resolve(CallId id, Reply reply) {
    auto it = impl_->pending.find(id);
    if (it == impl_->pending.end()) return;
    Impl::PendingCall call = it->second;
    impl_->pending.erase(it);
    impl_->answer(id, call, std::move(reply));
}

Reply GtkFrontend::window_call(std::string_view verb, const nlohmann::json& args) {
    GtkWindow* window = GTK_WINDOW(impl_->window);
    if (verb == "set_decorations") {
        auto decorations = args.find("decorations");
        if (decorations == args.end() || !decorations->is_boolean()) {
            return reply_error("invalid args `decorations` for command `set_decorations`: expected a boolean");
        }
        gtk_window_set_decorated(window, decorations->get<bool>());
    } else if (verb == "start_dragging") {
        if (!impl_->press) return reply_error("start_dragging needs a mouse button held down on the window");
        const auto press = *impl_->press;
        impl_->press.reset();
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), press.x_root, press.y_root, press.time);
    } else if (verb == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
    }
    // set_title_bar_style: GTK has no overlay title bar, so the system one stays.
    return "null";
}

Window* GtkFrontend::find_window(std::string_view label) {
    return impl_->window && label == impl_->label() ? impl_.get() : nullptr;
}

void GtkFrontend::stop() {
    if (impl_->window_requests_source) g_source_remove(impl_->window_requests_source);
    impl_->window_requests_source = 0;
    auto pending = std::move(impl_->pending);
    impl_->pending.clear();
    for (auto& [id, call] : pending) impl_->answer(id, call, reply_error("Dornavelt is shutting down"));
    if (impl_->window) gtk_widget_destroy(impl_->window);
    impl_->window = nullptr;
    impl_->view = nullptr;
    // The loop no longer runs to send it: the window leaves the screen now, not when the last work has ended.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace dornavelt::framework
