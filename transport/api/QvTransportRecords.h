// The records and session types that the application and the transport library
// exchange by pointer. Their layout is a binary contract between the two: every
// offset and size below is fixed and checked at compile time. Strings are
// arrays of 4-byte wide characters (UTF-32, host order) ending with a zero
// inside their field; writers clear the whole record first ("Record r{};").
// The library copies a record before the call that passed it returns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/QvWideString.h"

using BOOL32 = int32_t;

// Passed to QvCreateTransport; only the low byte counts.
enum QvSessionType : uint8_t {
  QV_SESSION_AUDIO = 1,
  QV_SESSION_VIDEO = 2,
  QV_SESSION_DS = 3,            // desktop share
  QV_SESSION_BIZ = 4,           // the application's server web socket
  QV_SESSION_HTTP = 5,          // HTTP requests, uploads and downloads
  QV_SESSION_HTTP_POLLING = 6,  // a second, independent HTTP transport (long polling)
};

// 0 unreachable; any other value reachable.
enum QVNetworkStatus : uint32_t {
  QV_NETWORK_NOT_REACHABLE = 0,
  QV_NETWORK_REACHABLE = 1,
};

inline constexpr int kQvMaxAlternateServers = 16;
inline constexpr int kQvMaxHttpHeaders = 16;

// An alternate media server of the audio transport.
struct _tagQUORVEL_TPALTERNATESERVER {
  wchar_t wszSelector[32];
  wchar_t wszServer[128];
  wchar_t wszWsUrl[256];
  uint32_t nUdpPort;
  uint32_t nTcpPort;
};
using QV_TPALTERNATESERVER = _tagQUORVEL_TPALTERNATESERVER;

// What a session connects to, and as whom. The application's server
// connections write only the URL, the user agent and the cookie.
struct _tagQUORVEL_TPCONFERENCECONFIG {
  wchar_t wszSelector[32];        // the audio transport takes the alternate whose selector equals it
  wchar_t wszUrl[256];            // server URL or media server address
  wchar_t wszWsUrl[256];          // when set, the web-socket client connects here instead of wszUrl
  wchar_t wszAuthorization[128];  // "Authorization" header of the web-socket handshake when set
  wchar_t wszRosterId[128];
  wchar_t wszConfId[128];  // decimal text of a 32-bit number
  uint32_t nUdpPort;
  uint32_t nTcpPort;
  wchar_t wszServerIpUrl[128];  // the server addressed by its IP, used after a failed name lookup
  wchar_t wszUserAgent[128];
  wchar_t wszCookie[256];
  wchar_t wszFingerprint[256];  // DTLS fingerprint of the media server
  wchar_t wszSdp[128];
  uint32_t nAlternateCount;  // only the first kQvMaxAlternateServers count
  QV_TPALTERNATESERVER alternates[kQvMaxAlternateServers];
};
using QV_TPCONFERENCECONFIG = _tagQUORVEL_TPCONFERENCECONFIG;
using LPQV_TPCONFERENCECONFIG = _tagQUORVEL_TPCONFERENCECONFIG*;

// A proxy; a null record means none. The flags are 0 or 1.
struct _tagQUORVEL_TPNETWORKPROXY {
  uint32_t nHttpEnabled;
  uint32_t nSocket5Enabled;
  uint32_t nHttpsEnabled;
  uint32_t nIsSuccessed;  // carried, not read by the library
  uint32_t nTryCounts;    // carried, not read by the library
  wchar_t wszProxy[128];  // host name or address
  uint32_t nPort;
  uint32_t nAuthentication;  // when set, user name and password are used
  wchar_t wszUserName[128];
  wchar_t wszPassword[128];
};
using QV_TPNETWORKPROXY = _tagQUORVEL_TPNETWORKPROXY;
using LPQV_TPNETWORKPROXY = _tagQUORVEL_TPNETWORKPROXY*;

// One extra request header; the list ends at the first entry without a name.
struct _tagQUORVEL_TPHTTPHEADER {
  wchar_t wszName[128];
  wchar_t wszValue[256];
};
using QV_TPHTTPHEADER = _tagQUORVEL_TPHTTPHEADER;

// One HTTP request.
struct _tagQUORVEL_TPHTTPCONFIG {
  wchar_t wszUuid[64];  // names the request in every callback and in CancelHttpRequest
  wchar_t wszUrl[1024];
  wchar_t wszFilePath[1024];  // source of an upload, destination of a download
  wchar_t wszUserAgent[128];
  wchar_t wszCookie[512];
  const char* pBody;    // may be null; the caller's bytes, copied during the call
  int32_t nBodyLength;  // 0 or less: no body
  int32_t nTimeout;     // seconds; 0 or less: none
  QV_TPHTTPHEADER headers[kQvMaxHttpHeaders];
};
using QV_TPHTTPCONFIG = _tagQUORVEL_TPHTTPCONFIG;
using LPQV_TPHTTPCONFIG = _tagQUORVEL_TPHTTPCONFIG*;

