/*
 * Checks ClientCredentialGrant against fixed locations and URLs, and against signatures that the
 * openssl command computes independently. The parsing cases pin results that depend on the order
 * of the parameters, so a more lenient parser would fail them. The URL test takes its expected
 * signature from Sign itself: it proves the escaping and the choice of subject, while the HMAC
 * rests on the comparison with openssl. That comparison needs openssl, base64 and tr on the
 * machine.
 */
#include "core/objects/ClientCredentialGrant.h"

#include <gtest/gtest.h>

#include "testing/OutsideTool.h"

namespace {

TEST(ClientCredentialGrant, ReadsTheLocationFragmentInItsOrder) {
  struct Case {
    const char* location;
    const char* token;
    const char* type;
    uint64_t expiry;
  } cases[] = {
      {"https://h/user/token#access_token=T1&token_type=bearer&expires_in=3600", "T1", "bearer", 3600},
      // The lifetime stops at the next "&"; base 0 reads hexadecimal and octal.
      {"#access_token=T&token_type=bearer&expires_in=0x10&x=1", "T", "bearer", 16},
      {"#access_token=T&token_type=bearer&expires_in=010", "T", "bearer", 8},
      {"#access_token=T&token_type=bearer&expires_in=12&more", "T", "bearer", 12},
      // The type needs a further "&" after it; without the type no lifetime is read.
      {"#access_token=T&token_type=bearer&x", "T", "bearer", 0},
      {"#access_token=T&token_type=bearer", "T", "", 0},
      {"#access_token=T&expires_in=5&token", "T", "", 0},
      {"#access_token=&token_type=&", "", "", 0},
      // No "&" at all, or no token marker: nothing.
      {"#access_token=T", "", "", 0},
      {"https://h/?a=1&b=2", "", "", 0},
      {"", "", "", 0},
      // A query "&" ahead of the fragment: the token runs to the end.
      {"https://h/?a=1&b=2#access_token=T&token_type=bearer&expires_in=9", "T&token_type=bearer&expires_in=9",
       "bearer&expires_in=9", 9},
      // Case counts.
      {"#ACCESS_TOKEN=T&token_type=bearer&x", "", "", 0},
  };
  for (const Case& c : cases) {
    // All cases share the assertions below, so the trace names the location that failed.
    SCOPED_TRACE(c.location);
    const ClientCredentialGrant grant = ClientCredentialGrant::FromLocation(c.location);
    EXPECT_EQ(grant.access_token, c.token);
    EXPECT_EQ(grant.token_type, c.type);
    EXPECT_EQ(grant.expires_in, c.expiry);
  }
}

// The signature as openssl computes it, in Base64url without padding.
std::string OpensslSignature(const std::string& secret, const std::string& message) {
  // With -binary openssl writes the raw digest instead of hex, and base64 -w0 adds no line break.
  // The two tr calls then swap in the URL alphabet and drop the padding, so the output can be
  // compared whole. ShellQuote keeps a secret with blanks one argument.
  const qvtest::ToolResult result = qvtest::RunTool(
      "openssl dgst -sha256 -binary -hmac " + qvtest::ShellQuote(secret) + " | base64 -w0 | tr '+/' '-_' | tr -d =",
      message);
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(ClientCredentialGrant, SignsLikeOpenssl) {
  struct Case {
    const char* secret;
    const char* client_id;
    const char* subject;
    // The last case uses the largest 64-bit value, whose 20 digits must all reach the message.
    uint64_t timestamp;
  } cases[] = {
      {"test-client-secret", "test-client", "ada@example.test", 1765000000123ULL},
      {"s", "c", "", 0},
      {"k\xc3\xa9y with blanks", "client/1", "unique id+7", 18446744073709551615ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    const std::string mine = ClientCredentialGrant::Sign(c.secret, c.client_id, c.subject, c.timestamp);
    // A SHA-256 digest has 32 bytes, which Base64 turns into 44 characters with one "=" at the
    // end; without it 43 remain.
    EXPECT_EQ(mine.size(), 43u);
    EXPECT_EQ(mine, OpensslSignature(c.secret, std::string(c.client_id) + c.subject + std::to_string(c.timestamp)));
  }
  // Several timestamps, so that both URL-safe replacements are exercised.
  bool saw_dash = false, saw_underscore = false;
  for (uint64_t timestamp = 1; timestamp <= 8; ++timestamp) {
    const std::string mine = ClientCredentialGrant::Sign("secret", "id", "who", timestamp);
    EXPECT_EQ(mine, OpensslSignature("secret", "idwho" + std::to_string(timestamp)));
    saw_dash |= mine.find('-') != std::string::npos;
    saw_underscore |= mine.find('_') != std::string::npos;
  }
  EXPECT_TRUE(saw_dash && saw_underscore);
}

TEST(ClientCredentialGrant, SignedUrlEscapesEveryValueAndSignsTheFirstField) {
  const std::string url = ClientCredentialGrant::SignedUrl(
      "http://h/user/appuserlogin", "client 1", "sec",
      {{"email", "ada@example.test"}, {"pass", "p&ss=w rd"}}, 42);
  // The expected subject is the raw address, not the form with %40 that goes into the URL.
  const std::string signature = ClientCredentialGrant::Sign("sec", "client 1", "ada@example.test", 42);
  EXPECT_EQ(url, "http://h/user/appuserlogin?client_id=client%201&email=ada%40example.test&pass=p%26ss%3dw%20rd"
                 "&timestamp=42&signature=" + signature);

  // Empty values still put their name and "=" into the URL, and the signed subject is "u", from
  // the first field alone.
  EXPECT_EQ(ClientCredentialGrant::SignedUrl("e", "c", "s", {{"unique_id", "u"}, {"first_name", ""}, {"last_name", ""}},
                                             7),
            "e?client_id=c&unique_id=u&first_name=&last_name=&timestamp=7&signature=" +
                ClientCredentialGrant::Sign("s", "c", "u", 7));
}

}  // namespace
