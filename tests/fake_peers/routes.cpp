/*
 * Joins the services' routes into one table, built on first use, and looks requests up in it.
 */
#include "routes.hpp"

namespace dornavelt::fake {

const std::vector<Route>& all_routes() {
    static const std::vector<Route> routes = [] {
        std::vector<Route> all;
        for (const auto& list : {analysis_service_routes(), registry_routes(), skill_map_routes()}) {
            all.insert(all.end(), list.begin(), list.end());
        }
        return all;
    }();
    return routes;
}

const Route* find_route(std::string_view method, std::string_view path) {
    for (const auto& route : all_routes()) {
        const bool matches = route.match == Match::Prefix ? path.starts_with(route.path) : path == route.path;
        // The first match in table order wins, so an exact path listed after a prefix that covers
        // it is never reached for the same method.
        if (route.method == method && matches) return &route;
    }
    return nullptr;
}

Answer json_answer(int status, std::string body) {
    return Answer{status, {{"Content-Type", "application/json"}}, std::move(body), std::nullopt};
}

}  // namespace dornavelt::fake
