#pragma once

#include <cstdint>
#include <cstring>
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

    std::string_view text() const { return {out_.data(), used_}; }
    // Room for `bytes` more without growing, for a writer that knows about how long the rest will be.
    void reserve(size_t bytes) { room(bytes); }
    std::string take() {
        out_.resize(used_);
        used_ = 0;
        return std::move(out_);
    }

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
    void append_string(std::string_view text);

    // Bytes go straight into the buffer, which is kept larger than the text: one check of the room per piece.
    char* room(size_t bytes) {
        if (out_.size() - used_ < bytes) grow(bytes);
        return out_.data() + used_;
    }
    void grow(size_t bytes);
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        used_ += text.size();
    }

    int indent_;
    std::string out_;  // the text is its first used_ bytes
    size_t used_ = 0;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}  // namespace dornavelt
