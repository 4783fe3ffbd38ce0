/*
 * Builds the relay's configuration from a JSON file and the environment, and words the problems
 * that a set of settings can have. One table, kSettings, drives both sources and the help text:
 * loadConfig() turns each value into text and hands it to the matching entry's apply function,
 * which checks it and stores it in the RelayConfig. The file is applied first and the environment
 * over it, then empty folders get their defaults and the limits that depend on each other are
 * compared. The two functions for problems return an empty string when there is nothing to report,
 * whereas a bad setting throws std::runtime_error.
 */
#include "config.hpp"

#include "forwarded_for.hpp"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace relay {

namespace {

// A variable that is set but empty counts as unset, so an empty XDG_STATE_HOME falls through to
// HOME instead of giving a folder at the file system's root.
std::string defaultDataDir() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return std::string(state) + "/duskvaneos-relay";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/state/duskvaneos-relay";
  // With neither variable the folder is relative, so it depends on the directory the relay is
  // started in.
  return "duskvaneos-relay";
}

// Splits at commas, keeps the order and drops empty items: "a, ,b," gives "a" and "b". An empty
// text gives an empty list. Duplicates stay.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    // "a, b" means "a" and "b": blanks around an item are not part of it.
    item.erase(0, item.find_first_not_of(" \t"));
    // For an item of blanks only, the line above has already emptied it. find_last_not_of then
    // returns npos, npos + 1 wraps to 0, and erasing from 0 in an empty string is allowed.
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Parses a decimal number and accepts it only within low and high, both included. `name` is only
// used for the error message, so it should be the name under which the user gave the value.
int toInt(const std::string& name, const std::string& text, int low, int high) {
  try {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    // stoi stops at the first character that doesn't belong to the number, so the length it used
    // must match the whole text: "80a" uses 2 of 3 characters and is refused. Text without digits
    // and numbers too big for an int throw instead; the catch below drops those exceptions so that
    // each kind of bad value ends in the same message.
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(name + " must be a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high));
}

// One setting: its JSON key and environment variable, and how to store a text value.
struct Setting {
  // Matched exactly, case included, against the keys of the JSON file.
  const char* key;
  const char* env;
  // The default in parentheses is plain text, not read from RelayConfig, so a changed default has
  // to be changed here as well.
  const char* help;
  // A plain function pointer, so the lambdas in the table can't capture anything. `name` is the
  // JSON key or the environment variable, whichever supplied the value, so an error points at the
  // place to correct. It reports a bad value by throwing.
  void (*apply)(RelayConfig&, const std::string& name, const std::string& value);
};

// Adding an entry here is enough for a setting to be read from the file, read from the environment
// and listed in the help. Environment variables are applied and help is printed in this order.
const Setting kSettings[] = {
    {"listen_address", "DUSKVANE_RELAY_LISTEN", "address to listen on (127.0.0.1)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.listenAddress = v; }},
    {"port", "DUSKVANE_RELAY_PORT", "port to listen on (8080)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.port = toInt(n, v, 0, 65535); }},
    {"allowed_origins", "DUSKVANE_RELAY_ALLOWED_ORIGINS",
     "comma-separated page origins allowed to call (duskvaneos://app)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.allowedOrigins = splitList(v); }},
    {"data_dir", "DUSKVANE_RELAY_DATA_DIR", "folder of the mail queue ($XDG_STATE_HOME/duskvaneos-relay)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.dataDir = v; }},
    {"outbox_dir", "DUSKVANE_RELAY_OUTBOX_DIR", "folder for .eml files when no SMTP server is set (DATA_DIR/outbox)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.outboxDir = v; }},
    {"smtp_url", "DUSKVANE_RELAY_SMTP_URL", "smtp://host:587 (STARTTLS) or smtps://host:465; empty writes the outbox",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.smtpUrl = v; }},
    {"smtp_user", "DUSKVANE_RELAY_SMTP_USER", "SMTP user name (the password only from DUSKVANE_RELAY_SMTP_PASSWORD)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.smtpUser = v; }},
    {"smtp_require_tls", "DUSKVANE_RELAY_SMTP_REQUIRE_TLS",
     "1 to insist on TLS with the SMTP server, 0 to allow plain (1)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.smtpRequireTls = toInt(n, v, 0, 1) == 1; }},
    {"smtp_ca_file", "DUSKVANE_RELAY_SMTP_CA_FILE",
     "certificates (PEM) to trust for the SMTP server instead of the system's (for a private server)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.smtpCaFile = v; }},
    {"from_address", "DUSKVANE_RELAY_FROM", "sender address (noreply@duskvane.dusk)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.fromAddress = v; }},
    {"from_name", "DUSKVANE_RELAY_FROM_NAME", "sender name (Duskvane)",
     [](RelayConfig& c, const std::string&, const std::string& v) { c.fromName = v; }},
    {"trusted_proxies", "DUSKVANE_RELAY_TRUSTED_PROXIES",
     "comma-separated addresses and networks (10.0.0.0/8, ::1) of reverse proxies whose X-Forwarded-For names the "
     "client (none)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.trustedProxies = splitList(v);
       try {
         // Built only to have the entries parsed: one that it rejects stops the loading here,
         // under the setting's name, and the object itself is dropped. The configuration keeps the
         // texts.
         TrustedProxies check(c.trustedProxies);
       } catch (const std::invalid_argument& e) {
         // Rethrown as runtime_error, the type the other bad settings use, with the setting's name
         // in front because the parser doesn't know it.
         throw std::runtime_error(n + ": " + e.what());
       }
     }},
    {"public_outbox", "DUSKVANE_RELAY_PUBLIC_OUTBOX",
     "1 to let a relay open to others (beyond loopback, or behind a proxy) write its mails to the outbox instead of "
     "sending them; otherwise it refuses to start without smtp_url (0)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.publicOutbox = toInt(n, v, 0, 1) == 1; }},
    {"serve_page", "DUSKVANE_RELAY_SERVE_PAGE",
     "1 to serve the game's page at the root for web browsers, 0 when it is served elsewhere (1)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.servePage = toInt(n, v, 0, 1) == 1; }},
    {"announce_mails", "DUSKVANE_RELAY_ANNOUNCE",
     "1 to announce each mail written to the outbox as a desktop notification, 0 not to (1)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.announceMails = toInt(n, v, 0, 1) == 1; }},
    {"max_body_bytes", "DUSKVANE_RELAY_MAX_BODY", "largest request body in bytes (2048)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.maxBodyBytes = toInt(n, v, 64, 1 << 20); }},
    {"max_header_bytes", "DUSKVANE_RELAY_MAX_HEADER_BYTES", "largest request line and headers together, in bytes (8192)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.maxHeaderBytes = toInt(n, v, 512, 1 << 20); }},
    {"max_header_count", "DUSKVANE_RELAY_MAX_HEADER_COUNT", "most header lines in a request (64)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.maxHeaderCount = toInt(n, v, 8, 10000); }},
    {"request_deadline_seconds", "DUSKVANE_RELAY_REQUEST_DEADLINE",
     "time a client has for a request's headers, and again for its body (5)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.requestDeadlineSeconds = toInt(n, v, 1, 600); }},
    {"max_connections", "DUSKVANE_RELAY_MAX_CONNECTIONS", "open connections at most, from everyone together (512)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.maxConnections = toInt(n, v, 1, 100000); }},
    {"max_connections_per_client", "DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT",
     "open connections at most from one client address (16)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.maxConnectionsPerClient = toInt(n, v, 1, 100000);
     }},
    {"client_requests_per_minute", "DUSKVANE_RELAY_CLIENT_PER_MINUTE",
     "requests one client address may make a minute (20)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.clientRequestsPerMinute = toInt(n, v, 1, 1000000);
     }},
    {"ipv6_client_prefix", "DUSKVANE_RELAY_IPV6_CLIENT_PREFIX",
     "bits of an IPv6 address that make one client: its network of that size counts as one (64)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // The cast can't meet a negative number, as toInt has already refused anything below 32.
       c.ipv6ClientPrefix = static_cast<unsigned>(toInt(n, v, 32, 128));
     }},
    {"client_table_size", "DUSKVANE_RELAY_CLIENT_TABLE_SIZE",
     "clients (and networks) the rate tables tell apart; past that the one seen least recently is forgotten, "
     "about 200 bytes each (100000)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.clientTableSize = toInt(n, v, 10, 10000000); }},
    {"ipv6_network_prefix", "DUSKVANE_RELAY_IPV6_NETWORK_PREFIX",
     "bits of an IPv6 address that make one network, counted as one besides its clients (48)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.ipv6NetworkPrefix = static_cast<unsigned>(toInt(n, v, 16, 128));
     }},
    {"ipv4_network_prefix", "DUSKVANE_RELAY_IPV4_NETWORK_PREFIX",
     "bits of an IPv4 address that make one network, counted as one besides its clients (24)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // The upper end, 32, is the full length of an IPv4 address, which makes each address a
       // network of its own.
       c.ipv4NetworkPrefix = static_cast<unsigned>(toInt(n, v, 8, 32));
     }},
    {"network_requests_per_minute", "DUSKVANE_RELAY_NETWORK_PER_MINUTE",
     "requests all the clients of one network together may make a minute, answered 429 past it (300)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.networkRequestsPerMinute = toInt(n, v, 1, 10000000);
     }},
    {"ipv6_network_mails_per_hour", "DUSKVANE_RELAY_IPV6_NETWORK_MAILS_PER_HOUR",
     "mails the clients of one IPv6 network together may have sent an hour, answered 503 past it (100)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.ipv6NetworkMailsPerHour = toInt(n, v, 1, 10000000);
     }},
    {"ipv4_network_mails_per_hour", "DUSKVANE_RELAY_IPV4_NETWORK_MAILS_PER_HOUR",
     "mails the clients of one IPv4 network together may have sent an hour, answered 503 past it; higher, as a "
     "carrier's NAT puts many players in one (300)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.ipv4NetworkMailsPerHour = toInt(n, v, 1, 10000000);
     }},
    {"mails_per_hour", "DUSKVANE_RELAY_MAILS_PER_HOUR",
     "mails all clients together may have sent an hour, answered 503 past it: keep it under the mail provider's "
     "sending limit (500)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.relayMailsPerHour = toInt(n, v, 1, 100000000);
     }},
    {"max_queue_depth", "DUSKVANE_RELAY_MAX_QUEUE_DEPTH",
     "mails waiting for delivery at most; past it new mails are answered 503 (2000)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.maxQueueDepth = toInt(n, v, 1, 100000000); }},
    {"recipient_mails_per_hour", "DUSKVANE_RELAY_RECIPIENT_PER_HOUR",
     "verification codes, and story mails, one recipient may get an hour, each kind (6)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.recipientMailsPerHour = toInt(n, v, 1, 1000000);
     }},
    {"recipient_mails_per_day", "DUSKVANE_RELAY_RECIPIENT_PER_DAY",
     "mails one recipient may get within 24 hours, of every kind together (10)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // The lower bound leaves room for one code besides a game's story mails. Without it, the
       // largest recipient_codes_per_day that loadConfig() suggests could be 0, which that setting
       // refuses.
       c.recipientMailsPerDay = toInt(n, v, 1 + kStoryMailsOfAGame, 1000000);
     }},
    {"recipient_codes_per_day", "DUSKVANE_RELAY_RECIPIENT_CODES_PER_DAY",
     "verification codes among them; the story's mails have the rest (6)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // Only the setting's own range is checked here. How it fits with recipient_mails_per_day is
       // checked at the end of loadConfig(), when both values are final.
       c.recipientCodesPerDay = toInt(n, v, 1, 1000000);
     }},
    {"retry_first_seconds", "DUSKVANE_RELAY_RETRY_FIRST", "wait before the first retry, doubled each time (30)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.retryFirstSeconds = toInt(n, v, 1, 86400); }},
    {"retry_max_seconds", "DUSKVANE_RELAY_RETRY_MAX", "longest wait between retries (1800)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.retryMaxSeconds = toInt(n, v, 1, 86400); }},
    {"delivery_lifetime_seconds", "DUSKVANE_RELAY_LIFETIME", "how long to keep retrying a mail (172800)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // At most a year: 365 * 86400 is 31,536,000 seconds, which fits a 32-bit int.
       c.deliveryLifetimeSeconds = toInt(n, v, 1, 365 * 86400);
     }},
    {"retention_hours", "DUSKVANE_RELAY_RETENTION_HOURS",
     "hours a delivered or given-up mail is kept after it was asked for, then deleted; at least 24, as the day's "
     "bound per address counts the last 24 hours' mails (48)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       // From one day to ten years, 87,600 hours. The lower bound must not drop below 24, or mails
       // that the daily limit still has to count could already be deleted.
       c.retentionHours = toInt(n, v, 24, 10 * 365 * 24);
     }},
    {"smtp_connect_timeout_seconds", "DUSKVANE_RELAY_SMTP_CONNECT_TIMEOUT",
     "time the TCP connection to the SMTP server (name lookup included) may take before the attempt is retried; "
     "the greeting has smtp_command_timeout_seconds after it (10)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.smtpConnectTimeoutSeconds = toInt(n, v, 1, 600);
     }},
    {"smtp_command_timeout_seconds", "DUSKVANE_RELAY_SMTP_COMMAND_TIMEOUT",
     "time the SMTP server has for its greeting and for its whole reply to each command (however many lines it "
     "comes in), and the relay for each stretch of the data, before the attempt is retried (300)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.smtpCommandTimeoutSeconds = toInt(n, v, 1, 3600);
     }},
    {"smtp_data_end_timeout_seconds", "DUSKVANE_RELAY_SMTP_DATA_END_TIMEOUT",
     "time the SMTP server has to accept or refuse a mail once it has all of it (600)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.smtpDataEndTimeoutSeconds = toInt(n, v, 1, 3600);
     }},
    {"delivery_connections", "DUSKVANE_RELAY_DELIVERY_CONNECTIONS",
     "SMTP sessions delivering at once, one mail at a time each; 1 sends the mails strictly in turn (4)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.deliveryConnections = toInt(n, v, 1, 32); }},
    {"stop_deadline_seconds", "DUSKVANE_RELAY_STOP_DEADLINE",
     "on SIGTERM, the relay exits within this time: the mails being handed over may finish until just "
     "before it, then they are cut off and retried after the next start (10)",
     [](RelayConfig& c, const std::string& n, const std::string& v) { c.stopDeadlineSeconds = toInt(n, v, 0, 600); }},
    {"unreachable_alert_seconds", "DUSKVANE_RELAY_UNREACHABLE_ALERT",
     "/healthz fails once mails wait and no SMTP session has had its sender taken by the server (a 2yz to MAIL "
     "FROM) for this long (900)",
     [](RelayConfig& c, const std::string& n, const std::string& v) {
       c.unreachableAlertSeconds = toInt(n, v, 1, 7 * 86400);
     }},
};

// Turns a JSON value into the text the same setting would have as an environment variable, so the
// apply functions handle one form only. Fractions, null and objects are refused.
std::string jsonText(const nlohmann::json& value) {
  // Strings pass unchanged, so "8080" in quotes works for a number as well as 8080 does.
  if (value.is_string()) return value.get<std::string>();
  // The on/off settings read their text with toInt from 0 to 1, so true and false have to become
  // digits.
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_array()) {
    std::string joined;
    // Joined with commas for splitList() to take apart again: ["a", "b"] becomes "a,b". An item
    // that itself contains a comma therefore comes out as two. An item that isn't a string makes
    // get throw a JSON exception, which loadConfig() reports as a wrong type.
    for (const auto& item : value) joined += (joined.empty() ? "" : ",") + item.get<std::string>();
    return joined;
  }
  throw std::runtime_error("unsupported value");
}

}  // namespace

// Settings found in neither source keep the values RelayConfig starts with. An empty `file` means
// there is no configuration file, while a named file that can't be opened is an error. Throws on
// the first problem, so a caller never receives a half-checked configuration.
RelayConfig loadConfig(const std::string& file) {
  RelayConfig config;
  if (!file.empty()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the configuration file " + file);
    // The last argument turns parse exceptions off. Malformed or empty input gives a discarded
    // value instead, which the next line refuses together with valid JSON that isn't an object.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw std::runtime_error(file + " is not a JSON object");
    for (const auto& [key, value] : json.items()) {
      const Setting* setting = nullptr;
      for (const auto& s : kSettings)
        if (key == s.key) setting = &s;
      // A misspelt key stops the loading rather than leaving the default in force unnoticed. This
      // also refuses the SMTP password in the file, since it has no entry in the table.
      if (!setting) throw std::runtime_error(file + ": unknown setting \"" + key + "\"");
      try {
        // jsonText() runs inside the try because its conversions can throw JSON exceptions. A
        // runtime_error from toInt() isn't one of them and passes through with its own message.
        setting->apply(config, key, jsonText(value));
      } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(file + ": \"" + key + "\" has the wrong type");
      }
    }
  }
  // Must come after the file so that the environment wins: with port 9000 in the file and
  // DUSKVANE_RELAY_PORT=9100 the relay gets 9100. The file's value still has to be valid, as it
  // was applied first. A variable that is set but empty is applied too: it clears a text such as
  // smtp_url, and is an error for a number.
  for (const auto& setting : kSettings)
    if (const char* value = std::getenv(setting.env)) setting.apply(config, setting.env, value);
  if (const char* password = std::getenv("DUSKVANE_RELAY_SMTP_PASSWORD")) config.smtpPassword = password;
  if (config.dataDir.empty()) config.dataDir = defaultDataDir();
  // Needs the final dataDir, so it follows both sources and the line above. With data_dir
  // "/srv/relay" and no outbox_dir, the mails go to "/srv/relay/outbox".
  if (config.outboxDir.empty()) config.outboxDir = config.dataDir + "/outbox";
  // Checked after both sources, because an empty list, or one of commas and blanks only, passes
  // splitList() without an error.
  if (config.allowedOrigins.empty()) throw std::runtime_error("allowed_origins must name at least one origin");
  // This can't be checked in the table, as the two daily limits may come from different sources
  // and in either order. The message works out the largest number of codes that fits: the day's
  // mails less kStoryMailsOfAGame.
  if (storyMailsPerDay(config) < kStoryMailsOfAGame)
    throw std::runtime_error("recipient_codes_per_day (" + std::to_string(config.recipientCodesPerDay) +
                             ") must leave at least " + std::to_string(kStoryMailsOfAGame) +
                             " story mails a day of recipient_mails_per_day (" +
                             std::to_string(config.recipientMailsPerDay) + "): set it to at most " +
                             std::to_string(config.recipientMailsPerDay - kStoryMailsOfAGame));
  return config;
}

// Returns the reason why this configuration would leave other people's mails in the local outbox,
// or an empty string. Having an SMTP server or setting public_outbox settles it before the address
// is looked at.
std::string publicOutboxProblem(const RelayConfig& config) {
  if (!config.smtpUrl.empty() || config.publicOutbox) return "";
  boost::system::error_code invalid;
  auto address = boost::asio::ip::make_address(config.listenAddress, invalid);
  // The listen address must be a literal IP address to count as loopback. A host name, even
  // "localhost", fails to parse and is treated as open to others.
  bool loopback = !invalid && isLoopback(address);
  // A loopback address isn't enough with trusted proxies configured, since a proxy on this machine
  // can pass on requests from elsewhere.
  if (loopback && config.trustedProxies.empty()) return "";
  return std::string(loopback ? "behind a proxy (trusted_proxies)" : "listening on " + config.listenAddress) +
         " with no SMTP server, every player's mail would only be written to " + config.outboxDir +
         " on this machine, where no player reads it. Set smtp_url (DUSKVANE_RELAY_SMTP_URL) to send the mails, or "
         "public_outbox (DUSKVANE_RELAY_PUBLIC_OUTBOX=1) to keep them there on purpose.";
}

// Compares max_connections with the number of files the process may open, which the caller
// supplies. Returns an empty string if the connections and kDescriptorHeadroom fit together; an
// exact fit is accepted.
std::string descriptorLimitProblem(const RelayConfig& config, unsigned long long openFiles) {
  // Widened before the headroom is added, so the sum and the comparison are done in the type of
  // openFiles.
  auto connections = static_cast<unsigned long long>(config.maxConnections);
  if (connections + kDescriptorHeadroom <= openFiles) return "";
  return "max_connections (DUSKVANE_RELAY_MAX_CONNECTIONS) is " + std::to_string(connections) +
         ", but this process may open only " + std::to_string(openFiles) + " files, of which the relay needs " +
         std::to_string(kDescriptorHeadroom) + " besides its connections. Set max_connections to " +
         (openFiles > kDescriptorHeadroom ? "at most " + std::to_string(openFiles - kDescriptorHeadroom) : "less") +
         ", or raise the limit (LimitNOFILE= in its unit, ulimit -n).";
}

// Each setting takes two lines: its key and variable, then the help text indented below.
std::string configHelp() {
  std::string help;
  for (const auto& s : kSettings) {
    std::string line = std::string("  ") + s.key + " / " + s.env;
    help += line + "\n      " + s.help + "\n";
  }
  // Written by hand because the password isn't in kSettings; loadConfig() reads its variable
  // separately.
  help += "  DUSKVANE_RELAY_SMTP_PASSWORD\n      SMTP password (environment only)\n";
  return help;
}

}  // namespace relay
