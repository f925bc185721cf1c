/*
 * Connects the SDK's host application with the object manager and the server connection. JSON
 * requests enter through HandleSdkRequest and go to the object manager, messages for the server
 * leave through SendClientRequest, and PostSdkResponse hands responses to the host's sink. The
 * typed property reads skip JSON and ask the object manager directly. Order matters at both ends:
 * the global settings are filled before the shared managers are created, and callbacks are cut off
 * before the connection is closed and the managers are released.
 */
#include "net/CQVSDKCore.h"

#include <uuid/uuid.h>

#include "QvTracerClient.h"
#include "agent/QVAgentServeMgr.h"
#include "base/CCacheUtil.h"
#include "base/QVDetailCodes.h"
#include "base/QVHandlerResult.h"
#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"
#include "meet/QVMeetLogMgr.h"
#include "net/CoreSettings.h"
#include "net/IWebSocket.h"
#include "objects/CommonFunc.h"
#include "objects/QVObjectMgr.h"

namespace quorvel::internal_sdk_core {

namespace {

QVObjectMgr* ObjectMgr() { return quorvel::Singleton<QVObjectMgr>::Instance(); }

// The typed reads: the property through the object manager, its value when
// the kind matches, else the type's default.
CQVVariant ReadProperty(const std::string& object_id, const std::string& item_id, const std::string& name) {
  QVObjectMgr* manager = ObjectMgr();
  if (!manager) return CQVVariant();
  long result = QV_RESULT_ANSWERED;
  return manager->GetProperty("", object_id, item_id, name, result);
}

}  // namespace

CQVSDKCore::CQVSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink) : m_pSink(sink) {
  QV_LOG_WARN(
      "domain=%s, cachePath=%s, appName=%s, isCrossDCEnable=%d, domainResourceURL_CN=%s, domainResourceURL_US=%s, "
      "isLongConnectionPushNotificationOff=%d, isSubscriptionDataOff=%d",
      config.domainWSS.c_str(), config.cachePath.c_str(), config.appName.c_str(), config.isCrossDCEnable,
      config.resourceURLCN.c_str(), config.resourceURLUS.c_str(), config.isLongConnectionPushNotificationOff,
      config.isSubscriptionDataOff);
  // Only the first four characters count: an address starting with http or https selects long
  // polling, while wss, or even an empty string, selects the web socket.
  m_bUseWebSocket = config.domainWSS.compare(0, 4, "http") != 0;
  if (m_bUseWebSocket) {
    QV_LOG_WARN("using websocket");
  } else {
    QV_LOG_WARN("using http long polling");
  }
  g_strDomainWSS = g_strConfigDomainWSS = config.domainWSS;
  g_strDomainUrl = g_strConfigDomainUrl = config.domainUrl;
  g_bCrossDCEnable = config.isCrossDCEnable;
  g_strResourceURLCN = config.resourceURLCN;
  g_strResourceURLUS = config.resourceURLUS;
  g_strCachePath = config.cachePath;
  g_strAppName = config.appName;
  g_strDomainEmail = config.domainEmail;
  // Has to follow the settings above, because the object manager is created with g_strCachePath.
  InitMgrObjects();
  // Nobody is restored from the disk cache yet.
  m_nUserState = kUserStateNone;
  m_nUserStateErrorType = 2;
}

CQVSDKCore::~CQVSDKCore() {
  QV_LOG_WARN("release CQVSDKCore");
  // Cleared first, so that responses and recurrence queries raised during the shutdown no longer
  // reach the host.
  m_pSink = nullptr;
  // The connection loses its sink before it is disconnected, as it must not call back into a core
  // that is being destroyed.
  if (m_pConnection) m_pConnection->SetSink(nullptr);
  QV_LOG_WARN("Close network");
  if (m_pConnection) {
    m_pConnection->Disconnect();
    m_pConnection->CleanUp();
    m_pConnection->Stop();
    m_pConnection->Release();
    m_pConnection = nullptr;
  }
  ReleaseMgrObjects();
  m_nUserState = kUserStateNone;
}

long CQVSDKCore::HandleSdkRequest(const std::string& request_json, const std::string& /*request_id*/,
                                  std::string& response_json) {
  JsonValuePtr request = std::make_shared<Json::Value>();
  JsonValuePtr response = std::make_shared<Json::Value>();
  // Failure is the starting value, so the branches for unreadable content and for a missing
  // manager only have to fill the response.
  long result = QV_RESULT_FAILED;
  QVObjectMgr* manager = ObjectMgr();
  if (!QVJsonUtility::ParseJson(request_json, *request)) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "unrecognized request content");
  } else if (manager) {
    result = manager->HandleSdkRequest(request, response);
  } else {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "object not found");
  }
  // The host does not see this result as such: it gets a plain failure, and the detail code in the
  // JSON tells that the connection was the reason.
  if (result == QV_RESULT_DISCONNECTED) {
    if (!response) response = std::make_shared<Json::Value>();
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
    result = QV_RESULT_FAILED;
  }
  response_json = QVJsonUtility::WriteJson(*response);
  return result;
}

