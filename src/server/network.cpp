// Addresses, networks and authorities as the access checks read them.
#include "server/network.hpp"

#include "common/text.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace kv::server {

namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); the last 4 bytes hold the
// IPv4 address.
constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool prefix_equal(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                  int bits) {
  // Compares whole bytes first, then the top `rest` bits of the next byte. For a /12 that is 1
  // byte by memcmp, then the mask 0xf0 on byte 1. A /128 has rest 0, so it never reads past the
  // array.
  const int whole = bits / 8;
  if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::optional<Network> parse_address(std::string_view text) {
  // Drops an IPv6 zone such as "%eth0" so that link-local peers still parse; the zone plays no
  // part in matching.
  if (auto zone = text.find('%'); zone != std::string_view::npos) text = text.substr(0, zone);
  const std::string s(text);
  Network n;
  if (inet_pton(AF_INET, s.c_str(), n.bytes.data()) == 1) {
    n.v4 = true;
    n.prefix = 32;
    return n;
  }
  if (inet_pton(AF_INET6, s.c_str(), n.bytes.data()) != 1) return std::nullopt;
  if (std::memcmp(n.bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    std::memmove(n.bytes.data(), n.bytes.data() + 12, 4);
    std::memset(n.bytes.data() + 4, 0, 12);
    n.v4 = true;
    n.prefix = 32;
    return n;
  }
  n.v4 = false;
  n.prefix = 128;
  return n;
}

std::optional<Network> Network::parse(std::string_view cidr) {
  const auto slash = cidr.find('/');
  auto n = parse_address(trim(cidr.substr(0, slash)));
  // A bare address keeps the full-length prefix that parse_address set, which makes it a single
  // host.
  if (!n || slash == std::string_view::npos) return n;
  const std::string_view bits = cidr.substr(slash + 1);
  int prefix = -1;
  auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (ec != std::errc{} || end != bits.data() + bits.size()) return std::nullopt;
  // A mapped block was written in IPv6 terms: its first 96 bits are the mapping prefix.
  const bool mapped = n->v4 && cidr.find(':') != std::string_view::npos;
  if (mapped) prefix -= 96;
  if (prefix < 0 || prefix > (n->v4 ? 32 : 128)) return std::nullopt;
  n->prefix = prefix;
  return n;
}

bool Network::contains(std::string_view address) const {
  auto a = parse_address(address);
  // The families must agree, so an IPv6 address never falls in an IPv4 block, and an address that
  // does not parse is in no network.
  return a && a->v4 == v4 && prefix_equal(a->bytes, bytes, prefix);
}

bool in_any(const std::vector<Network>& networks, std::string_view address) {
  for (const Network& n : networks) {
    if (n.contains(address)) return true;
  }
  return false;
}

std::optional<std::string> canonical_address(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view bare = trimmed;
  // Brackets are stripped only when both are present, so "[::1]" reads as ::1, while "[::1]:80"
  // keeps its port and fails to parse.
  if (bare.starts_with('[') && bare.ends_with(']')) bare = bare.substr(1, bare.size() - 2);
  auto a = parse_address(bare);
  if (!a) return std::nullopt;
  char out[INET6_ADDRSTRLEN] = {};
  // inet_ntop gives one spelling per address, so "0:0::1" and "::1" both come out as "::1", and
  // mapped addresses come out as dotted IPv4.
  inet_ntop(a->v4 ? AF_INET : AF_INET6, a->bytes.data(), out, sizeof out);
  return std::string(out);
}

std::optional<Authority> parse_authority(std::string_view text, std::string_view default_port) {
  Authority a;
  std::string_view port;
  // A bracketed host keeps its brackets, and anything after "]" must be ":port".
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    a.host = to_lower(text.substr(0, close + 1));
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    // Unbracketed text splits at the last colon: "Example.com:8080" gives host "example.com" and
    // port "8080", while "example.com:" falls back to the default port.
    const auto colon = text.rfind(':');
    a.host = to_lower(text.substr(0, colon));
    if (colon != std::string_view::npos) port = text.substr(colon + 1);
  }
  // Text such as ":80" leaves no host and is refused.
  if (a.host.empty()) return std::nullopt;
  a.port = port.empty() ? std::string(default_port) : std::string(port);
  return a;
}

}  // namespace kv::server
