// The relay's settings: built-in defaults, then a JSON file, then environment variables.
#pragma once

#include <string>
#include <vector>

namespace relay {

struct RelayConfig {
  std::string listenAddress = "127.0.0.1";
  int port = 8080;
  // Origins whose pages may call the relay: the game's own page by default.
  std::vector<std::string> allowedOrigins = {"duskvaneos://app"};
  std::string dataDir;    // queue database; default $XDG_STATE_HOME/duskvaneos-relay
  std::string outboxDir;  // .eml files when no SMTP server is set; default dataDir/outbox
  std::string smtpUrl;    // smtp://host:587 (STARTTLS) or smtps://host:465; empty: outbox
  std::string smtpUser;
  std::string smtpPassword;  // from DUSKVANE_RELAY_SMTP_PASSWORD only, never logged
  bool smtpRequireTls = true;
  std::string smtpCaFile;  // PEM certificates to trust; empty: the system's
  std::string fromAddress = "noreply@duskvane.dusk";
  std::string fromName = "Duskvane";
  // Reverse proxies (addresses, networks) whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  // A relay open to the public (beyond loopback, or behind a proxy) that writes its mails
  // to the outbox: refused unless set, as no player would ever read them there.
  bool publicOutbox = false;
  // The game's page at the root, for playing in a web browser.
  bool servePage = true;
  // Outbox mode only: each mail written is announced on the player's desktop.
  bool announceMails = true;
  std::size_t maxBodyBytes = 2048;
  std::size_t maxHeaderBytes = 8192;
  int maxHeaderCount = 64;
  int requestDeadlineSeconds = 5;
  int maxConnections = 512;
  int maxConnectionsPerClient = 16;
  int clientRequestsPerMinute = 20;
  // The network an IPv6 client counts as, in bits: one host or subscriber is given a /64.
  unsigned ipv6ClientPrefix = 64;
  // Clients the rate table tells apart; past that it forgets the one seen least recently.
  int clientTableSize = 100000;
  // The networks clients are counted in besides themselves, so that the many addresses one
  // site or subscriber is given flood as one: an IPv6 /48, an IPv4 /24 (where a carrier's
  // NAT may put many players, hence its higher bound on mails).
  unsigned ipv6NetworkPrefix = 48;
  unsigned ipv4NetworkPrefix = 24;
  int networkRequestsPerMinute = 300;
  int ipv6NetworkMailsPerHour = 100;
  int ipv4NetworkMailsPerHour = 300;
  // Mails stored an hour from all clients together, and mails waiting at most: what the
  // mail provider's account is spared, past which the relay answers 503.
  int relayMailsPerHour = 500;
  int maxQueueDepth = 2000;
  // Mails of one kind (verification codes, or the story's mails) one address may get an hour.
  int recipientMailsPerHour = 6;
  // All mails to one address within 24 hours, whoever asks: a whole game needs 4. Of them,
  // verification codes may take so many, and the story's mails have the rest, so however
  // often codes are asked for, the story still gets through.
  int recipientMailsPerDay = 10;
  int recipientCodesPerDay = 6;
  int retryFirstSeconds = 30;
  int retryMaxSeconds = 1800;
  int deliveryLifetimeSeconds = 2 * 24 * 3600;
  // Hours a delivered or given-up mail stays in the queue after it was asked for. At least
  // a day: the day's bound per address counts the mails of the last 24 hours from there.
  int retentionHours = 48;
  // How long the SMTP server has for its greeting and for each reply (and the relay for each
  // stretch of the data), and for its reply to the end of the data.
  int smtpCommandTimeoutSeconds = 300;
  // How long the TCP connection to the SMTP server may take to be made (the name looked up
  // and connected); the greeting has smtpCommandTimeoutSeconds from there.
  int smtpConnectTimeoutSeconds = 10;
  int smtpDataEndTimeoutSeconds = 600;
  // SMTP sessions delivering at once, each one mail at a time; the outbox is written by one.
  int deliveryConnections = 4;
  // On SIGTERM the transactions in flight have this long to finish before they are cut.
  int stopDeadlineSeconds = 10;
  // /healthz fails once no session has reached the SMTP server for this long.
  int unreachableAlertSeconds = 900;
};

// Loads the configuration. `file` may be empty (defaults and environment only). Throws
// std::runtime_error with a message naming the bad setting.
RelayConfig loadConfig(const std::string& file);

// The story's own mails one address may get within 24 hours: what the day's mails leave
// beside the codes.
inline int storyMailsPerDay(const RelayConfig& config) {
  return config.recipientMailsPerDay - config.recipientCodesPerDay;
}
// A whole game sends this many story mails (registration, the calculator, the ending).
constexpr int kStoryMailsOfAGame = 3;
// Of them, mail 3 and the ending go out once a day per address at most: bounded by that,
// they take their two of the story's mails a day, and mail 2 has the rest.
constexpr int kOncePerDayStoryMails = 2;

// Why the relay must not start as configured, or "": a public relay (listening beyond
// loopback, or behind trusted proxies) with no SMTP server would keep every player's mail
// in a folder on the server, unless the operator says so with public_outbox.
std::string publicOutboxProblem(const RelayConfig& config);

// Descriptors the relay holds besides its connections: the listening socket, the queue's
// database and journal, the event loop's, name lookups, SMTP connections and outbox files.
constexpr unsigned long long kDescriptorHeadroom = 64;

// Why the relay must not start with a limit of `openFiles` descriptors, or "": every open
// connection holds one, so max_connections and the headroom must fit under it.
std::string descriptorLimitProblem(const RelayConfig& config, unsigned long long openFiles);

// The settings and where each comes from, for --help.
std::string configHelp();

}  // namespace relay