long CQVSDKCore::Reserved() { return QV_RESULT_FAILED; }

long CQVSDKCore::Reconnect(const SDKProxyConfig* proxy) {
  QV_LOG_WARN("no connection to re-create, proxy=%d", proxy != nullptr);
  return 0;
}

long CQVSDKCore::SetReachabilityNetworkStatus(int status, const SDKProxyConfig* /*proxy*/) {
  QV_LOG_INFO("stauts=%d", status);
  if (m_pConnection) m_pConnection->SetReachabilityNetworkStatus(status);
  // Zero means unreachable and other values reachable. IsNetworkValid asks the object manager for
  // this, so a status of 0 makes SendClientRequest refuse even while the connection still reports
  // itself connected.
  if (QVObjectMgr* manager = ObjectMgr()) manager->SetNetworkReachable(status != 0);
  return 0;
}

bool CQVSDKCore::BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                           const std::string& name) {
  const CQVVariant value = ReadProperty(object_id, item_id, name);
  // A missing object reads as deleted.
  if (value.m_nType == VARIANT_TYPE_EMPTY && name == "is_deleted") return true;
  return value.BoolValue();
}

std::string CQVSDKCore::StringValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                    const std::string& name) {
  return ReadProperty(object_id, item_id, name).StringValue();
}

uint64_t CQVSDKCore::UInt64ValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                                 const std::string& name) {
  return ReadProperty(object_id, item_id, name).UInt64Value();
}

int CQVSDKCore::IntValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                         const std::string& name) {
  return ReadProperty(object_id, item_id, name).Int32Value();
}

double CQVSDKCore::DoubleValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                               const std::string& name) {
  return ReadProperty(object_id, item_id, name).DoubleValue();
}

std::vector<std::string> CQVSDKCore::StringArrayValueWithPropertyName(const std::string& object_id,
                                                                      const std::string& item_id,
                                                                      const std::string& name) {
  return ReadProperty(object_id, item_id, name).StringListValue();
}

void CQVSDKCore::OnWebSocketConnected() { QV_LOG_INFO("websocket connection connected"); }

void CQVSDKCore::OnWebSocketDisConnected(int reason, int code_type) {
  QV_LOG_INFO("websocket connection disconnected, nReason=%d, codeType=%d", reason, code_type);
}

void CQVSDKCore::OnWebSocketReconnecting() { QV_LOG_WARN("websocket connection reconnecting..."); }

void CQVSDKCore::OnWebSocketReceiveDataUtf8(const std::string& /*text*/) {}

void CQVSDKCore::OnWebSocketReceiveDataBinary(const std::string& /*bytes*/) {
  QV_LOG_INFO("OnWebSocketReceiveDataBinary");
}

void CQVSDKCore::OnSyncClockFromServer(uint64_t server_time) {
  QV_LOG_INFO("server time=%llu", static_cast<unsigned long long>(server_time));
}

void CQVSDKCore::OnCommandResponse(ClientResponsePtr& response) {
  if (!response) {
    QV_LOG_ERROR("Invalid response!");
    return;
  }
  QV_LOG_INFO("code=%d sequence=%s", static_cast<int>(response->code()), response->sequence().c_str());
}

void CQVSDKCore::OnSubscriptionData(ClientResponsePtr& /*response*/) { QV_LOG_INFO("OnSubscriptionData"); }

void CQVSDKCore::OnConnectAuthenticateResponse(ClientResponsePtr& /*response*/) {
  QV_LOG_INFO("OnConnectAuthenticateResponse");
}

void CQVSDKCore::OnVerifyTokenResponse(ClientResponsePtr& /*response*/) { QV_LOG_INFO("OnVerifyTokenResponse"); }

void CQVSDKCore::OnClientResponse(ClientResponsePtr& /*response*/, ClientRequestPtr& /*request*/,
                                  CQVResponseTagPtr& /*tag*/) {
  QV_LOG_INFO("OnClientResponse");
}

void CQVSDKCore::OnExceedCloudStorageMonthlyLimitation(ClientResponsePtr& /*response*/) {
  QV_LOG_ERROR("OnExceedCloudStorageMonthlyLimitation");
}

void CQVSDKCore::OnExceedCloudStorageLimitation(ClientResponsePtr& /*response*/) {
  QV_LOG_ERROR("OnExceedCloudStorageLimitation");
}

