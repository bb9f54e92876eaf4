#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace dornavelt {

// Appends `text` as a JSON string: only the escapes JSON requires, everything else raw UTF-8.
void append_json_string(std::string& out, std::string_view text);

// Writes JSON compactly, or pretty-printed with `indent` spaces per level.
class JsonWriter {
public:
    explicit JsonWriter(int indent = 0) : indent_(indent) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);
    void integer(int64_t value);
    void unsigned_integer(uint64_t value);
    void number(double value);
    void boolean(bool value);
    void null();
    // Any parsed JSON value, in its own key order.
    void value(const nlohmann::json& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Level {
        bool is_object;
        bool empty = true;
    };
    void before_value();
    void open(char bracket, bool is_object);
    void close(char bracket);
    void newline(size_t depth);
    template <class Integer>
    void append_number(Integer value);

    int indent_;
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}  // namespace dornavelt
