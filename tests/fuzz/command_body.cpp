// A whole {"cmd","args"} body read as the bridge reads it and run through the command table, on a real state in a
// temporary home that holds two imported skills, a loadout and a target. Before a body is read, the placeholders
// $ROOT, $SKILL1, $SKILL2, $LOADOUT and $TARGET become that home's folder and identifiers, so that inputs can name
// them. Every answer must be a well-formed {"ok"} or {"err"} message, every event payload JSON, and the database
// whole afterwards.
//
// Commands that start other programs are not run, and a body with any text that names a path outside the home is
// not run either: the run must never touch the machine's own folders.

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "framework/app_handle.hpp"
#include "framework/call_message.hpp"
#include "framework/event.hpp"
#include "fuzz_support.hpp"
#include "services/database/sqlite.hpp"
#include "state/app_state.hpp"
#include "util/executor.hpp"

using namespace dornavelt;
namespace fs = std::filesystem;

namespace {

void check_json(std::string_view text, std::string_view what) {
    fuzz::check(nlohmann::json::accept(text), what, text);
}

class FuzzAppHandle final : public framework::AppHandle {
public:
    explicit FuzzAppHandle(AppState& state) : state_(state) {}

    std::expected<void, std::string> emit_json(std::string_view event, std::string payload_json) override {
        if (auto checked = framework::check_event_name(event); !checked) return checked;
        check_json(payload_json, "an event payload is JSON");
        return {};
    }
    // Tasks run on this thread once the command has answered, so that each input does all of its work.
    void spawn(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
    void run_serial(std::function<void()> job) override { job(); }
    std::stop_token stop_token() override { return {}; }
    void dispatch(std::function<void()> job) override { job(); }
    framework::Window* find_window(std::string_view) override { return nullptr; }
    void exit(int) override {}

    void run_tasks() {
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            task();
        }
    }

protected:
    void* find_state(std::type_index type) override { return type == typeid(AppState) ? &state_ : nullptr; }

private:
    AppState& state_;
    std::vector<std::function<void()>> tasks_;
};

std::unique_ptr<AppState> open_state(ParallelHelpers& helpers) {
    auto state = AppState::create(helpers);
    fuzz::check(state.has_value(), "the state opens", state ? "" : state.error().debug());
    return std::move(*state);
}

framework::Reply call(AppState& state, std::string_view command, const nlohmann::json& args) {
    FuzzAppHandle app(state);
    commands::CallContext context{state, app};
    auto reply = commands::call_command(command, args, context);
    app.run_tasks();
    return reply ? *reply : framework::reply_error(framework::command_not_found(command));
}

// The id of what a seeding call made, found at `path` in its answer.
std::string made_id(AppState& state, std::string_view command, const nlohmann::json& args,
                    const nlohmann::json::json_pointer& path = nlohmann::json::json_pointer("/id")) {
    const auto reply = call(state, command, args);
    const auto answer = nlohmann::json::parse(reply.value_or("null"), nullptr, false);
    fuzz::check(answer.contains(path) && answer[path].is_string(), "seeding the home works",
                reply ? *reply : reply.error());
    return answer[path].get<std::string>();
}

// Empties the folder `to` and copies into it what `from` holds.
std::error_code lay_anew(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    for (fs::directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec)) {
        fs::remove_all(it->path(), ec);
        if (ec) return ec;
    }
    if (!ec) fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec;
}

// The folder the state lives in (the same path for every input, so stored paths stay true) and the copy of it
// that each input starts from.
struct Home {
    fs::path root;
    fs::path pristine;
    std::vector<std::pair<std::string, std::string>> placeholders;
};