// The recurrence rule is worked out by the host, not here. Without a sink the set is left as it
// came in, so a caller that passes an empty one gets no occurrences.
void CQVSDKCore::GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                                     uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) {
  if (m_pSink) m_pSink->GetRecurrenceEvents(time_zone, start, rrule, period_start, period_end, occurrences);
}

void CQVSDKCore::UnloadObject(const std::string& id) {
  if (QVObjectMgr* manager = ObjectMgr()) manager->UnloadObject(id);
}

void CQVSDKCore::InitMgrObjects() {
  QV_LOG_WARN("");
  if (!quorvel::Singleton<CommonFunc>::Instance()) quorvel::Singleton<CommonFunc>::Create();
  // The object manager receives this core while its constructor is still running, so it must not
  // rely on the user state, which is set afterwards.
  if (!ObjectMgr()) quorvel::Singleton<QVObjectMgr>::Create(g_strCachePath, this);
  if (!quorvel::Singleton<QVMeetLogMgr>::Instance()) quorvel::Singleton<QVMeetLogMgr>::Create();
  if (!quorvel::Singleton<QVAgentServeMgr>::Instance()) quorvel::Singleton<QVAgentServeMgr>::Create();
}

void CQVSDKCore::ReleaseMgrObjects() {
  QV_LOG_WARN("");
  quorvel::Singleton<QVMeetLogMgr>::Release();
  // The object manager goes before CommonFunc, the reverse of their creation, so CommonFunc is
  // there for as long as the object manager is.
  quorvel::Singleton<QVObjectMgr>::Release();
  quorvel::Singleton<CommonFunc>::Release();
}

// The request must not be null, but sdk_response may be; the outcome is then told by the return
// value alone. Pending means only that the connection accepted the request, not that the server
// answered.
long CQVSDKCore::SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response,
                                   std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr tag) {
  // A sequence chosen by the caller is kept; otherwise a new UUID identifies the request.
  if (request->sequence().empty()) {
    uuid_t uuid;
    CCacheUtil::GenerateUUID(uuid);
    request->set_sequence(CCacheUtil::UUIDToString(uuid));
  }
  if (m_pConnection && IsNetworkValid()) {
    const int rc = m_pConnection->SendClientRequest(request, delegate, tag);
    // Only a positive value counts as sent. With 0 or -1 the request fails, and that number
    // becomes the detail code of the response.
    if (rc > 0) {
      if (sdk_response) QVJsonUtility::SetPendingResponse(sdk_request, sdk_response);
      return QV_RESULT_PENDING;
    }
    QV_LOG_ERROR("websocket send request, rc=%d", rc);
    if (sdk_response) QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, rc, "websocket send request error");
    return QV_RESULT_FAILED;
  }
  QV_LOG_ERROR("network is Invalid");
  if (sdk_response) {
    QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, QVDetailCode::kNoConnection, "network disconnected");
  }
  // Kept apart from QV_RESULT_FAILED so that a caller can tell that sending was not even tried.
  return QV_RESULT_DISCONNECTED;
}

// Three things must hold at once: there is a connection, the object manager regards the network as
// reachable, and the connection is connected or authenticated. Any other state gives false, as
// does a missing manager.
bool CQVSDKCore::IsNetworkValid() {
  if (!m_pConnection) return false;
  QVObjectMgr* manager = ObjectMgr();
  if (!manager || !manager->IsNetworkReachable()) return false;
  const int state = m_pConnection->GetState();
  return state == IWebSocket::kStateConnected || state == IWebSocket::kStateAuthenticated;
}

// Without a sink the response is dropped, which is also the case once destruction has begun.
void CQVSDKCore::PostSdkResponse(const std::string& response_json, const std::string& request_id) {
  if (m_pSink) m_pSink->OnResponse(response_json, request_id);
}

uint64_t CQVSDKCore::GetServerTime() const {
  // The offset is how far the local clock is ahead: local time 10000 with an offset of 300 gives
  // 9700. A negative offset works too, because unsigned arithmetic wraps, so -300 gives 10300.
  return CCacheUtil::GetCurrentTimeMillis() - static_cast<uint64_t>(m_nClockOffset);
}

}  // namespace quorvel::internal_sdk_core

// The caller owns the core and ends it with DestroySDKCore. The sink remains the caller's and must
// live until then.
quorvel::internal_sdk_core::CQVSDKCore* CreateSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink) {
  return new quorvel::internal_sdk_core::CQVSDKCore(config, sink);
}

// Runs the whole shutdown of the connection and the managers. Null does nothing.
void DestroySDKCore(quorvel::internal_sdk_core::CQVSDKCore* core) { delete core; }
