/*
 * Checks the zone rule for the server domains and the making and storing of transport records. The
 * zone tests run in a fixture that fills the configured and the current domains before each test
 * and empties them afterwards, because the globals outlive a test. Stored records are not reset
 * between tests, so the store test puts in its own first record before it reads one.
 */
#include "core/settings/CoreSettings.h"

#include <gtest/gtest.h>

namespace {

struct ConfiguredDomains : ::testing::Test {
  void SetUp() override {
    g_strDomainUrl = g_strConfigDomainUrl = "https://www.quorvel.example";
    g_strDomainWSS = g_strConfigDomainWSS = "wss://ws.quorvel.example";
  }
  void TearDown() override { g_strDomainUrl = g_strConfigDomainUrl = g_strDomainWSS = g_strConfigDomainWSS = ""; }
};

TEST_F(ConfiguredDomains, AZoneReplacesTheFirstHostLabelOnlyWhenItIsOneDnsLabel) {
  // 63 letters is the longest label the rule accepts; the last case, with 64, is the shortest one
  // refused for its length.
  const std::string label63(63, 'a');
  const std::string configured_url = "https://www.quorvel.example", configured_wss = "wss://ws.quorvel.example";
  struct Case {
    std::string zone;
    std::string url;
    std::string wss;
  } cases[] = {
      {"eu", "https://eu.quorvel.example", "wss://eu.quorvel.example"},
      {"us-2", "https://us-2.quorvel.example", "wss://us-2.quorvel.example"},
      {label63, "https://" + label63 + ".quorvel.example", "wss://" + label63 + ".quorvel.example"},
      {"", configured_url, configured_wss},
      // Text from the server that would reach another host or path.
      {"evil.example/x?", configured_url, configured_wss},
      {"eu.attacker", configured_url, configured_wss},
      {"a@b", configured_url, configured_wss},
      {"-eu", configured_url, configured_wss},
      {"eu-", configured_url, configured_wss},
      {std::string("e\0u", 3), configured_url, configured_wss},
      {std::string(64, 'a'), configured_url, configured_wss},
  };
  for (const Case& c : cases) {
    // The cases share the same two assertions, so the trace tells which zone a failure belongs to.
    SCOPED_TRACE(c.zone);
    // As left by an earlier zone: an unusable one restores the configuration.
    g_strDomainUrl = "https://eu.quorvel.example";
    g_strDomainWSS = "wss://eu.quorvel.example";
    UpdateCrossDCDomains(c.zone);
    EXPECT_EQ(g_strDomainUrl, c.url);
    EXPECT_EQ(g_strDomainWSS, c.wss);
  }
}

TEST_F(ConfiguredDomains, ASecondZoneReplacesTheFirstAndDotlessDomainsGetATrailingDot) {
  UpdateCrossDCDomains("eu");
  UpdateCrossDCDomains("cn");
  EXPECT_EQ(g_strDomainUrl, "https://cn.quorvel.example");
  EXPECT_EQ(g_strDomainWSS, "wss://cn.quorvel.example");
  g_strDomainUrl = "http://localhost";
  g_strDomainWSS = "";
  UpdateCrossDCDomains("eu");
  EXPECT_EQ(g_strDomainUrl, "https://eu.");
  EXPECT_EQ(g_strDomainWSS, "");
}

TEST(CoreSettings, ProxyRecordCarriesFlagsAndCutsLongTexts) {
  SDKProxyConfig proxy;
  proxy.httpEnabled = true;
  proxy.httpsEnabled = true;
  proxy.tryCounts = 3;
  proxy.proxy = "proxy.example";
  proxy.port = 3128;
  proxy.authentication = true;
  // A two-byte UTF-8 character must survive the way into the wide field and back.
  proxy.Name = "m\xC3\xBCller";
  // The field keeps 127 characters and a terminator, so 200 letters are cut to 127 and index 127
  // holds the zero.
  proxy.Pass = std::string(200, 'p');
  const QV_TPNETWORKPROXY record = MakeNetworkProxy(proxy);
  EXPECT_EQ(record.nHttpEnabled, 1u);
  EXPECT_EQ(record.nSocket5Enabled, 0u);
  EXPECT_EQ(record.nHttpsEnabled, 1u);
  EXPECT_EQ(record.nTryCounts, 3u);
  EXPECT_EQ(record.nPort, 3128u);
  EXPECT_EQ(record.nAuthentication, 1u);
  EXPECT_EQ(QvRecordText(record.wszProxy), "proxy.example");
  EXPECT_EQ(QvRecordText(record.wszUserName), "m\xC3\xBCller");
  EXPECT_EQ(QvRecordText(record.wszPassword), std::string(127, 'p'));
  EXPECT_EQ(record.wszPassword[127], L'\0');
}

TEST(CoreSettings, StoresReplaceTheirRecord) {
  StoreCertConfig(MakeCertConfig(false, "", ""));
  ASSERT_NE(g_pCertConfig, nullptr);
  EXPECT_EQ(g_pCertConfig->bIgnoreBadCert, 0);
  StoreCertConfig(MakeCertConfig(true, "Org", "quorvel.example"));
  EXPECT_EQ(g_pCertConfig->bIgnoreBadCert, 1);
  EXPECT_EQ(QvRecordText(g_pCertConfig->wszOrganization), "Org");
  EXPECT_EQ(QvRecordText(g_pCertConfig->wszCommonName), "quorvel.example");
  // Different ports tell the two records apart. The global is read only after the second store,
  // since that store frees the first record.
  SDKProxyConfig proxy;
  proxy.port = 1;
  StoreNetworkProxy(MakeNetworkProxy(proxy));
  proxy.port = 2;
  StoreNetworkProxy(MakeNetworkProxy(proxy));
  ASSERT_NE(g_pNetworkProxy, nullptr);
  EXPECT_EQ(g_pNetworkProxy->nPort, 2u);
}

}  // namespace