// Which server certificates are accepted.
struct _tagQUORVEL_TPCERTCONFIG {
  wchar_t wszOrganization[256];  // a certificate with a matching common name must carry it
  wchar_t wszCommonName[256];    // the server URL must contain it
  uint8_t bIgnoreBadCert;        // 0 or 1
  uint8_t reserved[3];
};
using QV_TPCERTCONFIG = _tagQUORVEL_TPCERTCONFIG;
using LPQV_TPCERTCONFIG = _tagQUORVEL_TPCERTCONFIG*;

// UTF-8 text into a wide field: converted whole (see toWideString), cut after
// N - 1 characters so that the terminating zero fits, the rest of the field
// zero. Never cuts a character in two: each one is a single wide unit.
template <size_t N>
void QvSetRecordText(wchar_t (&field)[N], std::string_view text) {
  const std::wstring wide = toWideString(text);
  const size_t count = std::min(wide.size(), N - 1);
  std::fill(std::copy_n(wide.data(), count, field), field + N, L'\0');
}

// A wide field as UTF-8 text, up to its terminating zero; a field without one
// is read to its end and never beyond.
template <size_t N>
std::string QvRecordText(const wchar_t (&field)[N]) {
  return toNarrowString(std::wstring_view(field, std::find(field, field + N, L'\0') - field));
}

// The layout contract.
static_assert(sizeof(wchar_t) == 4);
static_assert(sizeof(QvSessionType) == 1 && sizeof(QVNetworkStatus) == 4);

#define QV_RECORD_LAYOUT(type, member, offset) \
  static_assert(std::is_standard_layout_v<type> && offsetof(type, member) == (offset))

static_assert(sizeof(QV_TPALTERNATESERVER) == 1672);
QV_RECORD_LAYOUT(QV_TPALTERNATESERVER, wszSelector, 0);
QV_RECORD_LAYOUT(QV_TPALTERNATESERVER, wszServer, 128);
QV_RECORD_LAYOUT(QV_TPALTERNATESERVER, wszWsUrl, 640);
QV_RECORD_LAYOUT(QV_TPALTERNATESERVER, nUdpPort, 1664);
QV_RECORD_LAYOUT(QV_TPALTERNATESERVER, nTcpPort, 1668);

static_assert(sizeof(QV_TPCONFERENCECONFIG) == 34060);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszSelector, 0);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszUrl, 128);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszWsUrl, 1152);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszAuthorization, 2176);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszRosterId, 2688);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszConfId, 3200);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, nUdpPort, 3712);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, nTcpPort, 3716);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszServerIpUrl, 3720);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszUserAgent, 4232);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszCookie, 4744);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszFingerprint, 5768);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, wszSdp, 6792);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, nAlternateCount, 7304);
QV_RECORD_LAYOUT(QV_TPCONFERENCECONFIG, alternates, 7308);

static_assert(sizeof(QV_TPNETWORKPROXY) == 1564);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nHttpEnabled, 0);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nSocket5Enabled, 4);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nHttpsEnabled, 8);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nIsSuccessed, 12);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nTryCounts, 16);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, wszProxy, 20);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nPort, 532);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, nAuthentication, 536);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, wszUserName, 540);
QV_RECORD_LAYOUT(QV_TPNETWORKPROXY, wszPassword, 1052);

static_assert(sizeof(QV_TPHTTPHEADER) == 1536);
QV_RECORD_LAYOUT(QV_TPHTTPHEADER, wszName, 0);
QV_RECORD_LAYOUT(QV_TPHTTPHEADER, wszValue, 512);

static_assert(sizeof(QV_TPHTTPCONFIG) == 35600);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, wszUuid, 0);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, wszUrl, 256);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, wszFilePath, 4352);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, wszUserAgent, 8448);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, wszCookie, 8960);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, pBody, 11008);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, nBodyLength, 11016);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, nTimeout, 11020);
QV_RECORD_LAYOUT(QV_TPHTTPCONFIG, headers, 11024);

static_assert(sizeof(QV_TPCERTCONFIG) == 2052);
QV_RECORD_LAYOUT(QV_TPCERTCONFIG, wszOrganization, 0);
QV_RECORD_LAYOUT(QV_TPCERTCONFIG, wszCommonName, 1024);
QV_RECORD_LAYOUT(QV_TPCERTCONFIG, bIgnoreBadCert, 2048);
QV_RECORD_LAYOUT(QV_TPCERTCONFIG, reserved, 2049);

#undef QV_RECORD_LAYOUT

// Records are copied whole with plain byte copies on both sides.
static_assert(std::is_trivially_copyable_v<QV_TPCONFERENCECONFIG> &&
              std::is_trivially_copyable_v<QV_TPNETWORKPROXY> &&
              std::is_trivially_copyable_v<QV_TPHTTPCONFIG> && std::is_trivially_copyable_v<QV_TPCERTCONFIG>);
