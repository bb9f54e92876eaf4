#include "util/json_forms.hpp"

#include <algorithm>
#include <cmath>

#include "util/parallel.hpp"

namespace dornavelt {

void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
void write_value(JsonWriter& w, bool v) { w.boolean(v); }
void write_value(JsonWriter& w, int64_t v) { w.integer(v); }
void write_value(JsonWriter& w, uint32_t v) { w.unsigned_integer(v); }
void write_value(JsonWriter& w, uint64_t v) { w.unsigned_integer(v); }
void write_value(JsonWriter& w, double v) { w.number(v); }
void write_value(JsonWriter& w, const nlohmann::json& v) { w.value(v); }

std::string json_array_side_by_side(size_t count, const std::function<void(JsonWriter&, size_t)>& write_item) {
    // More runs than threads, so that a thread that finishes early takes another.
    const size_t runs = std::min<size_t>(count, kMaxThreads * 4);
    std::vector<std::string> texts(runs);
    run_in_parallel(runs, [&](size_t run) {
        JsonWriter w;
        w.begin_array();
        for (size_t i = run * count / runs; i < (run + 1) * count / runs; ++i) write_item(w, i);
        w.end_array();
        texts[run] = w.take();
    });
    // Each run is "[...]" holding at least one item: the joined text keeps what lies between the brackets.
    size_t bytes = 2;
    for (const auto& text : texts) bytes += text.size() - 1;
    std::string out;
    out.reserve(bytes);
    out += '[';
    for (const auto& text : texts) {
        if (out.size() > 1) out += ',';
        out.append(text, 1, text.size() - 2);
    }
    out += ']';
    return out;
}

nlohmann::json to_value(const std::string& v) { return v; }
nlohmann::json to_value(bool v) { return v; }
nlohmann::json to_value(int64_t v) { return v; }
nlohmann::json to_value(uint32_t v) { return v; }
nlohmann::json to_value(uint64_t v) { return v; }
nlohmann::json to_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

std::string json_text(const nlohmann::json& value, int indent) {
    JsonWriter w(indent);
    w.value(value);
    return w.take();
}

}  // namespace dornavelt
