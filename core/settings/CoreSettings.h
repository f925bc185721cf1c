// The core's process-wide settings: empty at program start, written by the
// core object from its configuration (and by the zone rule), read by the
// managers and the business objects. They outlive the core. Main thread only.
#pragma once

#include <string>

#include "core/settings/SDKProxyConfig.h"
#include "transport/api/QvTransportRecords.h"

extern std::string g_strDomainWSS;        // server connection domain, rewritten by the zone rule
extern std::string g_strDomainUrl;        // server web domain, rewritten by the zone rule
extern std::string g_strConfigDomainWSS;  // as configured, never rewritten
extern std::string g_strConfigDomainUrl;
extern std::string g_strResourceURL;  // chosen from the server's zone; empty until then
extern std::string g_strResourceURLCN;
extern std::string g_strResourceURLUS;
extern std::string g_strCachePath;
extern std::string g_strAppName;
extern std::string g_strDomainEmail;
extern bool g_bCrossDCEnable;
// The server connection uses g_pNetworkProxy only while this is set; the HTTP
// requests use it whenever it is there.
extern bool g_bProxyConfigured;
// The last stored records, owned by the stores below; null until first stored.
extern LPQV_TPNETWORKPROXY g_pNetworkProxy;
extern LPQV_TPCERTCONFIG g_pCertConfig;

// Whether path may be the cache's root: an absolute path. The core's folders
// lie below it, so an empty one would put them at the file system's root and
// a relative one wherever the process happens to run.
bool IsCacheRoot(const std::string& path);

// Make a copy of the record current, freeing the one it replaces.
void StoreNetworkProxy(QV_TPNETWORKPROXY proxy);
void StoreCertConfig(QV_TPCERTCONFIG cert);

// The transport records of the model layer's settings; texts longer than a
// field are cut to it.
QV_TPNETWORKPROXY MakeNetworkProxy(const SDKProxyConfig& proxy);
QV_TPCERTCONFIG MakeCertConfig(bool ignore_bad_cert, const std::string& organization,
                               const std::string& common_name);

// Points the server domains at the data centre of a zone the server named:
// the first label of each host becomes the zone ("https://" for the web
// domain, "wss://" for the connection domain). An empty zone restores the
// configured domains; so does a zone that is not one DNS label, because the
// text comes from the server and must never pick another host.
void UpdateCrossDCDomains(const std::string& zone);
