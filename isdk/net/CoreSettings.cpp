/*
 * Defines the process-wide settings, with the strings empty and both flags false until the core
 * writes its configuration.
 */
#include "net/CoreSettings.h"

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
