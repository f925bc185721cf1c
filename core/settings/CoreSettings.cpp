/*
 * Holds the process-wide settings as plain globals and converts the model layer's settings into
 * transport records. A record built by one of the Make functions goes to the matching store, which
 * owns the copy and points the shared global at it. The zone rule rewrites the two server domains
 * in place or sets them back from the configured pair, so that pair has to be filled before a zone
 * is applied.
 */
#include "core/settings/CoreSettings.h"

#include <memory>
#include <vector>

#include "base/QvTracerClient.h"

std::string g_strDomainWSS;
std::string g_strDomainUrl;
std::string g_strConfigDomainWSS;
std::string g_strConfigDomainUrl;
std::string g_strResourceURL;
std::string g_strResourceURLCN;
std::string g_strResourceURLUS;
std::string g_strCachePath;
std::string g_strAppName;
std::string g_strDomainEmail;
bool g_bCrossDCEnable = false;
bool g_bProxyConfigured = false;
LPQV_TPNETWORKPROXY g_pNetworkProxy = nullptr;
LPQV_TPCERTCONFIG g_pCertConfig = nullptr;

namespace {

// Owners of the stored records; the globals above point into them.
std::unique_ptr<QV_TPNETWORKPROXY> g_storedProxy;
std::unique_ptr<QV_TPCERTCONFIG> g_storedCert;

// One host label: 1 to 63 letters, digits or hyphens, no hyphen at either end.
bool IsDnsLabel(const std::string& text) {
  // Emptiness is tested first because front() and back() need at least one character. size() also
  // counts an embedded NUL, so such a byte reaches the loop and is refused there.
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  for (const char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
  }
  return true;
}

// scheme + zone + "." + the second and later non-empty parts of the domain
// split at ".": the first part holds the old scheme and first host label.
std::string ReplaceFirstLabel(const std::string& domain, const std::string& zone, const char* scheme) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= domain.size()) {
    const size_t dot = std::min(domain.find('.', start), domain.size());
    if (dot > start) parts.push_back(domain.substr(start, dot - start));
    start = dot + 1;
  }
  std::string result = std::string(scheme) + zone + ".";
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) result += ".";
    result += parts[i];
  }
  return result;
}

}  // namespace

bool IsCacheRoot(const std::string& path) { return !path.empty() && path.front() == '/'; }

void StoreNetworkProxy(QV_TPNETWORKPROXY proxy) {
  // The assignment frees the previous record, so the global is repointed right after it, and a
  // pointer read from the global earlier must not be used after a store.
  g_storedProxy = std::make_unique<QV_TPNETWORKPROXY>(proxy);
  g_pNetworkProxy = g_storedProxy.get();
}

void StoreCertConfig(QV_TPCERTCONFIG cert) {
  g_storedCert = std::make_unique<QV_TPCERTCONFIG>(cert);
  g_pCertConfig = g_storedCert.get();
}

QV_TPNETWORKPROXY MakeNetworkProxy(const SDKProxyConfig& proxy) {
  QV_TPNETWORKPROXY record{};
  record.nHttpEnabled = proxy.httpEnabled ? 1 : 0;
  record.nSocket5Enabled = proxy.socket5Enabled ? 1 : 0;
  record.nHttpsEnabled = proxy.httpsEnabled ? 1 : 0;
  record.nIsSuccessed = proxy.isSuccessed ? 1 : 0;
  record.nTryCounts = static_cast<uint32_t>(proxy.tryCounts);
  record.nPort = static_cast<uint32_t>(proxy.port);
  record.nAuthentication = proxy.authentication ? 1 : 0;
  QvSetRecordText(record.wszProxy, proxy.proxy);
  QvSetRecordText(record.wszUserName, proxy.Name);
  QvSetRecordText(record.wszPassword, proxy.Pass);
  return record;
}

QV_TPCERTCONFIG MakeCertConfig(bool ignore_bad_cert, const std::string& organization,
                               const std::string& common_name) {
  QV_TPCERTCONFIG record{};
  QvSetRecordText(record.wszOrganization, organization);
  QvSetRecordText(record.wszCommonName, common_name);
  record.bIgnoreBadCert = ignore_bad_cert ? 1 : 0;
  return record;
}

void UpdateCrossDCDomains(const std::string& zone) {
  if (!zone.empty() && !IsDnsLabel(zone)) QV_LOG_WARN("zone is no host label, configured domains kept");
  if (!IsDnsLabel(zone)) {
    g_strDomainWSS = g_strConfigDomainWSS;
    g_strDomainUrl = g_strConfigDomainUrl;
    return;
  }
  // The rewrite starts from the current domain, which may already carry an earlier zone; that zone
  // is then the first label and is replaced in turn. A domain that was never set stays empty.
  if (!g_strDomainUrl.empty()) g_strDomainUrl = ReplaceFirstLabel(g_strDomainUrl, zone, "https://");
  if (!g_strDomainWSS.empty()) g_strDomainWSS = ReplaceFirstLabel(g_strDomainWSS, zone, "wss://");
}
