// The pure pieces of the server: trusted networks, the cross-site check and the command
// line.
#include "http/request.hpp"
#include "server/cross_site.hpp"
#include "server/forwarded.hpp"
#include "server/mux.hpp"
#include "server/network.hpp"
#include "server/options.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>

namespace kv::server {
namespace {

TEST(TrustedNetworks, ParseAndMatch) {
  struct Case {
    const char* network;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.1", false},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},  // a mapped peer counts as IPv4
      {"::ffff:192.168.0.0/112", "192.168.4.4", true},
      {"::1/128", "::1", true},
      {"::1/128", "127.0.0.1", false},
      {"fe80::/10", "fe80::1%eth0", true},
      {"fc00::/7", "fd12::1", true},
      {"fc00::/7", "2001:db8::1", false},
      {"192.168.1.5", "192.168.1.5", true},  // a bare address is one host
      {"192.168.1.5", "192.168.1.6", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/8", "not-an-address", false},
  };
  for (const Case& c : cases) {
    auto n = Network::parse(c.network);
    ASSERT_TRUE(n) << c.network;
    EXPECT_EQ(n->contains(c.address), c.inside) << c.network << " " << c.address;
  }
  for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0/8", "x", "10.0.0.0/", "10.0.0.0/8x"}) {
    EXPECT_FALSE(Network::parse(bad)) << bad;
  }
  for (const std::string& n : default_trusted_networks()) EXPECT_TRUE(Network::parse(n)) << n;
}

TEST(CrossSite, OriginAndFetchMetadata) {
  struct Case {
    http::Headers headers;
    bool cross;
  };
  const Case cases[] = {
      {{}, false},
      {{{"Host", "pos:6060"}}, false},
      {{{"Host", "pos:6060"}, {"Origin", "http://pos:6060"}}, false},
      {{{"Host", "POS:6060"}, {"Origin", "http://pos:6060"}}, false},
      {{{"Host", "pos"}, {"Origin", "http://pos:80"}}, false},
      {{{"Host", "[::1]:6060"}, {"Origin", "http://[::1]:6060"}}, false},
      {{{"Host", "pos:6060"}, {"Origin", "http://evil.example"}}, true},
      {{{"Host", "pos:6060"}, {"Origin", "http://pos:6061"}}, true},
      {{{"Host", "pos:6060"}, {"Origin", "https://pos:6060"}}, true},
      {{{"Host", "pos:6060"}, {"Origin", "null"}}, true},
      {{{"Host", "pos:6060"}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Host", "pos:6060"}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Origin", "http://pos:6060"}}, true},  // no Host to compare with
      // Without Origin and Sec-Fetch-Site, the Referer names the page.
      {{{"Host", "pos:6060"}, {"Referer", "http://pos:6060/xbu"}}, false},
      {{{"Host", "pos:6060"}, {"Referer", "http://pos:6060"}}, false},
      {{{"Host", "pos:6060"}, {"Referer", "http://pos:6060?a=b"}}, false},
      {{{"Host", "pos:6060"}, {"Referer", "http://evil.example/x"}}, true},
      {{{"Host", "pos:6060"}, {"Referer", "https://pos:6060/"}}, true},
      {{{"Host", "pos:6060"}, {"Referer", "http://pos:6060.evil.example/"}}, true},
      {{{"Host", "pos:6060"}, {"Referer", "http://pos:6060@evil.example/"}}, true},
      {{{"Host", "pos:6060"}, {"Referer", "not a url"}}, true},
      {{{"Host", "pos:6060"}, {"Origin", "http://pos:6060"}, {"Referer", "http://evil.example/"}},
       false},
      {{{"Host", "pos:6060"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Referer", "http://evil.example/"}},
       false},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.headers = c.headers;
    std::string text;
    for (const auto& [k, v] : c.headers) text += k + "=" + v + " ";
    EXPECT_EQ(cross_site(req), c.cross) << text;
  }
}

TEST(ForwardedClient, OnlyATrustedProxyNamesTheClientAndItMustNameOne) {
  const std::vector<Network> proxies = {*Network::parse("127.0.0.1"),
                                        *Network::parse("10.9.0.0/16")};
  struct Case {
    const char* peer;
    std::vector<const char*> forwarded;  // X-Forwarded-For headers in order
    bool via_proxy;
    const char* client;
  };
  const Case cases[] = {
      {"192.168.1.20:5000", {"203.0.113.5"}, false, ""},  // no proxy: the header is ignored
      {"127.0.0.1:5000", {"203.0.113.5"}, true, "203.0.113.5"},
      {"127.0.0.1:5000", {"198.51.100.1, 203.0.113.5"}, true, "203.0.113.5"},
      {"127.0.0.1:5000", {"203.0.113.5, 10.9.1.1"}, true, "203.0.113.5"},
      {"127.0.0.1:5000", {"203.0.113.5", "10.9.1.1"}, true, "203.0.113.5"},
      {"127.0.0.1:5000", {"garbage, 203.0.113.5"}, true, "203.0.113.5"},
      {"127.0.0.1:5000", {"[2001:db8::1]"}, true, "2001:db8::1"},
      {"127.0.0.1:5000", {"::ffff:192.168.1.5"}, true, "192.168.1.5"},
      {"127.0.0.1:5000", {"10.9.1.1"}, true, "10.9.1.1"},  // the left-most, proxy or not
      // Refused: no header, nothing in it, or an unreadable hop where the client should be.
      {"127.0.0.1:5000", {}, true, ""},
      {"127.0.0.1:5000", {""}, true, ""},
      {"127.0.0.1:5000", {"unknown"}, true, ""},
      {"127.0.0.1:5000", {"203.0.113.5, garbage, 10.9.1.1"}, true, ""},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.remote_addr = c.peer;
    for (const char* value : c.forwarded) req.headers.emplace_back("X-Forwarded-For", value);
    const Forwarded f = forwarded_client(req, proxies);
    const std::string what = fmt::format("{} {}", c.peer, fmt::join(c.forwarded, " | "));
    EXPECT_EQ(f.via_proxy, c.via_proxy) << what;
    EXPECT_EQ(f.client, c.client) << what;
    EXPECT_EQ(f.refused(), c.via_proxy && std::string_view(c.client).empty()) << what;
  }
}

TEST(Options, FlagsWinOverEnvironmentSecretsFromEnvironmentOnly) {
  const std::map<std::string, std::string> env = {
      {"KELVANE_PORT", "7000"},         {"KELVANE_ROOT", "/env/root"},
      {"KELVANE_WEB_ROOT", "/env/web"}, {"KELVANE_TRUSTED_NETWORKS", "10.1.0.0/16, 192.168.7.0/24"},
      {"KELVANE_OPERATOR_ID", "OP"},    {"KELVANE_OPERATOR_PASSWORD", "secret"},
      {"KELVANE_DEFAULT_WEB_PIN", ""},
  };
  EnvLookup lookup = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };

  ParsedOptions p = parse_options({"--port", "7001", "--web-root=/flag/web"}, lookup);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.config.port, 7001);
  EXPECT_EQ(p.config.root, "/env/root");
  EXPECT_EQ(p.config.web_root, "/flag/web");
  EXPECT_EQ(p.config.trusted_networks, (std::vector<std::string>{"10.1.0.0/16", "192.168.7.0/24"}));
  EXPECT_EQ(p.config.operator_id, "OP");
  EXPECT_EQ(p.config.operator_password, "secret");
  EXPECT_EQ(p.config.default_web_pin, std::nullopt);  // empty is unset