const Home& home() {
    static const fuzz::ScratchDir scratch("dornavelt-fuzz-commands");
    static const Home built = [] {
        Home h{scratch.path() / "run", scratch.path() / "pristine", {}};
        const fs::path home_dir = h.root / "home";
        setenv("HOME", home_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (h.root / "data").c_str(), 1);
        // Online commands fail at once on a closed loopback port; no program is found on PATH.
        setenv("DORNAVELT_API_URL", "http://127.0.0.1:9", 1);
        setenv("DORNAVELT_CLAWHUB_URL", "http://127.0.0.1:9", 1);
        setenv("DORNAVELT_SKILLS_DIRECTORY_URL", "http://127.0.0.1:9/", 1);
        unsetenv("DORNAVELT_API_SIGNING_KEY");
        setenv("PATH", "/nonexistent", 1);
        fuzz::set_up("the home is made", [&] {
            std::error_code ec;
            fs::remove_all(h.root, ec);
            if (!ec) fs::create_directories(home_dir / "project", ec);
            if (!ec) fs::create_directories(home_dir / "sources", ec);
            // Relative paths land inside too (corpus folders must then be given as absolute paths).
            if (!ec) fs::current_path(h.root, ec);
            for (const char* name : {"alpha", "beta"}) {
                if (ec) break;
                fs::copy(fs::path(DORNAVELT_TEST_FIXTURES) / "deploy" / name, home_dir / "sources" / name,
                         fs::copy_options::recursive, ec);
            }
            return ec;
        });
        Executor executor;
        auto state = open_state(executor.parallel_helpers());
        const auto import = [&](const char* name) {
            return made_id(*state, "import_skill", {{"candidatePath", (home_dir / "sources" / name).string()}});
        };
        const std::string skill1 = import("alpha"), skill2 = import("beta");
        const std::string loadout = made_id(*state, "create_loadout",
                                            {{"request", {{"name", "Pair"}, {"skillIds", {skill1, skill2}}}}},
                                            nlohmann::json::json_pointer("/loadout/id"));
        const std::string target = made_id(*state, "create_target",
                                           {{"request",
                                             {{"agentId", "claude"},
                                              {"name", "Project"},
                                              {"scope", "project"},
                                              {"path", (home_dir / "project" / ".claude" / "skills").string()},
                                              {"projectRoot", (home_dir / "project").string()},
                                              {"deployStrategy", "copy"}}}});
        h.placeholders = {{"$ROOT", h.root.string()}, {"$SKILL1", skill1},   {"$SKILL2", skill2},
                          {"$LOADOUT", loadout},      {"$TARGET", target}};
        state.reset();
        fuzz::set_up("the home is kept", [&] { return lay_anew(h.root, h.pristine); });
        return h;
    }();
    return built;
}

std::string with_placeholders(std::string text) {
    for (const auto& [name, value] : home().placeholders) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

// Whether a text, read as a path the way commands read them, stays inside the home's folder.
bool stays_inside(const std::string& text) {
    fs::path path = text.starts_with('~') ? fs::path(std::getenv("HOME")) / text.substr(1) : fs::path(text);
    if (path.is_relative()) path = home().root / path;
    const fs::path normal = path.lexically_normal();
    const auto rel = normal.lexically_relative(home().root);
    return !rel.empty() && *rel.begin() != "..";
}

bool every_text_stays_inside(const nlohmann::json& value) {
    if (value.is_string()) return stays_inside(value.get<std::string>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!every_text_stays_inside(item)) return false;
        }
    }
    return true;
}

void check_reply(const framework::Reply& reply, std::string_view command) {
    const std::string message = framework::reply_message(reply);
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    fuzz::check(parsed.is_object() && parsed.size() == 1 && (parsed.contains("ok") || parsed.contains("err")),
                "the answer is {\"ok\"} or {\"err\"}", message);
    if (parsed.contains("err")) {
        fuzz::check(parsed["err"].is_string(), "an error is a text", message);
        const std::string text = parsed["err"].get<std::string>();
        if (text.starts_with("invalid args `")) {
            fuzz::check(text.find("` for command `" + std::string(command) + "`: ") != std::string::npos,
                        "an argument error names its command", text);
        }
    }
}

void check_database(AppState& state) {
    auto db = state.db.lock();
    fuzz::check(db.has_value(), "the database is usable after a command");
    auto result = services::database::query_row(**db, "PRAGMA integrity_check",
                                                [](const services::database::Statement& s) { return s.column_text(0); });
    fuzz::check(result && *result == "ok", "the database is whole", result ? *result : result.error().debug());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Home& h = home();
    auto message = framework::read_call_message(with_placeholders(std::string(fuzz::as_text(data, size))));
    if (!message) return 0;
    if (message->command == "pick_folder" || message->command.starts_with("open_")) return -1;
    if (!every_text_stays_inside(message->args)) return -1;

    // Inside the same folder, which stays the working folder.
    fuzz::set_up("the home is laid anew", [&] { return lay_anew(h.pristine, h.root); });
    Executor executor;
    auto state = open_state(executor.parallel_helpers());
    check_reply(call(*state, message->command, message->args), message->command);
    check_database(*state);
    return 0;
}
