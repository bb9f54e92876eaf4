#include "lib/bridge_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "util/unique_fd.hpp"

namespace dornavelt {

namespace {

constexpr const char* kPortFile = "bridge-port";

std::optional<uint16_t> kept_port(const std::filesystem::path& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint16_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || port == 0 || (end != text.data() + text.size() && *end != '\n')) return std::nullopt;
    return port;
}

// Binds a socket to 127.0.0.1:port as the bridge will (address reuse on, so the previous run's closing connections
// do not count as holding it) and gives the port bound, or none when it is taken.
std::optional<uint16_t> probe(uint16_t port) {
    UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_fd.get() < 0) return std::nullopt;
    const int on = 1;
    if (::setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    socklen_t length = sizeof address;
    if (::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return ntohs(address.sin_port);
}

}  // namespace

uint16_t bridge_port(const std::filesystem::path& app_folder) {
    const std::filesystem::path file = app_folder / kPortFile;
    const auto kept = kept_port(file);
    if (kept && probe(*kept)) return *kept;
    const auto fresh = probe(0);
    if (!fresh) return 0;
    std::ofstream(file, std::ios::trunc) << *fresh << '\n';
    return *fresh;
}

}  // namespace dornavelt
