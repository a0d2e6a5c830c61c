// The command line and the environment read into the server's configuration.
#include "server/options.hpp"

#include "common/text.hpp"
#include "server/server.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kv::server {

namespace {

// An unset variable and an empty one both count as absent, so "KELVANE_PORT=" leaves the default
// in place.
std::optional<std::string> env_value(const EnvLookup& env, const char* name) {
  const char* v = env(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// The whole text must be a decimal number from 0 to 65535: "80x", "", "+80", "-1" and "70000" all
// fail, and 0 is accepted.
std::optional<int> parse_port(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return port;
}

// Splits on commas, trims each item and drops the empty ones: " a, ,b " gives {"a","b"}, and "" or
// "," gives an empty list.
std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string item = trim(list.substr(0, comma));
    if (!item.empty()) out.push_back(std::move(item));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Applies one setting by name; false with `error` set when the value is unusable.
bool apply(ServerConfig& config, std::string_view name, std::string_view value,
           std::string& error) {
  // A name outside this chain changes nothing and returns true; both callers pass only names taken
  // from kSettings.
  if (name == "port") {
    auto port = parse_port(value);
    if (!port) {
      error = "invalid port \"" + std::string(value) + "\"";
      return false;
    }
    config.port = *port;
  } else if (name == "root") {
    config.root = value;
  } else if (name == "web-root") {
    config.web_root = value;
  } else if (name == "trusted-proxies") {
    // A later value replaces the list rather than adding to it, and an empty value leaves it
    // empty.
    config.trusted_proxies = split_list(value);
  } else if (name == "hosts") {
    config.hosts = split_list(value);
  } else if (name == "web-sessions" || name == "operator-sessions") {
    // Only "off" and "required" are accepted, so the automatic rule is had only by leaving the
    // setting out.
    if (value != "off" && value != "required") {
      error = std::string(name == "web-sessions" ? "web" : "operator") +
              " sessions must be off or required, not \"" + std::string(value) + "\"";
      return false;
    }
    (name == "web-sessions" ? config.web_sessions_required : config.operator_sessions_required) =
        value == "required";
    // For operator sessions, "off" also sets waived, so "off" differs from leaving the setting
    // unset, which sets neither field here.
    if (name == "operator-sessions") config.operator_sessions_waived = value == "off";
  } else if (name == "replicated") {
    // Four spellings turn it on and four turn it off; any other value is an error.
    if (value == "1" || value == "true" || value == "yes" || value == "on") {
      config.replicated = true;
    } else if (value == "0" || value == "false" || value == "no" || value == "off") {
      config.replicated = false;
    } else {
      error = "replicated must be 1 or 0, not \"" + std::string(value) + "\"";
      return false;
    }
  } else if (name == "litestream-config") {
    config.litestream_config = value;
  } else if (name == "litestream") {
    // An empty environment variable never reaches this point, so this refuses "--litestream=" or
    // an empty argument.
    if (value.empty()) {
      error = "the Litestream program is empty";
      return false;
    }
    config.litestream = value;
  } else if (name == "trusted-networks") {
    config.trusted_networks = split_list(value);
    // Unlike the proxy list, this list must keep at least one item, so "," is refused.
    if (config.trusted_networks.empty()) {
      error = "the trusted networks list is empty";
      return false;
    }
  }
  return true;
}

struct Setting {
  std::string_view flag;
  const char* env;
};
// Pairs each setting's flag name with its environment variable. Environment values are applied in
// this order.
constexpr Setting kSettings[] = {
    {"port", "KELVANE_PORT"},
    {"root", "KELVANE_ROOT"},
    {"web-root", "KELVANE_WEB_ROOT"},
    {"trusted-networks", "KELVANE_TRUSTED_NETWORKS"},
    {"trusted-proxies", "KELVANE_TRUSTED_PROXIES"},
    {"hosts", "KELVANE_HOSTS"},
    {"web-sessions", "KELVANE_WEB_SESSIONS"},
    {"replicated", "KELVANE_REPLICATED"},
    {"operator-sessions", "KELVANE_OPERATOR_SESSIONS"},
    {"litestream-config", "KELVANE_LITESTREAM_CONFIG"},
    {"litestream", "KELVANE_LITESTREAM"},
};

}  // namespace

std::string default_root() {
  return "/var/lib/kelvane/D3";
}

std::vector<std::string> default_trusted_networks() {
  return {"127.0.0.0/8",    "::1/128",        "10.0.0.0/8", "172.16.0.0/12",
          "192.168.0.0/16", "169.254.0.0/16", "fc00::/7",   "fe80::/10"};
}

std::string usage() {
  return "Usage: kelvane-server [--port N] [--root DIR] [--web-root DIR] "
         "[--trusted-networks CIDRS]\n"
         "                      [--trusted-proxies CIDRS] [--hosts NAMES]\n"
         "                      [--web-sessions off|required]\n"
         "                      [--operator-sessions off|required]\n"
         "                      [--replicated] [--litestream-config FILE]\n"
         "                      [--litestream PROGRAM]\n"
         "\n"
         "  --port N                  listen port (KELVANE_PORT; default 6060)\n"
         "  --root DIR                data root holding PRM/KELVANE.db and PRG/MANUALS\n"
         "                            (KELVANE_ROOT; default " +
         default_root() +
         ")\n"
         "  --web-root DIR            directory of the counter pages (KELVANE_WEB_ROOT;\n"
         "                            default the working directory)\n"
         "  --trusted-networks CIDRS  comma-separated networks allowed to use the counter\n"
         "                            API (KELVANE_TRUSTED_NETWORKS; default loopback,\n"
         "                            private and link-local ranges)\n"
         "  --trusted-proxies CIDRS   reverse proxies whose X-Forwarded-For names the client\n"
         "                            (KELVANE_TRUSTED_PROXIES; default none)\n"
         "  --hosts NAMES             comma-separated host names the counter API answers\n"
         "                            besides IP addresses, localhost and this machine's\n"
         "                            name (KELVANE_HOSTS; default none)\n"
         "  --web-sessions MODE       required: the web store's customer history, invoice\n"
         "                            and named checkout need the customer's login token;\n"
         "                            off: they trust the customer id the page sends, open\n"
         "                            to anyone who guesses one (KELVANE_WEB_SESSIONS;\n"
         "                            default required)\n"
         "  --operator-sessions MODE  required: every counter write but a sale's posting\n"
         "                            or storing, the backup, the restore and the database\n"
         "                            scan need the operator's login token, and once\n"
         "                            clerk accounts exist every counter write needs a\n"
         "                            signed-in clerk; off: any trusted client may call\n"
         "                            them, clerks or not (KELVANE_OPERATOR_SESSIONS;\n"
         "                            default: off until the first clerk account, then a\n"
         "                            signed-in clerk for every counter write)\n"
         "  --replicated              a replicator (Litestream) checkpoints the database's\n"
         "                            write-ahead log; the server's own checkpoints stop\n"
         "                            (KELVANE_REPLICATED=1; default off)\n"
         "  --litestream-config FILE  run Litestream with this configuration beside the\n"
         "                            server, watch the replica and restart Litestream when\n"
         "                            it falls behind; implies --replicated\n"
         "                            (KELVANE_LITESTREAM_CONFIG; default none)\n"
         "  --litestream PROGRAM      the Litestream program (KELVANE_LITESTREAM; default\n"
         "                            litestream on the PATH)\n"
         "  --help                    show this text\n"
         "\n"
         "Flags win over the environment. Secrets are read from the environment only:\n"
         "  KELVANE_OPERATOR_ID        operator ID of the counter login\n"
         "  KELVANE_OPERATOR_PASSWORD  operator password of the counter login\n"
         "  KELVANE_DEFAULT_WEB_PIN    web PIN given to existing customers when the web_pin\n"
         "                             column is first added\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args, const EnvLookup& env) {
  ParsedOptions out;
  ServerConfig& config = out.config;
  // Defaults come first, so a setting given neither way keeps them; lists are replaced whole when
  // they are set.
  config.root = default_root();
  config.web_root = ".";
  config.trusted_networks = default_trusted_networks();

  // The flags first, so that an environment value a flag replaces is never read.
  std::vector<std::pair<std::string_view, std::string_view>> flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Arguments are checked in order, so an error before "--help" is reported first, and nothing
    // after "--help" is checked.
    if (arg == "--help" || arg == "-help" || arg == "-h") {
      out.show_help = true;
      return out;
    }
    // Both "--flag value" and "--flag=value", with one or two dashes.
    std::string_view name = arg;
    // A lone "-" or "--" leaves an empty name, which matches no setting and is reported as
    // unknown.
    if (name.starts_with("--")) {
      name.remove_prefix(2);
    } else if (name.starts_with("-")) {
      name.remove_prefix(1);
    } else {
      out.error = "unexpected argument \"" + std::string(arg) + "\"";
      return out;
    }
    std::optional<std::string_view> value;
    // The split is at the first "=", so "--root=a=b" sets root to "a=b".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    bool known = false;
    // Only setting names are flags, so "--help=x" is reported as unknown.
    for (const Setting& s : kSettings) known = known || s.flag == name;
    if (!known) {
      out.error = "unknown flag \"" + std::string(arg) + "\"";
      return out;
    }
    // A switch: "--replicated" alone turns it on.
    if (!value && name == "replicated") value = "1";
    if (!value) {
      if (i + 1 >= args.size()) {
        out.error = "flag needs a value: " + std::string(arg);
        return out;
      }
      // The next argument is taken whatever it looks like, so "--root --port" sets root to
      // "--port".
      value = args[++i];
    }
    // Values are only collected here; they are applied after the environment so that they override
    // it.
    flags.emplace_back(name, *value);
  }

  for (const Setting& s : kSettings) {
    const bool flagged =
        std::any_of(flags.begin(), flags.end(), [&](const auto& f) { return f.first == s.flag; });
    if (auto v = env_value(env, s.env); v && !flagged && !apply(config, s.flag, *v, out.error)) {
      // Errors from the environment are prefixed with the variable's name, as in KELVANE_PORT:
      // invalid port "x".
      out.error = std::string(s.env) + ": " + out.error;
      return out;
    }
  }
  // Flags apply in command-line order, so a repeated flag keeps its last value: "--port 1 --port
  // 2" sets port 2, and "--hosts a --hosts b" gives {"b"}.
  for (const auto& [name, value] : flags) {
    if (!apply(config, name, value, out.error)) return out;
  }
  // Litestream beside the server checkpoints the log, whatever KELVANE_REPLICATED says.
  if (!config.litestream_config.empty()) config.replicated = true;

  // These values have no flags and are read only from the environment; an empty variable leaves
  // them unset.
  config.operator_id = env_value(env, "KELVANE_OPERATOR_ID");
  config.operator_password = env_value(env, "KELVANE_OPERATOR_PASSWORD");
  config.default_web_pin = env_value(env, "KELVANE_DEFAULT_WEB_PIN");
  return out;
}

int run_main(int argc, char** argv) {
  // Skips argv[0], the program name; with argc 0 the list is empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions options =
      parse_options(args, [](const char* name) { return std::getenv(name); });
  if (options.show_help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    // Exit codes: 2 for an error in the options, 1 when the server fails to start or to run, and 0
    // otherwise, including after help.
    std::fprintf(stderr, "kelvane-server: %s\n\n%s", options.error.c_str(), usage().c_str());
    return 2;
  }
  Server server(options.config);
  if (!server.start() || !server.run()) return 1;
  return 0;
}

}  // namespace kv::server
