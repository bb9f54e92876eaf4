#pragma once

// The paths the fake serves without a script. Each service keeps its routes in a file of its own and adds its list
// to all_routes() (routes.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_peers.hpp"

namespace dornavelt::fake {

enum class Check {
    None,
    // A request of the analysis service: signed headers in order, signature, body form; else 401.
    Signed,
};

enum class Match {
    Exact,
    // Every path that begins with the route's path, for paths that carry a name ("/api/v1/skills/{slug}").
    Prefix,
};

struct Route {
    std::string_view method;
    std::string_view path;
    Check check;
    // The answer when the path is not scripted. Only accepted requests get here.
    Answer (*default_answer)(const RecordedRequest& request);
    Match match = Match::Exact;
};

std::vector<Route> analysis_service_routes();
std::vector<Route> registry_routes();
std::vector<Route> skill_map_routes();

const std::vector<Route>& all_routes();
const Route* find_route(std::string_view method, std::string_view path);

// Why a signed request is refused; none when it passes.
std::optional<std::string> check_signed(const RecordedRequest& request);

// An answer with a JSON body.
Answer json_answer(int status, std::string body);

}  // namespace dornavelt::fake
