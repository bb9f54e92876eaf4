#pragma once

// Binds a command function to its row of the table: at compile time the function's parameters are checked against
// the row's argument types and needs; at run time its arguments are read in the row's order and its answer is
// written as JSON.
//
// A command function takes the row's arguments in order, then `AppState&` and/or `framework::AppHandle&` as the row
// needs them, and returns a CommandResult<T>.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "commands/command_result.hpp"
#include "commands/command_specs.hpp"
#include "framework/app_handle.hpp"
#include "framework/reply.hpp"
#include "models/enums.hpp"
#include "models/json_forms.hpp"

namespace dornavelt {
struct AppState;
struct CreateLoadoutRequest;
struct UpdateLoadoutRequest;
struct CreateTargetRequest;
struct UpdateTargetRequest;
struct ImportPlan;
struct MarketSkill;
struct MarketInstallRequest;
}  // namespace dornavelt

namespace dornavelt::commands {

// What the framework hands to a call besides its arguments.
struct CallContext {
    AppState& state;
    framework::AppHandle& app;
};

using CommandCall = framework::Reply (*)(const nlohmann::json& args, CallContext& context);

struct BoundCommand {
    const CommandSpec* spec;
    CommandCall call;
};

template <ArgType A>
struct ArgValue;
template <> struct ArgValue<ArgType::Text> { using type = std::string; };
template <> struct ArgValue<ArgType::OptionalText> { using type = std::optional<std::string>; };
template <> struct ArgValue<ArgType::OptionalI64> { using type = std::optional<int64_t>; };
template <> struct ArgValue<ArgType::OptionalU64> { using type = std::optional<uint64_t>; };
template <> struct ArgValue<ArgType::TextList> { using type = std::vector<std::string>; };
template <> struct ArgValue<ArgType::AgentId> { using type = AgentId; };
template <> struct ArgValue<ArgType::MoveDirection> { using type = MoveDirection; };
template <> struct ArgValue<ArgType::CreateLoadoutRequest> { using type = CreateLoadoutRequest; };
template <> struct ArgValue<ArgType::UpdateLoadoutRequest> { using type = UpdateLoadoutRequest; };
template <> struct ArgValue<ArgType::CreateTargetRequest> { using type = CreateTargetRequest; };
template <> struct ArgValue<ArgType::UpdateTargetRequest> { using type = UpdateTargetRequest; };
template <> struct ArgValue<ArgType::ImportPlanList> { using type = std::vector<ImportPlan>; };
template <> struct ArgValue<ArgType::MarketSkill> { using type = MarketSkill; };
template <> struct ArgValue<ArgType::MarketInstallRequest> { using type = MarketInstallRequest; };

// A command name as a template argument.
template <std::size_t N>
struct CommandName {
    char text[N];
    constexpr CommandName(const char (&name)[N]) { std::copy_n(name, N, text); }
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

template <class T>
framework::Reply to_reply(CommandResult<T>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else {
        return to_json_text(*result);
    }
}

template <std::size_t Row, std::size_t I>
using RowArg = typename ArgValue<kCommands[Row].args.items[I].type>::type;

template <std::size_t Row, class Params, std::size_t... I>
constexpr bool arguments_match(std::index_sequence<I...>) {
    return (std::is_same_v<std::remove_cvref_t<std::tuple_element_t<I, Params>>, RowArg<Row, I>> && ...);
}

template <class Params, std::size_t At, class Expected>
constexpr bool supplied_at() {
    if constexpr (At >= std::tuple_size_v<Params>) {
        return false;
    } else {
        return std::is_same_v<std::tuple_element_t<At, Params>, Expected&>;
    }
}

template <std::size_t Row, class Params>
constexpr bool supplied_match() {
    constexpr std::size_t n = kCommands[Row].args.size;
    constexpr Needs needs = kCommands[Row].needs;
    constexpr bool state = needs == Needs::State || needs == Needs::StateAndApp;
    constexpr bool app = needs == Needs::App || needs == Needs::StateAndApp;
    constexpr std::size_t total = n + (state ? 1 : 0) + (app ? 1 : 0);
    if constexpr (std::tuple_size_v<Params> != total) {
        return false;
    } else {
        return (!state || supplied_at<Params, n, AppState>()) &&
               (!app || supplied_at<Params, n + (state ? 1 : 0), framework::AppHandle>());
    }
}

template <std::size_t Row, auto Fn, std::size_t... I>
framework::Reply call(const nlohmann::json& args, CallContext& context, std::index_sequence<I...>) {
    constexpr const CommandSpec& row = kCommands[Row];
    std::tuple<std::optional<RowArg<Row, I>>...> values;
    std::optional<std::string> failure;
    // Read in the row's order; the first argument that cannot be read ends the call.
    [[maybe_unused]] auto read = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
        if (failure) return;
        auto value = read_arg<RowArg<Row, J>>(args, row.args.items[J].key, row.name);
        if (value) {
            std::get<J>(values) = std::move(*value);
        } else {
            failure = std::move(value.error());
        }
    };
    (read(std::integral_constant<std::size_t, I>{}), ...);
    if (failure) return std::unexpected(std::move(*failure));

    if constexpr (row.needs == Needs::None) {
        return to_reply(Fn(std::move(*std::get<I>(values))...));
    } else if constexpr (row.needs == Needs::State) {
        return to_reply(Fn(std::move(*std::get<I>(values))..., context.state));
    } else if constexpr (row.needs == Needs::App) {
        return to_reply(Fn(std::move(*std::get<I>(values))..., context.app));
    } else {
        return to_reply(Fn(std::move(*std::get<I>(values))..., context.state, context.app));
    }
}

template <std::size_t Row, auto Fn>
framework::Reply call_row(const nlohmann::json& args, CallContext& context) {
    return call<Row, Fn>(args, context, std::make_index_sequence<kCommands[Row].args.size>{});
}

}  // namespace detail

// The table entry of command `Name`, carried out by `Fn`.
template <CommandName Name, auto Fn>
constexpr BoundCommand bind() {
    constexpr std::size_t row = spec_index(Name.view());
    static_assert(row != kNoCommand, "no command of this name in the table");
    using Sig = detail::Signature<decltype(Fn)>;
    static_assert(detail::IsCommandResult<typename Sig::result>::value, "a command returns a CommandResult");
    static_assert(detail::arguments_match<row, typename Sig::params>(
                      std::make_index_sequence<kCommands[row].args.size>{}),
                  "the function's leading parameters differ from the table's argument types");
    static_assert(detail::supplied_match<row, typename Sig::params>(),
                  "the function's trailing parameters differ from what the table says the command needs");
    return BoundCommand{&kCommands[row], &detail::call_row<row, Fn>};
}

}  // namespace dornavelt::commands
