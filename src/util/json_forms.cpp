/*
 * Supplies the scalar ends of the two JSON forms that the header's templates recurse into:
 * write_value() sends a value to a JsonWriter, and to_value() builds an in-memory one.
 */
#include "util/json_forms.hpp"

#include <cmath>

namespace dornavelt {

void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
void write_value(JsonWriter& w, bool v) { w.boolean(v); }
void write_value(JsonWriter& w, int64_t v) { w.integer(v); }
void write_value(JsonWriter& w, uint32_t v) { w.unsigned_integer(v); }
void write_value(JsonWriter& w, uint64_t v) { w.unsigned_integer(v); }
void write_value(JsonWriter& w, double v) { w.number(v); }
void write_value(JsonWriter& w, const nlohmann::json& v) { w.value(v); }

nlohmann::json to_value(const std::string& v) { return v; }
nlohmann::json to_value(bool v) { return v; }
nlohmann::json to_value(int64_t v) { return v; }
nlohmann::json to_value(uint32_t v) { return v; }
nlohmann::json to_value(uint64_t v) { return v; }
nlohmann::json to_value(double v) {
    // JSON has no infinity or NaN, so null is stored in the value itself.
    if (!std::isfinite(v)) return nullptr;
    return v;
}

std::string json_text(const nlohmann::json& value, int indent) {
    JsonWriter w(indent);
    // The value is walked by the writer, not by the library's own dump, so its text follows the
    // same rules as the records' output form.
    w.value(value);
    return w.take();
}

}  // namespace dornavelt
