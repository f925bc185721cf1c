// The core's process-wide settings: empty at program start, written by the
// core object from its configuration (and by the zone rule), read by the
// managers and the business objects. They outlive the core. Main thread only.
#pragma once

#include <string>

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
extern bool g_bProxyConfigured;
