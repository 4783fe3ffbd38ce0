// The HTTP rules of the page's serving, by table: what a client's Accept-Encoding chooses,
// and which Origin counts as the relay's own.
#include "http_rules.hpp"

#include <gtest/gtest.h>

namespace relay::http_rules {
namespace {

// At equal weight br goes before gzip, and an entry without a weight counts as 1. In "*;q=0.5,
// br;q=0" the star offers gzip while br is ruled out by name. Identity that is not named comes
// last, so br wins even at 0.001, but a named identity at full weight beats br at 0.5.
TEST(HttpRules, AcceptEncodingChoosesTheHighestWeightOnOffer) {
  struct Case {
    const char* header;
    Coding expected;
  } cases[] = {
      {"", Coding::identity},
      {"gzip, deflate, br, zstd", Coding::br},
      {"BR", Coding::br},
      {"gzip;q=1.0, br;q=0.9", Coding::gzip},
      {"br;q=0.001", Coding::br},
      {"x-gzip", Coding::gzip},
      {"*", Coding::br},
      {"*;q=0.5, br;q=0", Coding::gzip},
      {"identity;q=1, *;q=0", Coding::identity},
      {"identity, br;q=0.5", Coding::identity},
      {"identity;q=0, gzip;q=0.1", Coding::gzip},
      // Weights that are not weights drop their entry, nothing else.
      {"br;q=2, gzip", Coding::gzip},
      {"br;q=abc, gzip;q=0.2", Coding::gzip},
      {"br;level=5", Coding::identity},
      {" , ;, br ; q=0.7 ,", Coding::br},
      {"deflate, compress", Coding::identity},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseCoding(c.header, true), c.expected) << '"' << c.header << '"';
  EXPECT_EQ(chooseCoding("br", false), Coding::identity) << "a sound is offered plain only";
}

// Host and port must equal the Host header, without regard to case, and the scheme must be http or
// https. A path or a user part is refused even when Host carries the same text. With loopbackOnly
// the host must be a loopback one as well, so evil.example:8080 fails although it equals its Host.
TEST(HttpRules, OnlyTheHostsOwnOriginIsSameOrigin) {
  struct Case {
    const char* origin;
    const char* host;
    bool loopbackOnly;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true, true},
      {"HTTP://LOCALHOST:8080", "localhost:8080", true, true},
      {"http://[::1]:8080", "[::1]:8080", true, true},
      {"http://127.0.0.2:8080", "127.0.0.2:8080", true, true},
      {"https://game.example", "game.example", false, true},
      {"http://game.example", "game.example", false, true},
      // A foreign name pointed at a player's own relay (DNS rebinding).
      {"http://evil.example:8080", "evil.example:8080", true, false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", true, false},
      {"http://127.0.0.1", "127.0.0.1:8080", true, false},
      {"null", "127.0.0.1:8080", true, false},
      {"http://127.0.0.1:8080", "", true, false},
      {"http://game.example/", "game.example/", false, false},
      {"http://a@game.example", "a@game.example", false, false},
      {"ftp://game.example", "game.example", false, false},
      {"http://game.example.evil", "game.example", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sameOrigin(c.origin, c.host, c.loopbackOnly), c.same)
        << c.origin << " at " << c.host << (c.loopbackOnly ? " (loopback only)" : "");
}

TEST(HttpRules, EntityTagListsCompareAsTheRulesSay) {
  // The last argument allows weak comparison: only then does W/"b" match "b".
  EXPECT_TRUE(tagListMatches("\"a\", \"b\"", "\"b\"", false));
  EXPECT_TRUE(tagListMatches("W/\"b\"", "\"b\"", true));
  EXPECT_FALSE(tagListMatches("W/\"b\"", "\"b\"", false));
  // A tag without both of its quotes is no tag, so it matches nothing even in weak comparison.
  EXPECT_FALSE(tagListMatches("\"b", "\"b\"", true));
  EXPECT_FALSE(tagListMatches("b", "\"b\"", true));
  EXPECT_TRUE(tagListMatches(" * ", "\"b\"", false));
  // Here a single strong tag is wanted: a list fails although the right tag is in it.
  EXPECT_TRUE(ifRangeHolds("\"b\"", "\"b\""));
  EXPECT_FALSE(ifRangeHolds("W/\"b\"", "\"b\""));
  EXPECT_FALSE(ifRangeHolds("\"b\", \"c\"", "\"b\""));
}

}  // namespace
}  // namespace relay::http_rules