  ParsedOptions d = parse_options({}, [](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(d.config.port, 6060);
  EXPECT_EQ(d.config.root, default_root());
  EXPECT_EQ(d.config.web_root, ".");
  EXPECT_EQ(d.config.trusted_networks, default_trusted_networks());
  EXPECT_FALSE(d.config.operator_id);

  EXPECT_TRUE(parse_options({"--help"}, lookup).show_help);
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--port"}, {"--password", "x"}, {"stray"}, {"--port=x"}}) {
    EXPECT_NE(parse_options(bad, lookup).error, "") << bad.front();
  }
  // A flag replaces the environment's value unread, even one that would not parse.
  EnvLookup bad_port = [](const char* name) -> const char* {
    return std::string_view(name) == "KELVANE_PORT" ? "not-a-port" : nullptr;
  };
  ParsedOptions flagged = parse_options({"--port=7002"}, bad_port);
  EXPECT_EQ(flagged.error, "");
  EXPECT_EQ(flagged.config.port, 7002);
  EXPECT_NE(parse_options({}, bad_port).error.find("KELVANE_PORT"), std::string::npos);
  // Secrets have no flags.
  EXPECT_NE(parse_options({"--operator-password", "x"}, lookup).error, "");
  for (const char* flag :
       {"--port", "--root", "--web-root", "--trusted-networks", "KELVANE_OPERATOR_ID",
        "KELVANE_OPERATOR_PASSWORD", "KELVANE_DEFAULT_WEB_PIN"}) {
    EXPECT_NE(usage().find(flag), std::string::npos) << flag;
  }
}

TEST(Options, HostNamesFromTheFlagOrTheEnvironment) {
  EnvLookup env = [](const char* name) -> const char* {
    return std::string_view(name) == "KELVANE_HOSTS" ? "pos.store.lan, till-2" : nullptr;
  };
  EXPECT_EQ(parse_options({}, env).config.hosts,
            (std::vector<std::string>{"pos.store.lan", "till-2"}));
  EXPECT_EQ(parse_options({"--hosts", "backoffice"}, env).config.hosts,
            (std::vector<std::string>{"backoffice"}));
  EXPECT_NE(usage().find("--hosts NAMES"), std::string::npos);
  EXPECT_NE(usage().find("KELVANE_HOSTS"), std::string::npos);
}

// --replicated is a switch: alone it turns replication on without taking the next
// argument as its value; KELVANE_REPLICATED=1 does the same, and a flag's value wins.
TEST(Options, ReplicatedSwitch) {
  struct Case {
    std::vector<std::string> args;
    const char* env;  // KELVANE_REPLICATED, nullptr when unset
    bool replicated;
    bool error;
  } cases[] = {
      {{}, nullptr, false, false},
      {{"--replicated"}, nullptr, true, false},
      {{"--replicated", "--port", "7003"}, nullptr, true, false},
      {{}, "1", true, false},
      {{}, "0", false, false},
      {{"--replicated=0"}, "1", false, false},
      {{"-replicated=yes"}, nullptr, true, false},
      {{"--replicated=maybe"}, nullptr, false, true},
      {{}, "sometimes", false, true},
  };
  for (const Case& c : cases) {
    ParsedOptions p = parse_options(c.args, [&c](const char* name) -> const char* {
      return std::string_view(name) == "KELVANE_REPLICATED" ? c.env : nullptr;
    });
    const std::string what = fmt::format("{} env {}", fmt::join(c.args, " "), c.env ? c.env : "-");
    EXPECT_EQ(!p.error.empty(), c.error) << what << ": " << p.error;
    if (!c.error) {
      EXPECT_EQ(p.config.replicated, c.replicated) << what;
    }
  }
  EXPECT_EQ(parse_options({"--replicated", "--port", "7003"},
                          [](const char*) -> const char* { return nullptr; })
                .config.port,
            7003);
  EXPECT_NE(usage().find("KELVANE_REPLICATED"), std::string::npos);
}

}  // namespace
}  // namespace kv::server
