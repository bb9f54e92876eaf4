#pragma once

// Binds a command function to its row of the table. The function takes the command's arguments in the order of the
// row's keys, then `AppState&` and/or `framework::AppHandle&` as it needs them, and returns a CommandResult<T>; the
// argument types are read from its signature. At run time the arguments are read in the keys' order and the answer
// is written as JSON.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "commands/command_result.hpp"
#include "framework/app_handle.hpp"
#include "framework/reply.hpp"
#include "util/json_forms.hpp"

namespace dornavelt {
struct AppState;
}  // namespace dornavelt

namespace dornavelt::commands {

// Inline commands run one at a time on the framework's serial lane, task commands on its task lane.
enum class Mode { Inline, Task };

// What the framework hands to a call besides its arguments.
struct CallContext {
    AppState& state;
    framework::AppHandle& app;
};

using CommandCall = framework::Reply (*)(const nlohmann::json& args, CallContext& context);

struct CommandRow {
    static constexpr std::size_t kMaxArgs = 3;
    std::string_view name;
    Mode mode;
    std::array<std::string_view, kMaxArgs> keys;
    std::size_t key_count;
    CommandCall call;
};

// A command name or argument key as a template argument.
template <std::size_t N>
struct Text {
    char text[N];
    constexpr Text(const char (&value)[N]) { std::copy_n(value, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using result = R;
    using params = std::tuple<P...>;
};

template <class T>
struct IsCommandResult : std::false_type {};
template <class T>
struct IsCommandResult<std::expected<T, std::string>> : std::true_type {};

template <class Params, std::size_t At, class T>
constexpr bool param_is() {
    if constexpr (At >= std::tuple_size_v<Params>) {
        return false;
    } else {
        return std::is_same_v<std::tuple_element_t<At, Params>, T&>;
    }
}

// Which of AppState& and AppHandle& (in that order) end the parameters, and how many arguments come before them.
template <class Params>
struct Supplied {
    static constexpr std::size_t count = std::tuple_size_v<Params>;
    static constexpr bool app = count > 0 && param_is<Params, count - 1, framework::AppHandle>();
    static constexpr bool state = count > (app ? 1 : 0) && param_is<Params, count - 1 - (app ? 1 : 0), AppState>();
    static constexpr std::size_t arguments = count - (app ? 1 : 0) - (state ? 1 : 0);
};

template <class Params, std::size_t I>
using Arg = std::remove_cvref_t<std::tuple_element_t<I, Params>>;

template <class T>
framework::Reply to_reply(CommandResult<T>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else {
        return to_json_text(*result);
    }
}

template <Text Name, auto Fn, Text... Keys>
framework::Reply call(const nlohmann::json& args, CallContext& context) {
    using Params = typename Signature<decltype(Fn)>::params;
    using S = Supplied<Params>;
    [[maybe_unused]] static constexpr std::array<std::string_view, sizeof...(Keys)> keys{Keys.view()...};
    if (auto refused = refuse_path_with_nul(args)) return std::unexpected(std::move(*refused));
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> framework::Reply {
        std::tuple<std::optional<Arg<Params, I>>...> values;
        std::optional<std::string> failure;
        // Read in the keys' order; the first argument that cannot be read ends the call.
        [[maybe_unused]] auto read = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            if (failure) return;
            auto value = read_arg<Arg<Params, J>>(args, keys[J], Name.view());
            if (value) {
                std::get<J>(values) = std::move(*value);
            } else {
                failure = std::move(value.error());
            }
        };
        (read(std::integral_constant<std::size_t, I>{}), ...);
        if (failure) return std::unexpected(std::move(*failure));
        if constexpr (S::state && S::app) {
            return to_reply(Fn(std::move(*std::get<I>(values))..., context.state, context.app));
        } else if constexpr (S::state) {
            return to_reply(Fn(std::move(*std::get<I>(values))..., context.state));
        } else if constexpr (S::app) {
            return to_reply(Fn(std::move(*std::get<I>(values))..., context.app));
        } else {
            return to_reply(Fn(std::move(*std::get<I>(values))...));
        }
    }(std::make_index_sequence<S::arguments>{});
}

}  // namespace detail

// The row of command `Name`, run in `M` by `Fn`, whose arguments are read under `Keys`.
template <Text Name, Mode M, auto Fn, Text... Keys>
constexpr CommandRow command() {
    using Sig = detail::Signature<decltype(Fn)>;
    static_assert(detail::IsCommandResult<typename Sig::result>::value, "a command returns a CommandResult");
    static_assert(detail::Supplied<typename Sig::params>::arguments == sizeof...(Keys),
                  "one key for each of the function's arguments");
    static_assert(sizeof...(Keys) <= CommandRow::kMaxArgs, "at most three arguments");
    return CommandRow{Name.view(), M, {Keys.view()...}, sizeof...(Keys), &detail::call<Name, Fn, Keys...>};
}

}  // namespace dornavelt::commands
