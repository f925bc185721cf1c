// Entry points of the transport library: its whole outside face.
#include "base/QvTracerClient.h"
#include "transport/api/IQvTransport.h"
#include "transport/session/CQvTransportManager.h"

// Keeps the function in the library's dynamic symbol table even when the build hides symbols by
// default. Together with extern "C", which leaves the name unmangled, this lets dlsym find it by
// its plain name.
#define QV_EXPORT __attribute__((visibility("default")))

extern "C" {

QV_EXPORT IQvTransport* QvCreateTransport(IQvTransportSink* sink, QvSessionType type) {
  QV_LOG_INFO("QvCreateTransport type=%d", static_cast<int>(type));
  return CQvTransportManager::Instance()->CreateTransport(sink, type);
}

QV_EXPORT BOOL32 QvDestroyTransport(IQvTransport* transport) {
  QV_LOG_INFO("QvDestroyTransport");
  // The manager's result becomes exactly 1 or 0, the values a C caller can compare with.
  return CQvTransportManager::Instance()->DestroyTransport(transport) ? 1 : 0;
}

QV_EXPORT void QvSetReachabilityNetworkStatus(QVNetworkStatus status) {
  CQvTransportManager::Instance()->SetReachabilityNetworkStatus(status);
}

QV_EXPORT void QvSetReachabilityNetworkStatusWithProxy(QVNetworkStatus status, LPQV_TPNETWORKPROXY proxy) {
  CQvTransportManager::Instance()->SetReachabilityNetworkStatus(status, proxy);
}

QV_EXPORT void QvSetCertConfig(LPQV_TPCERTCONFIG config) {
  // A null record changes nothing: the settings of an earlier call stay in force.
  if (!config) return;
  QvCertConfig cert;
  // Any non-zero flag counts as true.
  cert.ignoreBadCert = config->bIgnoreBadCert != 0;
  cert.commonName = QvRecordText(config->wszCommonName);
  cert.organization = QvRecordText(config->wszOrganization);
  CQvTransportManager::SetCertConfig(cert);
  QV_LOG_INFO("g_IgnorBadCert=%d,g_strCertCommonName=%s,aCertOrgnization=%s", cert.ignoreBadCert,
              cert.commonName.c_str(), cert.organization.c_str());
}

}  // extern "C"
