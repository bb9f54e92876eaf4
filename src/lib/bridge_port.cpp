/*
 * Keeps the bridge's port as one line of decimal text in the data folder and reads it back. A new
 * port is written to a temporary file and renamed into place, so a reader finds the old line or
 * the new one, never part of one.
 */
#include "lib/bridge_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "util/fd_write.hpp"
#include "util/text_file.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt {

namespace {

constexpr const char* kPortFile = "bridge-port";
// One program runs per data folder, so a fixed name cannot be another run's.
constexpr const char* kPortTemp = "bridge-port.tmp";
// The longest line written here, five digits and a newline, takes 6 bytes.
constexpr off_t kMaxPortFileBytes = 16;

// Takes "8080" with or without one newline after it; "8080x", "0" and "70000", which overflows
// uint16_t, give none.
std::optional<uint16_t> parse_port(std::string_view text) {
    uint16_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || port == 0) return std::nullopt;
    const std::string_view rest(end, text.data() + text.size());
    if (!rest.empty() && rest != "\n") return std::nullopt;
    return port;
}

}  // namespace

std::optional<uint16_t> kept_bridge_port(const std::filesystem::path& app_folder) {
    const UniqueFd fd(::open((app_folder / kPortFile).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st;
    // Looks at the opened descriptor, not the path, so the file checked is the file read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPortFileBytes) return std::nullopt;
    const auto text = read_text_fd(fd.get());
    if (!text) return std::nullopt;
    return parse_port(*text);
}

void keep_bridge_port(const std::filesystem::path& app_folder, uint16_t port) {
    const std::filesystem::path temp = app_folder / kPortTemp;
    // A leftover of a killed start goes first; O_EXCL then refuses whatever else stands there, a link included.
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return;
    const bool written = write_all(fd.get(), std::to_string(port) + "\n").has_value();
    fd.reset();
    // The rename happens only after a complete write; otherwise the old port stays and the
    // temporary file goes.
    if (!written || ::rename(temp.c_str(), (app_folder / kPortFile).c_str()) != 0) ::unlink(temp.c_str());
}

}  // namespace dornavelt
