#pragma once

// What every fuzz target shares: a broken property ends the run with a message (libFuzzer keeps the input as a
// crash), the array form of a record, and folders that live for one input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/json_forms.hpp"
#include "util/json_writer.hpp"

namespace dornavelt::fuzz {

[[noreturn]] void property_failed(std::string_view what, std::string_view detail);

// Exit status of a run whose harness could not set itself up: no finding, and no input is kept as one.
inline constexpr int kSetUpFailed = 64;

// Runs one step of a harness's own set-up (laying out a home, writing a scratch file) until the system no longer
// interrupts it: a signal that lands in a copy (libFuzzer's own timer sends one every few seconds) says nothing of the
// program. Any other failure ends the run with kSetUpFailed. With DORNAVELT_FUZZ_SET_UP_SIGNAL_US set, a timer
// signals the step every that many microseconds, as a loaded machine's timer would land in it.
void set_up(std::string_view what, const std::function<std::error_code()>& step);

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
