#pragma once

// What every fuzz target shares: a broken property ends the run with a message (libFuzzer keeps the input as a
// crash), the array form of a record, and folders that live for one input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/json_forms.hpp"
#include "util/json_writer.hpp"

namespace dornavelt::fuzz {

[[noreturn]] void property_failed(std::string_view what, std::string_view detail);

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) property_failed(what, detail);
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The record's members in order as a JSON array, the other form the strict reader takes.
template <Described T>
std::string to_array_text(const T& record) {
    JsonWriter w;
    w.begin_array();
    describe(static_cast<T*>(nullptr), [&](const char*, auto member) { write_value(w, record.*member); });
    w.end_array();
    return w.take();
}

// A fresh folder under the system's temporary folder, removed whole when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace dornavelt::fuzz
