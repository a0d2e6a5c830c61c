#pragma once
// Addresses and networks as the access checks read them: CIDR blocks, client addresses
// (IPv4-mapped IPv6 as plain IPv4) and the host:port of a Host or Origin.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// One CIDR block. IPv4 blocks, and IPv4-mapped IPv6 blocks, are kept as IPv4.
struct Network {
  bool v4 = true;
  std::array<std::uint8_t, 16> bytes{};
  int prefix = 0;

  // "10.0.0.0/8", "fe80::/10", or a bare address (a single host).
  static std::optional<Network> parse(std::string_view cidr);
  bool contains(std::string_view address) const;
};

// An IPv4 or IPv6 address as a single-host block; IPv4-mapped IPv6 comes back as IPv4.
std::optional<Network> parse_address(std::string_view text);
// An address (bracketed or not) in the form the log and the checks use.
std::optional<std::string> canonical_address(std::string_view text);
bool in_any(const std::vector<Network>& networks, std::string_view address);

struct Authority {
  std::string host;
  std::string port;
};
// "host", "host:port", "[v6]" or "[v6]:port"; the host lower-cased, the port defaulted.
std::optional<Authority> parse_authority(std::string_view text, std::string_view default_port);

}  // namespace kv::server
