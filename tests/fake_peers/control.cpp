// The control endpoint of the standalone program, for runs that drive the fake from another process:
//   POST /__fake/script    {"path": P, "answer": A, "fail_nth": N, "failure": A, "hold": true, "hold_nth": N}
//                          (all but path optional)
//   POST /__fake/release   {"path": P}
//   POST /__fake/reset
//   GET  /__fake/requests  [?path=P]  -> [{"method", "path", "target", "headers": [[name, value]], "body", "refusal"}]
// where an answer A is {"status": 200, "headers": [[name, value]], "body": "...", "break_after": N,
// "delivery": "whole" | "chunked" | "stall", "zip": [entries]}; "zip" makes the body a ZIP of those entries (see
// zip_package.hpp).

#include <nlohmann/json.hpp>

#include "server.hpp"
#include "zip_package.hpp"

namespace dornavelt::fake {

namespace {

using nlohmann::json;

Answer answer_from(const json& value) {
    Answer answer;
    answer.status = value.value("status", 200);
    answer.headers = value.value("headers", HeaderList{});
    answer.body = value.value("body", std::string());
    if (value.contains("break_after")) answer.break_after = value["break_after"].get<std::size_t>();
    if (value.contains("zip")) answer.body = build_zip(zip_entries_from_json(value["zip"]));
    const std::string delivery = value.value("delivery", std::string("whole"));
    if (delivery == "chunked") {
        answer.delivery = Delivery::Chunked;
    } else if (delivery == "stall") {
        answer.delivery = Delivery::Stall;
    } else if (delivery != "whole") {
        throw json::other_error::create(501, "unknown delivery " + delivery, &value);
    }
    return answer;
}

PathScript script_from(const json& value) {
    PathScript script;
    if (value.contains("answer")) script.answer = answer_from(value["answer"]);
    if (value.contains("fail_nth")) script.fail_nth = value["fail_nth"].get<std::size_t>();
    if (value.contains("failure")) script.failure = answer_from(value["failure"]);
    script.hold = value.value("hold", false);
    if (value.contains("hold_nth")) script.hold_nth = value["hold_nth"].get<std::size_t>();
    return script;
}

json request_json(const RecordedRequest& request) {
    return {
        {"method", request.method},   {"path", request.path},
        {"target", request.target},   {"headers", request.headers},
        {"body", request.body},       {"refusal", request.refusal ? json(*request.refusal) : json(nullptr)},
    };
}

// Runs `action` on the JSON body; a body that does not fit answers 400 with the reason.
template <class F>
void with_body(const httplib::Request& req, httplib::Response& res, F&& action) {
    try {
        action(req.body.empty() ? json::object() : json::parse(req.body));
        res.set_content("null", "application/json");
    } catch (const json::exception& e) {
        res.status = 400;
        res.set_content(json{{"error", e.what()}}.dump(), "application/json");
    }
}

}  // namespace

void add_control_routes(httplib::Server& server, FakePeers& peers) {
    server.Post("/__fake/script", [&peers](const httplib::Request& req, httplib::Response& res) {
        with_body(req, res, [&](const json& body) { peers.script(body.at("path").get<std::string>(), script_from(body)); });
    });
    server.Post("/__fake/release", [&peers](const httplib::Request& req, httplib::Response& res) {
        with_body(req, res, [&](const json& body) { peers.release(body.at("path").get<std::string>()); });
    });
    server.Post("/__fake/reset", [&peers](const httplib::Request& req, httplib::Response& res) {
        with_body(req, res, [&](const json&) { peers.reset(); });
    });
    server.Get("/__fake/requests", [&peers](const httplib::Request& req, httplib::Response& res) {
        json list = json::array();
        for (const auto& request : peers.requests(req.get_param_value("path"))) list.push_back(request_json(request));
        res.set_content(list.dump(), "application/json");
    });
}

}  // namespace dornavelt::fake
