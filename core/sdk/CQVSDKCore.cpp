/*
 * Joins the app's JSON requests to one server connection and to the singleton managers.
 * HandleSdkRequest runs a request from the core's own table here and passes others to the object
 * manager; SendClientRequest puts a request on the connection. Callbacks of the connection change
 * the network and user state, which go out as events to the subscribed request ids through the
 * sink. Domains, proxy and certificate settings live in globals and reach a connection when it is
 * configured, so a change needs a new configuration. A log-out or a change of zone replaces the
 * connection.
 */
#include "core/sdk/CQVSDKCore.h"

#include <uuid/uuid.h>

#include <fmt/format.h>
#include <boost/filesystem.hpp>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/cache/PBObjectMgr.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/net/HttpConnectionMgr.h"
#include "core/net/HttpLongPollingConnection.h"
#include "core/net/IWebSocket.h"
#include "core/net/LongPollSession.h"
#include "core/net/TransportWrapper.h"
#include "core/net/WebSocket.h"
#include "core/object/Singleton.h"
#include "core/objects/CommonFunc.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/CResourcesMgr.h"
#include "core/resource/CResourcesUploader.h"
#include "core/settings/CoreSettings.h"
#include "core/user/CQVUser.h"
#include "core/util/Base64Codec.h"
#include "core/util/CCacheUtil.h"

namespace quorvel::internal_sdk_core {

namespace {

// A local static is made on first use, so a factory can be set at any point of static
// initialisation. It is empty until SetConnectionFactory is called, and InitNetWork then makes the
// built-in connections.
CQVSDKCore::ConnectionFactory& Factory() {
  static CQVSDKCore::ConnectionFactory factory;
  return factory;
}

// The state is the index, so a new state needs its text at the place of its value. A value outside
// the table, such as 3 or -1, gives an empty text instead of a read past the end.
const char* UserStateText(int state) {
  static const char* const kTexts[] = {"USER_STATE_NONE", "USER_STATE_OFFLINE", "USER_STATE_ONLINE"};
  return state >= 0 && state < 3 ? kTexts[state] : "";
}

// Indexed by m_nNetworkState, which the connection callbacks set to 1 when disconnected, 2 when
// connected and 3 when reconnecting. The order of the texts has to follow these numbers.
const char* NetworkStateText(int state) {
  static const char* const kTexts[] = {"NETWORK_STATE_NONE", "NETWORK_STATE_DISCONNECTED",
                                       "NETWORK_STATE_CONNECTED", "NETWORK_STATE_RECONNECTING"};
  return state >= 0 && state < 4 ? kTexts[state] : "";
}

Json::Value StateData(const char* state) {
  Json::Value data(Json::objectValue);
  data["state"] = state;
  return data;
}

// The fields an invitation or public-view token stands for; empty when it
// names none.
Json::Value DecodeInvitationToken(const std::string& token) {
  Json::Value fields(Json::objectValue);
  // Tested before any decoding: a token that starts with "B" is taken as a board id as it stands.
  if (token[0] == 'B') {
    fields["type"] = "board";
    fields["boardid"] = token;
    return fields;
  }
  PublicViewToken parsed;
  const std::string bytes = Base64Decode(token.c_str(), static_cast<int>(token.size()));
  // Null is the one result HandleDecodeInvitationToken reports as a failure. Bytes that decode but
  // do not parse, or a token of a type not listed below, give an empty object inside a successful
  // answer.
  if (bytes.empty()) return Json::Value(Json::nullValue);
  if (!parsed.ParseFromString(bytes)) return fields;
  switch (parsed.type()) {
    case PUBLIC_VIEW_TOKEN_BOARD:
      fields["type"] = "view";
      fields["boardid"] = parsed.board_id();
      break;
    case GROUP_INVITATION_TOKEN:
      fields["type"] = "group";
      fields["email"] = parsed.user_email();
      fields["groupid"] = parsed.group_id();
      break;
    case BOARD_INVITATION_TOKEN:
      fields["type"] = "board";
      fields["email"] = parsed.user_email();
      fields["userid"] = parsed.user_id();
      fields["boardid"] = parsed.board_id();
      break;
    case CONTACT_INVITATION_TOKEN:
      fields["type"] = "contact";
      fields["email"] = parsed.user_email();
      fields["userid"] = parsed.user_id();
      break;
    default:
      break;
  }
  return fields;
}

void FillJoinRecord(QV_TPCONFERENCECONFIG& record, const std::string& url, const std::string& agent,
                    const std::string& cookie) {
  // Cleared first, so that fields not set here do not keep what the caller's record held.
  record = QV_TPCONFERENCECONFIG{};
  QvSetRecordText(record.wszUrl, url);
  QvSetRecordText(record.wszUserAgent, agent);
  QvSetRecordText(record.wszCookie, cookie);
}

// The proxy the server connection uses now; null for none.
LPQV_TPNETWORKPROXY ConnectionProxy() {
  // The flag decides and not the pointer: Reconnect and SetReachabilityNetworkStatus switch the
  // proxy off by clearing the flag alone, and g_pNetworkProxy stays as it was.
  return g_bProxyConfigured ? g_pNetworkProxy : nullptr;
}

void StoreProxy(const SDKProxyConfig& proxy) {
  QV_LOG_WARN(
      "proxy configured. HttpEnabled=%d, Socket5Enabled=%d, HttpsEnabled=%d, IsSuccessed=%d, nTryCounts=%d, "
      "Proxy=%s, Port=%d, Authentication=%d",
      proxy.httpEnabled, proxy.socket5Enabled, proxy.httpsEnabled, proxy.isSuccessed, proxy.tryCounts,
      proxy.proxy.c_str(), proxy.port, proxy.authentication);
  // This changes the globals alone. A connection gets the proxy the next time ConfigureConnection
  // or ReplaceConnection configures it.
  g_bProxyConfigured = true;
  StoreNetworkProxy(MakeNetworkProxy(proxy));
}

QVObjectMgr* ObjectMgr() {
  // Asked for anew at each use: OnUserLogout releases the manager and creates another, so a
  // pointer kept over a log-out is no longer the current one. Null before InitMgrObjects and after
  // ReleaseMgrObjects, hence the tests in the callers.
  return quorvel::Singleton<QVObjectMgr>::Instance();
}

// The typed reads: the property through the object manager, its value when
// the kind matches, else the type's default.
CQVVariant ReadProperty(const std::string& object_id, const std::string& item_id, const std::string& name) {
  QVObjectMgr* manager = ObjectMgr();
  if (!manager) return CQVVariant();
  // The result code is dropped, so a failed read is known to the caller just by what the variant
  // holds.
  long result = QV_RESULT_ANSWERED;
  return manager->GetProperty("", object_id, item_id, name, result);
}

}  // namespace

// One row of the table of requests the core answers itself. HandleSubscribe and HandleUnsubscribe
// dereference the subscriber set, so a row with one of these handlers must name a set; the other
// handlers do not read it, and their rows hold null.
struct CQVSDKCore::CoreRequest {
  const char* type;
  RequestHandler handler;
  SubscriberSet subscribers;  // for the plain (un)subscriptions
};

// Compared in this order, character for character: several types are spelt
// "SUBSCIBE" and only match so.
const CQVSDKCore::CoreRequest CQVSDKCore::kCoreRequests[] = {
    {"SUBSCIBE_NETWORK_STATE", &CQVSDKCore::HandleSubscribeNetwork, nullptr},
    {"UNSUBSCIBE_NETWORK_STATE", &CQVSDKCore::HandleUnsubscribe, &CQVSDKCore::m_NetworkStateSubscribers},
    {"SUBSCRIBE_USER_STATE", &CQVSDKCore::HandleSubscribeUserState, nullptr},
    {"UNSUBSCRIBE_USER_STATE", &CQVSDKCore::HandleUnsubscribe, &CQVSDKCore::m_UserStateSubscribers},
    {"SUBSCIBE_GCM_PUSH_NOTIFICATION", &CQVSDKCore::HandleSubscribe, &CQVSDKCore::m_PushSubscribers},
    {"UNSUBSCIBE_GCM_PUSH_NOTIFICATION", &CQVSDKCore::HandleUnsubscribe, &CQVSDKCore::m_PushSubscribers},
    {"SUBSCRIBE_TARNEL_NOTIFICATION", &CQVSDKCore::HandleSubscribe, &CQVSDKCore::m_AgentSubscribers},
    {"UNSUBSCRIBE_TARNEL_NOTIFICATION", &CQVSDKCore::HandleUnsubscribe, &CQVSDKCore::m_AgentSubscribers},
    {"SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS", &CQVSDKCore::HandleSubscribe,
     &CQVSDKCore::m_CloudStorageSubscribers},
    {"UNSUBSCIBE_CLOUD_STORAGE_USAGE_STATUS", &CQVSDKCore::HandleUnsubscribe,
     &CQVSDKCore::m_CloudStorageSubscribers},
    {"UPDATE_DEVICE_TOKEN", &CQVSDKCore::HandleUpdateDeviceToken, nullptr},
    {"LOGOUT", &CQVSDKCore::HandleLogout, nullptr},
    {"decode_invitation_token", &CQVSDKCore::HandleDecodeInvitationToken, nullptr},
    {"SUBSCRIBE_GROUP_STATE", &CQVSDKCore::HandleGroupState, nullptr},
    {"UNSUBSCRIBE_GROUP_STATE", &CQVSDKCore::HandleGroupState, nullptr},
};

// The order matters. The globals are filled first, as the managers are created with the cache
// path; then a stored user is restored, which decides the first user state; then the connection
// object is made. Nothing connects here: that waits for the first network subscription or an
// explicit reconnect.
CQVSDKCore::CQVSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink) : m_pSink(sink) {
  QV_LOG_WARN(
      "domain=%s, cachePath=%s, appName=%s, isCrossDCEnable=%d, domainResourceURL_CN=%s, "
      "domainResourceURL_US=%s, "
      "isLongConnectionPushNotificationOff=%d, isSubscriptionDataOff=%d",
      config.domainWSS.c_str(), config.cachePath.c_str(), config.appName.c_str(), config.isCrossDCEnable,
      config.resourceURLCN.c_str(), config.resourceURLUS.c_str(), config.isLongConnectionPushNotificationOff,
      config.isSubscriptionDataOff);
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
  if (config.hasProxy) StoreProxy(config.proxy);
  // With bad certificates ignored and both names empty nothing is stored, and
  // HandCertConfigToTransport has nothing to pass on unless a configuration was stored earlier.
  if (!config.ignorBadCert || !config.certOrgnization.empty() || !config.certCommonName.empty()) {
    QV_LOG_WARN("cert configured. ignorBadCert=%d, certOrgnization=%s, certCommonName=%s",
                config.ignorBadCert, config.certOrgnization.c_str(), config.certCommonName.c_str());
    StoreCertConfig(MakeCertConfig(config.ignorBadCert, config.certOrgnization, config.certCommonName));
  }
  InitMgrObjects();
  bool restored = false;
  if (QVObjectMgr* manager = ObjectMgr()) {
    manager->CheckVersion();
    restored = manager->InitWithOfflineUser();
  }
  // Nobody has subscribed yet: nobody is told.
  m_nUserState = restored ? kUserStateOffline : kUserStateNone;
  // Without a restored user this is the same error type 2 that OnUserLogout reports; a restored
  // user starts offline with none.
  m_nUserStateErrorType = restored ? 0 : 2;
  InitNetWork();
  QVObjectMgr* manager = ObjectMgr();
  if (manager && manager->GetCurrentUser()) {
    // Not too late for the first connection: InitNetWork has just made the object, and
    // ConfigureConnection reads the domain when the connection is opened.
    if (g_bCrossDCEnable) UpdateCrossDCDomains(manager->GetCurrentUser()->GetCacheObject().user().preferred_zone());
    QV_LOG_INFO("wake from disk,state=%d", m_nUserState);
  }
}

CQVSDKCore::~CQVSDKCore() {
  QV_LOG_WARN("release CQVSDKCore");
  // Every request that waits is answered while the model can still hear it.
  for (const auto& [request_id, waiting] : m_PendingCoreRequests) {
    // The map holds the protobuf request and not the app's JSON, so a JSON request with just the
    // id is made for the failed response to be built from.
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = request_id;
    auto response = std::make_shared<Json::Value>();
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
    PostSdkResponse(QVJsonUtility::WriteJson(*response), request_id);
  }
  m_PendingCoreRequests.clear();
  if (QVObjectMgr* manager = ObjectMgr()) manager->AnswerWaitingRequests();
  // From here on PostSdkResponse drops what it is given, so the answers above have to come first.
  // The connection loses its sink before it is disconnected, so it cannot call back into a core
  // that is being destroyed. The managers go last, after the connection.
  m_pSink = nullptr;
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

// Read by InitNetWork, which the constructor calls, so a factory has to be set before the core is
// created to supply its first connection. A connection that exists is kept; an empty factory
// brings the built-in ones back.
void CQVSDKCore::SetConnectionFactory(ConnectionFactory factory) {
  Factory() = std::move(factory);
}

// Null means the type is not the core's own and the request goes to the object manager.
// HandleSubscribe and HandleUnsubscribe use the result untested, as they run just for a type that
// was found here a moment before.
const CQVSDKCore::CoreRequest* CQVSDKCore::FindCoreRequest(const std::string& type) {
  for (const CoreRequest& row : kCoreRequests) {
    if (type == row.type) return &row;
  }
  return nullptr;
}

// The answer is written into response_json in each case, and the result tells how to read it:
// answered, failed, or pending, when the real answer follows through the sink under the same
// request id. The core's table is searched before the object manager is asked, so the core's
// requests work without a manager.
long CQVSDKCore::HandleSdkRequest(const std::string& request_json, const std::string& request_id,
                                  std::string& response_json) {
  JsonValuePtr request = std::make_shared<Json::Value>();
  JsonValuePtr response = std::make_shared<Json::Value>();
  long result = QV_RESULT_FAILED;
  QVObjectMgr* manager = ObjectMgr();
  if (!QVJsonUtility::ParseJson(request_json, *request)) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest,
                                     "unrecognized request content");
  } else if (const CoreRequest* row = FindCoreRequest(QVJsonUtility::GetRequestType(request))) {
    result = (this->*row->handler)(request_id, request, response);
  } else if (manager) {
    result = manager->HandleSdkRequest(request, response);
  } else {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "object not found");
  }
  // SendClientRequest returns this code when it could not try to send. It does not leave the core:
  // the app gets a plain failure with a "network disconnected" answer. The response is tested
  // since the object manager receives the pointer itself and may have reset it.
  if (result == QV_RESULT_DISCONNECTED) {
    if (!response) response = std::make_shared<Json::Value>();
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
    result = QV_RESULT_FAILED;
  }
  response_json = QVJsonUtility::WriteJson(*response);
  return result;
}

long CQVSDKCore::HandleSubscribe(const std::string& request_id, JsonValuePtr& request,
                                 JsonValuePtr& response) {
  // The same id twice is one subscription, as the ids are kept in a set. An empty id is answered
  // with success but not stored, because no event could be addressed to it.
  if (!request_id.empty())
    (this->*FindCoreRequest(QVJsonUtility::GetRequestType(request))->subscribers).insert(request_id);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Takes the id from the JSON and not from the argument: the request carries the id of the
// subscription it ends. To end a subscription made under "s1", the JSON's own id must be "s1". An
// unknown id removes nothing and still succeeds.
long CQVSDKCore::HandleUnsubscribe(const std::string& /*request_id*/, JsonValuePtr& request,
                                   JsonValuePtr& response) {
  (this->*FindCoreRequest(QVJsonUtility::GetRequestType(request))->subscribers)
      .erase(QVJsonUtility::GetRequestId(request));
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long CQVSDKCore::HandleSubscribeNetwork(const std::string& request_id, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  QV_LOG_INFO("HandleSubscribeNetworkRequest");
  if (!request_id.empty()) m_NetworkStateSubscribers.insert(request_id);
  QVJsonUtility::SetSuccessResponse(request, response);
  (*response)["data"] = StateData(NetworkStateText(m_nNetworkState));
  // The constructor does not connect, so this subscription is what opens a new core's connection.
  // The state in the answer was read before that; what follows from opening reaches the subscriber
  // as events.
  if (m_pConnection && m_pConnection->GetState() == 0) OpenNetwork();
  return QV_RESULT_ANSWERED;
}

long CQVSDKCore::HandleSubscribeUserState(const std::string& request_id, JsonValuePtr& request,
                                          JsonValuePtr& response) {
  QV_LOG_INFO("HandleSubscribeUserStateRequest");
  if (!request_id.empty()) m_UserStateSubscribers.insert(request_id);
  QVJsonUtility::SetSuccessResponse(request, response);
  (*response)["data"] = StateData(UserStateText(m_nUserState));
  QVObjectMgr* manager = ObjectMgr();
  if (manager && manager->GetCurrentUser()) {
    QV_LOG_INFO("current user id=%s", manager->GetCurrentUserId().c_str());
    (*response)["data"]["user_id"] = manager->GetCurrentUserId();
  }
  // Nothing changes here, but the call sends the current state to the subscribers again, the new
  // one included. The event also carries the error type and the last detail code, which the direct
  // answer lacks, and it reaches the sink before this answer is returned.
  SetUserState(m_nUserState, m_nUserStateErrorType);
  return QV_RESULT_ANSWERED;
}

long CQVSDKCore::HandleGroupState(const std::string& /*request_id*/, JsonValuePtr& request,
                                  JsonValuePtr& response) {
  // Both the subscription and its end use the id inside the JSON, unlike the other subscriptions,
  // which are stored under the argument. Both table rows lead here, so the type is read again to
  // tell them apart.
  const std::string own_id = QVJsonUtility::GetRequestId(request);
  if (own_id.empty()) {
    QV_LOG_ERROR("empty group item id");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty,
                                     "can't find request id");
    return QV_RESULT_FAILED;
  }
  if (QVJsonUtility::GetRequestType(request) == "SUBSCRIBE_GROUP_STATE") {
    m_GroupStateSubscribers.insert(own_id);
  } else {
    m_GroupStateSubscribers.erase(own_id);
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long CQVSDKCore::HandleUpdateDeviceToken(const std::string& request_id, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  if (m_nUserState != kUserStateOnline) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest,
                                     "user is not online or device token is empty");
    return QV_RESULT_FAILED;
  }
  const Json::Value data = QVJsonUtility::GetData(request);
  ClientRequest update;
  update.set_type(USER_REQUEST_UPDATE_DEVICE_TOKEN);
  update.set_sequence(request_id);
  User* user = update.mutable_object()->mutable_user();
  if (QVObjectMgr* manager = ObjectMgr()) user->set_id(manager->GetCurrentUserId());
  // A token that is missing or null stays unset in the update, so the app can send either of the
  // two alone.
  if (data.isObject() && !data["device_token"].isNull())
    user->set_apple_device_token(data["device_token"].asString());
  if (data.isObject() && !data["voip_token"].isNull())
    user->set_apple_voip_token(data["voip_token"].asString());
  // The app is answered here and not by the server's reply: no entry is made in
  // m_PendingCoreRequests, so OnCommandResponse finds nothing waiting under this sequence.
  SendWithoutAnswer(update);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Offline, the log-out is done locally and answered at once. Otherwise it is sent, and the local
// log-out waits until the server confirms it in OnCommandResponse; if the server refuses, the user
// stays signed in.
long CQVSDKCore::HandleLogout(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response) {
  if (QVJsonUtility::GetRequestId(request).empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "");
    return QV_RESULT_FAILED;
  }
  if (m_nUserState == kUserStateOffline) {
    // The server hears of it at the next connection.
    if (QVObjectMgr* manager = ObjectMgr()) manager->SavePendingLogout();
    // Has to come after SavePendingLogout: it resets the object manager, empties the cache folder
    // and puts a new manager in place, after which the old session could no longer be saved.
    OnUserLogout();
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
  auto logout = std::make_shared<ClientRequest>();
  logout->set_type(USER_REQUEST_LOGOUT);
  logout->set_sequence(request_id);
  logout->set_note(QVJsonUtility::WriteJson(*request));
  // A log-out the connection did not take would wait for ever: answer now.
  if (SendWithoutAnswer(*logout) <= 0) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
    return QV_RESULT_FAILED;
  }
  // The key is the sequence that was sent, which is how OnCommandResponse finds the entry. It is
  // answered once: there, in FailPendingCoreRequests when the connection drops, or in the
  // destructor.
  m_PendingCoreRequests[request_id] = logout;
  QVJsonUtility::SetPendingResponse(request, response);
  return QV_RESULT_PENDING;
}

long CQVSDKCore::HandleDecodeInvitationToken(const std::string& /*request_id*/, JsonValuePtr& request,
                                             JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetDataString(request, "token");
  if (token.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "token is empty");
    return QV_RESULT_FAILED;
  }
  const Json::Value fields = DecodeInvitationToken(token);
  if (fields.isNull()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "parse token failed");
    return QV_RESULT_FAILED;
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  (*response)["data"]["decoded_data"] = fields;
  return QV_RESULT_ANSWERED;
}

// Sends the bytes without a delegate or tag, so a reply can be handled just by the general
// OnCommandResponse. Returns 0 without a connection; HandleLogout takes a value above 0 as sent.
int CQVSDKCore::SendWithoutAnswer(const ClientRequest& request) {
  if (!m_pConnection) return 0;
  return m_pConnection->SendDataBinary(request.SerializeAsString());
}

long CQVSDKCore::Reserved() {
  return QV_RESULT_FAILED;
}

// Replaces the connection rather than reusing it. ReleaseNetWork reports a disconnect on the way,
// so waiting log-outs fail and a signed-in user goes offline. A null proxy means no proxy, and the
// choice has to be stored before OpenNetwork, which hands it to the new connection.
long CQVSDKCore::Reconnect(const SDKProxyConfig* proxy) {
  CloseNetwork();
  ReleaseNetWork();
  InitNetWork();
  if (proxy) {
    StoreProxy(*proxy);
  } else {
    g_bProxyConfigured = false;
  }
  OpenNetwork();
  return 0;
}

// Status 0 means the network cannot be reached; other values count as reachable. The proxy is just
// stored here, for the next time a connection is configured.
long CQVSDKCore::SetReachabilityNetworkStatus(int status, const SDKProxyConfig* proxy) {
  QV_LOG_INFO("stauts=%d", status);
  if (proxy) {
    StoreProxy(*proxy);
  } else {
    g_bProxyConfigured = false;
  }
  if (TransportWrapper* loader = TransportWrapper::GetInstance()) {
    loader->SetReachabilityNetworkStatus(static_cast<unsigned>(status));
  }
  // Known before the connection reports: the long-polling connection reports
  // at once, and what the object manager does then (subscribing boards
  // again) asks whether the network is reachable.
  if (QVObjectMgr* manager = ObjectMgr()) manager->SetNetworkReachable(status != 0);
  if (m_pConnection) m_pConnection->SetReachabilityNetworkStatus(status);
  return 0;
}
bool CQVSDKCore::BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                           const std::string& name) {
  // The variant is also empty when there is no object manager, so "is_deleted" is then true while
  // other names give false. A value that is present is returned as it is, also for "is_deleted".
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

// Builds one event for each subscriber, as every event names the id it belongs to; code and data
// are the same for all. With no subscribers nothing is sent.
void CQVSDKCore::Notify(const std::set<std::string>& subscribers, const char* code, const Json::Value& data) {
  for (const std::string& request_id : subscribers) {
    Json::Value event(Json::objectValue);
    event["request_id"] = request_id;
    event["code"] = code;
    event["data"] = data;
    PostSdkResponse(QVJsonUtility::WriteJson(event), request_id);
  }
}

// Stores the state before telling anybody, so that a request the app makes from within the event
// already sees it. There is no test for an unchanged state: each call sends an event, which
// HandleSubscribeUserState relies on. The detail code is the last one an authentication answer
// brought. The agents are told after the app.
void CQVSDKCore::SetUserState(int state, int error_type) {
  QV_LOG_INFO("state=%d,eror type=%d", state, error_type);
  m_nUserState = state;
  m_nUserStateErrorType = error_type;
  Json::Value data = StateData(UserStateText(state));
  data["error_type"] = error_type;
  if (m_nLastDetailCode != 0) data["detail_code"] = m_nLastDetailCode;
  QVObjectMgr* manager = ObjectMgr();
  if (manager && manager->GetCurrentUser()) data["user_id"] = manager->GetCurrentUserId();
  Notify(m_UserStateSubscribers, "RESPONSE_SUCCESS", data);
  if (QVAgentServeMgr* agents = quorvel::Singleton<QVAgentServeMgr>::Instance()) agents->OnUserStateChange(state);
}

void CQVSDKCore::OnWebSocketConnected() {
  QV_LOG_INFO("websocket connection connected");
  m_nNetworkState = 2;
  Notify(m_NetworkStateSubscribers, "RESPONSE_SUCCESS", StateData("NETWORK_STATE_CONNECTED"));
  QVObjectMgr* manager = ObjectMgr();
  if (!manager) return;
  // True means an offline log-out was waiting and has been taken up. The boards and the meeting
  // room are then not subscribed again, as they belong to a user who has already left.
  if (!manager->SendPendingLogout()) {
    manager->ReSubscribeBoards();
    manager->ReSubscribePersonalMeetRoom();
  }
  manager->SetSuspend(false);
  manager->ResumeCurrentMeet();
}

// Tells the network subscribers first, then fails the waiting log-outs, then sets the user
// offline, and lets the object manager react last. The user state changes just for a signed-in
// user who is not offline yet, so a second disconnect in a row sends no second offline event.
void CQVSDKCore::OnWebSocketDisConnected(int reason, int code_type) {
  QV_LOG_INFO("websocket connection disconnected, nReason=%d, codeType=%d", reason, code_type);
  m_nNetworkState = 1;
  Json::Value data = StateData("NETWORK_STATE_DISCONNECTED");
  data["ERROR_CODE"] = reason;
  data["ERROR_CODE_TYPE"] = static_cast<Json::UInt>(code_type);
  Notify(m_NetworkStateSubscribers, "RESPONSE_SUCCESS", data);
  FailPendingCoreRequests();
  QVObjectMgr* manager = ObjectMgr();
  if (m_nUserState != kUserStateOffline && manager && manager->GetCurrentUser())
    SetUserState(kUserStateOffline, 3);
  if (manager) manager->OnNetworkDisconnected();
}

void CQVSDKCore::OnWebSocketReconnecting() {
  QV_LOG_WARN("websocket connection reconnecting...");
  m_nNetworkState = 3;
  Notify(m_NetworkStateSubscribers, "RESPONSE_SUCCESS", StateData("NETWORK_STATE_RECONNECTING"));
  // A token is kept while its log-in has not ended, and then the whole connection is replaced by
  // one with the token in its URL. Otherwise the same connection is configured again, so that it
  // reconnects with the current domain, proxy and cookie.
  if (!m_strAccessToken.empty()) {
    // A copy, as ReConnect assigns its argument to m_strAccessToken itself.
    ReConnect(std::string(m_strAccessToken));
  } else if (m_pConnection) {
    ConfigureConnection();
    m_pConnection->Reconnect();
  }
}

void CQVSDKCore::FailPendingCoreRequests() {
  std::map<std::string, ClientRequestPtr> pending;
  // Emptied before the first answer goes out: the sink runs inside the loop, and a new log-out it
  // may send then enters the member map without disturbing this one or being failed with it.
  pending.swap(m_PendingCoreRequests);
  for (const auto& [sequence, request] : pending) {
    Json::Value answer(Json::objectValue);
    answer["request_id"] = sequence;
    answer["code"] = "RESPONSE_FAILED";
    answer["error"]["code"] = QVDetailCode::kNoConnection;
    answer["error"]["description"] = "network disconnected";
    PostSdkResponse(QVJsonUtility::WriteJson(answer), sequence);
  }
}

void CQVSDKCore::OnWebSocketReceiveDataUtf8(const std::string& /*text*/) {}

void CQVSDKCore::OnWebSocketReceiveDataBinary(const std::string& /*bytes*/) {
  QV_LOG_INFO("OnWebSocketReceiveDataBinary");
}

void CQVSDKCore::OnSyncClockFromServer(uint64_t server_time) {
  // Zero means the server sent no time.
  if (server_time == 0) return;
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  // Unsigned on purpose: a clock that went backwards re-syncs at once.
  if (now - m_nLastClockSync <= 60000) return;
  // Positive when the local clock is ahead. Local 1,000,500 and server 1,000,000 give 500, and
  // GetServerTime takes it off again. Local 1,000 and server 1,400 wrap in the unsigned
  // subtraction and become -400 through the cast.
  m_nClockOffset = static_cast<int64_t>(now - server_time);
  m_nLastClockSync = now;
  QV_LOG_INFO(
      "local clock synced with server, diff = [%ld], server actual ts = [%llu], approx server ts = [%llu]",
      static_cast<long>(m_nClockOffset), static_cast<unsigned long long>(server_time),
      static_cast<unsigned long long>(GetServerTime()));
}

void CQVSDKCore::OnCommandResponse(ClientResponsePtr& response) {
  if (!response) {
    QV_LOG_ERROR("Invalid response!");
    return;
  }
  QV_LOG_INFO("code=%d sequence=%s", static_cast<int>(response->code()), response->sequence().c_str());
  // Taken out first: the local log-out below re-creates the connection, which
  // fails whatever still waits.
  ClientRequestPtr pending;
  if (auto it = m_PendingCoreRequests.find(response->sequence()); it != m_PendingCoreRequests.end()) {
    pending = it->second;
    m_PendingCoreRequests.erase(it);
  }
  // Done before the sequence is tested, so a log-in or log-out without a sequence still changes
  // the user state. A failed answer changes nothing here and is just passed on below.
  if (response->code() == RESPONSE_SUCCESS) {
    if (response->type() == USER_REQUEST_REGISTER || response->type() == USER_REQUEST_LOGIN)
      OnUserLogIn(response);
    if (response->type() == USER_REQUEST_LOGOUT) OnUserLogout();
  }
  if (response->sequence().empty()) {
    // The whole answer may carry tokens: only its type and code are logged.
    QV_LOG_ERROR("Invalid Sequence, type=%d code=%d", static_cast<int>(response->type()),
                 static_cast<int>(response->code()));
    return;
  }
  // Log-outs are the one kind of request kept in the map, so answers to other requests end here.
  if (!pending || response->type() != USER_REQUEST_LOGOUT) return;
  Json::Value answer(Json::objectValue);
  answer["request_id"] = response->sequence();
  if (response->code() == RESPONSE_SUCCESS) {
    answer["code"] = "RESPONSE_SUCCESS";
  } else {
    answer["code"] = "RESPONSE_FAILED";
    // The server's own detail code and message are passed on. The user is still signed in then,
    // since OnUserLogout runs on success alone.
    answer["error"]["code"] = static_cast<int>(response->detail_code());
    answer["error"]["description"] = response->message();
  }
  PostSdkResponse(QVJsonUtility::WriteJson(answer), response->sequence());
}

void CQVSDKCore::OnSubscriptionData(ClientResponsePtr& response) {
  QV_LOG_INFO("OnSubscriptionData");
  if (QVObjectMgr* manager = ObjectMgr()) manager->OnSubscriptionData(response);
}

void CQVSDKCore::OnConnectAuthenticateResponse(ClientResponsePtr& response) {
  OnAuthenticateResponse(response, RESPONSE_CONNECTION_TOKEN_VERIFIED, "OnConnectAuthenticateResponse");
}

void CQVSDKCore::OnVerifyTokenResponse(ClientResponsePtr& response) {
  OnAuthenticateResponse(response, RESPONSE_SUCCESS, "OnVerifyTokenResponse");
}

// Common part of the two authentication answers, which differ in the code that stands for success.
// Server name, zone, session id and detail code are taken over before OnUserLogIn or
// OnUserInvalidToken runs, because the event these send carries the detail code and a reconnect
// they start asks the manager for its cookie.
void CQVSDKCore::OnAuthenticateResponse(ClientResponsePtr& response, int success_code, const char* name) {
  if (!response) return;
  // The sequence of this answer is the session id: never logged.
  QV_LOG_INFO("%s response.type=%d, response.code=%d", name, static_cast<int>(response->type()),
              static_cast<int>(response->code()));
  QVObjectMgr* manager = ObjectMgr();
  if (manager && response->has_server()) manager->SetServerName(response->server());
  if (response->has_zone()) {
    if (manager) manager->SetZone(response->zone());
    // Needs both addresses; with one missing, the resource address stays as it is. "cn" picks the
    // first, and any other zone the second.
    if (g_bCrossDCEnable && !g_strResourceURLCN.empty() && !g_strResourceURLUS.empty())
      g_strResourceURL = response->zone() == "cn" ? g_strResourceURLCN : g_strResourceURLUS;
  }
  if (manager && response->has_sequence()) manager->SetSessionId(response->sequence());
  if (response->has_detail_code()) m_nLastDetailCode = static_cast<int>(response->detail_code());
  // Success without an object signs nobody in, as OnUserLogIn reads the user from it.
  if (response->code() == success_code && response->has_object()) OnUserLogIn(response);
  if (response->code() == RESPONSE_ERROR_INVALID_TOKEN) {
    // The session id may still open the resources to somebody not signed in.
    CResourcesMgr* resources = quorvel::Singleton<CResourcesMgr>::Instance();
    const std::string cookie = manager ? manager->GetHttpCookie() : std::string();
    if (resources && !cookie.empty() && !manager->GetCurrentUser()) resources->SetCookie(cookie);
    QV_LOG_ERROR("invalid token, request_sequence=%s", response->request_sequence().c_str());
    OnUserInvalidToken(response->has_detail_code() ? static_cast<int>(response->detail_code()) : 0);
  }
}

void CQVSDKCore::OnUserLogIn(ClientResponsePtr& response) {
  QV_LOG_WARN("OnUserLogIn");
  // From here on a reconnect signs in by the cookie that ConfigureConnection sets:
  // OnWebSocketReconnecting uses the token URL just while this string is not empty.
  m_strAccessToken.clear();
  // A log upload that was cut (nobody carries it, so no answer will come)
  // goes first again, sent once the log-in below flushes the logs; one that
  // goes on is left to its answer.
  if (QVMeetLogMgr* logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) logs->RequeueUploadingFile();
  QVObjectMgr* manager = ObjectMgr();
  if (!manager) return;
  manager->UpdateISDKVersion();
  const CacheObject& cache = response->object();
  if (!cache.has_user()) {
    // Nobody was signed in: a token login waiting for it ends here.
    manager->AnswerPendingLoginRequests(false);
    return;
  }
  const bool had_user = manager->GetCurrentUser() != nullptr;
  // Id and zone are copied now, as the calls below replace or change the cached user they come
  // from. They are compared afterwards to tell a known user from a new one and to notice a change
  // of zone.
  const std::string previous_id = manager->GetCurrentUserId();
  const std::string previous_zone =
      had_user ? manager->GetCurrentUser()->GetCacheObject().user().preferred_zone() : std::string();
  const bool verify_token = response->type() == USER_REQUEST_VERIFY_TOKEN;
  if (!m_bUseWebSocket && (manager->IsLoginBasicOutput() || verify_token)) {
    if (response->has_server()) manager->SetLoadBalancerCookie(response->server());
    if (response->has_sequence()) manager->SetSessionId(response->sequence());
  }
  // A new user's answer moves into the cache (no copy of thousands of boards
  // to make, none to free with the response); `cache` is read again below
  // only for a known user's, which stays.
  if (m_bUseWebSocket) {
    manager->OnUserLoggedIn(std::move(*response->mutable_object()));
  } else if (manager->IsLoginBasicOutput()) {
    manager->OnUserLoggedInWithBasicOutput(cache);
  } else if (verify_token) {
    manager->OnUserLoggedInWithVerifyToken(cache);
  } else {
    manager->OnUserLoggedIn(std::move(*response->mutable_object()));
  }
  // The answer had a user, but the manager did not take one over. The state becomes none with
  // error type 1, and the log-ins that wait for the result are refused.
  if (!manager->GetCurrentUser()) {
    SetUserState(kUserStateNone, 1);
    manager->AnswerPendingLoginRequests(false);
    return;
  }
  if (had_user && !previous_id.empty() && previous_id == manager->GetCurrentUserId())
    manager->UpdateLoggedInUser(cache);
  // The online event goes out before the waiting log-ins are answered, so an app that subscribed
  // to the user state sees ONLINE first and the answer to its log-in second. The requests
  // collected while offline follow after both.
  SetUserState(kUserStateOnline, 0);
  manager->AnswerPendingLoginRequests(true);
  manager->SendOfflineObjectRequests();
  const std::string& zone = manager->GetCurrentUser()->GetCacheObject().user().preferred_zone();
  // With no user before, the previous zone is empty, so a first log-in with a zone set also
  // switches. From "us" to "cn" the domains change and the connection is replaced, and subscribers
  // see the user offline until the new connection has signed in. That log-in finds the zone
  // unchanged and does not reconnect again.
  if (g_bCrossDCEnable && zone != previous_zone) {
    UpdateCrossDCDomains(zone);
    Reconnect(nullptr);
  }
}

void CQVSDKCore::OnUserInvalidToken(int detail_code) {
  QV_LOG_WARN("OnUserInvalidToken");
  m_strAccessToken.clear();
  QVObjectMgr* manager = ObjectMgr();
  // Read before the calls below clear the user, as ResetForLogout needs to know whether there was
  // one.
  const bool had_user = manager && manager->GetCurrentUser();
  if (manager) {
    manager->UnsubscribeAllGroups();
    manager->ClearLastUser();
    manager->ResetForLogout(true, !had_user);
  }
  // Error type 1 tells this from a log-out, which gives 2. Unlike OnUserLogout, this path keeps
  // the cache files, the manager objects and the connection.
  SetUserState(kUserStateNone, 1);
  if (manager) manager->AnswerPendingLoginRequests(false, detail_code);
}

// Ends the session locally. The steps build on each other: the manager is reset, the cache folder
// is emptied, and then both managers are created anew on the empty folder, so that nothing of the
// old user is loaded again. The state event and the new connection come last, when the new
// managers are in place.
void CQVSDKCore::OnUserLogout() {
  QV_LOG_WARN("OnUserLogout");
  m_strAccessToken.clear();
  if (QVObjectMgr* manager = ObjectMgr()) {
    manager->ClearLastUser();
    manager->ResetForLogout(false, false);
  }
  ClearAllCacheFiles();
  if (QVObjectMgr* manager = ObjectMgr()) manager->UpdateISDKVersion();
  quorvel::Singleton<CResourcesMgr>::Release();
  quorvel::Singleton<CResourcesMgr>::Create(g_strCachePath, this);
  quorvel::Singleton<QVObjectMgr>::Release();
  quorvel::Singleton<QVObjectMgr>::Create(g_strCachePath, this);
  SetUserState(kUserStateNone, 2);
  // ConfigureConnection takes the cookie and the user id from the current object manager, so the
  // connection is replaced after the manager. Otherwise it would be opened with those of the old
  // session.
  Reconnect(nullptr);
}

void CQVSDKCore::ClearAllCacheFiles() {
  namespace fs = boost::filesystem;
  const fs::path root(g_strCachePath);
  QV_LOG_WARN("ClearAllCacheFiles: %s", g_strCachePath.c_str());
  boost::system::error_code error;
  if (!fs::exists(root, error)) {
    QV_LOG_WARN("directory [%s] dosen't exist", g_strCachePath.c_str());
    return;
  }
  if (!fs::is_directory(root, error)) {
    QV_LOG_WARN("file [%s] is not a directory", g_strCachePath.c_str());
    return;
  }
  // Removes the entries and keeps the folder itself, in which the new managers are created. Errors
  // come back in the error code instead of as exceptions, so a log-out goes on when a file cannot
  // be removed.
  for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
    // An offline log-out still to be sent outlives the log-out that stored it.
    if (entry->path().filename() == PBObjectMgr::kPendingLogoutFile) continue;
    fs::remove_all(entry->path(), error);
  }
  if (error) QV_LOG_WARN("ClearAllCacheFiles failed: %s", error.message().c_str());
}

void CQVSDKCore::OnOrgInvited(const std::string& org_id, const std::string& org_name) {
  // Both are needed, as the event shows the organisation by id and name; with either one empty no
  // event is sent.
  if (org_id.empty() || org_name.empty()) return;
  Json::Value data = StateData("ORG_INVITED");
  data["org_id"] = org_id;
  data["org_name"] = org_name;
  Notify(m_GroupStateSubscribers, "RESPONSE_SUCCESS", data);
}

void CQVSDKCore::PostAgentNotification(const std::string& payload) {
  // The payload goes out as it came, the same text for each subscriber. Notify, in contrast, wraps
  // its data in an event with the id and a code.
  for (const std::string& request_id : m_AgentSubscribers) PostSdkResponse(payload, request_id);
}

void CQVSDKCore::OnClientResponse(ClientResponsePtr& /*response*/, ClientRequestPtr& /*request*/,
                                  CQVResponseTagPtr& /*tag*/) {
  QV_LOG_INFO("OnClientResponse");
}

namespace {

// "detail_code" (its code when absent) and "message" of a refused request.
void AddRefusal(const ClientResponse& response, Json::Value& data) {
  data["detail_code"] = response.has_detail_code() ? static_cast<int>(response.detail_code())
                                                   : static_cast<int>(response.code());
  data["message"] = response.message();
}

}  // namespace

void CQVSDKCore::OnExceedCloudStorageMonthlyLimitation(ClientResponsePtr& response) {
  QV_LOG_ERROR("OnExceedCloudStorageMonthlyLimitation");
  Json::Value data(Json::objectValue);
  data["error_type"] = "EXCEED_MONTHLY_UPLOAD_LIMITATION";
  // Without an object the event names just the type of the limit. A group in it means that an
  // organisation's limit was reached. The two amounts are read from the user part, and protobuf
  // getters return defaults for a part that is missing, so no further test is needed.
  if (response && response->has_object()) {
    const CacheObject& object = response->object();
    data["is_org"] = object.has_group();
    if (object.has_group()) data["org_name"] = object.group().name();
    AddRefusal(*response, data);
    data["monthly_upload_current"] = static_cast<Json::UInt64>(object.user().cap().monthly_upload_current());
    data["monthly_upload_max"] = static_cast<Json::UInt64>(object.user().cap().monthly_upload_max());
  }
  Notify(m_CloudStorageSubscribers, "RESPONSE_FAILED", data);
}

void CQVSDKCore::OnExceedCloudStorageLimitation(ClientResponsePtr& response) {
  QV_LOG_ERROR("OnExceedCloudStorageLimitation");
  Json::Value data(Json::objectValue);
  data["error_type"] = "EXCEET_CLOUD_STORAGE_LIMITATION";
  // The refusal's code and message do not depend on an object in the response, unlike in the
  // monthly event above.
  if (response) AddRefusal(*response, data);
  Notify(m_CloudStorageSubscribers, "RESPONSE_FAILED", data);
}

void CQVSDKCore::GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                                     uint64_t period_start, uint64_t period_end,
                                     std::set<uint64_t>* occurrences) {
  // The app works out the occurrences and fills the caller's set. Without a sink the set is left
  // as it was given.
  if (m_pSink) m_pSink->GetRecurrenceEvents(time_zone, start, rrule, period_start, period_end, occurrences);
}

void CQVSDKCore::UnloadObject(const std::string& id) {
  if (QVObjectMgr* manager = ObjectMgr()) manager->UnloadObject(id);
}

// Creates just what is missing, so a manager that already exists is used again. The object and
// resource managers receive this core, so ReleaseMgrObjects has to release them before the core is
// gone.
void CQVSDKCore::InitMgrObjects() {
  QV_LOG_WARN("");
  if (!quorvel::Singleton<QVOfflineCacheMgr>::Instance()) quorvel::Singleton<QVOfflineCacheMgr>::Create();
  if (!quorvel::Singleton<HttpConnectionMgr>::Instance()) quorvel::Singleton<HttpConnectionMgr>::Create();
  if (!quorvel::Singleton<CommonFunc>::Instance()) quorvel::Singleton<CommonFunc>::Create();
  if (!ObjectMgr()) quorvel::Singleton<QVObjectMgr>::Create(g_strCachePath, this);
  if (!quorvel::Singleton<CResourcesMgr>::Instance())
    quorvel::Singleton<CResourcesMgr>::Create(g_strCachePath, this);
  QVCoreServices::InstallUploader(&CResourcesUploader::Instance());
  if (!quorvel::Singleton<QVMeetLogMgr>::Instance()) quorvel::Singleton<QVMeetLogMgr>::Create();
  if (!quorvel::Singleton<QVAgentServeMgr>::Instance()) quorvel::Singleton<QVAgentServeMgr>::Create();
}

void CQVSDKCore::ReleaseMgrObjects() {
  QV_LOG_WARN("");
  // Taken out before the managers go, so that code running during their release no longer finds an
  // uploader.
  QVCoreServices::InstallUploader(nullptr);
  quorvel::Singleton<QVMeetLogMgr>::Release();
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
  quorvel::Singleton<QVObjectMgr>::Release();
  quorvel::Singleton<CResourcesMgr>::Release();
  if (quorvel::Singleton<HttpConnectionMgr>::Instance()) {
    // Exchanges still running hold the manager until they end.
    QV_LOG_INFO("HttpConnectionMgr ref count = %ld", quorvel::Singleton<HttpConnectionMgr>::Shared().use_count() - 1);
    quorvel::Singleton<HttpConnectionMgr>::Release();
  }
  quorvel::Singleton<CommonFunc>::Release();
  // The agent server goes with the core rather than outliving it: it answers
  // pushed requests through the object and resource managers released above,
  // and holds the signed-in user's agent registration and access code, which
  // must not stay in memory once the core is gone nor be taken over by a
  // later core, which makes a fresh one for its own session.
  quorvel::Singleton<QVAgentServeMgr>::Release();
}

// Makes the connection object without connecting it. The pointer is overwritten, so an older
// connection must have gone through ReleaseNetWork first, as Reconnect and ReplaceConnection do.
// The long-polling session is a shared instance and not part of the connection, so it outlasts a
// replacement.
void CQVSDKCore::InitNetWork() {
  QV_LOG_WARN("Intialize network");
  if (Factory()) {
    m_pConnection = Factory()(m_bUseWebSocket, this);
  } else if (m_bUseWebSocket) {
    m_pConnection = new WebSocket(this);
  } else {
    auto* connection = new HttpLongPollingConnection(this);
    connection->SetSession(&LongPollSession::Instance());
    m_pConnection = connection;
  }
}

void CQVSDKCore::OpenNetwork() {
  QV_LOG_WARN("Open network");
  if (!m_pConnection) return;
  // Before each connect, so that the URL, user, cookie and proxy are those of this moment and not
  // of the time the object was made.
  ConfigureConnection();
  m_pConnection->Connect();
}

void CQVSDKCore::CloseNetwork() {
  QV_LOG_WARN("Close network");
  if (m_pConnection) m_pConnection->Disconnect();
}

void CQVSDKCore::ReleaseNetWork() {
  QV_LOG_WARN("Release network");
  if (m_pConnection) {
    m_pConnection->CleanUp();
    // The old connection can report nothing after this, so a late callback cannot be taken for one
    // of its successor.
    m_pConnection->SetSink(nullptr);
    m_pConnection->Release();
    m_pConnection = nullptr;
  }
  // Reported by the core itself, since the released connection no longer can. It fails the waiting
  // log-outs and sets a signed-in user offline, also when there was no connection to release.
  OnWebSocketDisConnected(0, 10);
}

void CQVSDKCore::ConfigureConnection() {
  if (!m_pConnection) return;
  QVObjectMgr* manager = ObjectMgr();
  const std::string user_id = manager ? manager->GetCurrentUserId() : std::string();
  QV_TPCONFERENCECONFIG record;
  // The cookie signs the user in again when the connection comes back.
  FillJoinRecord(record, fmt::format("{}/{}", g_strDomainWSS, "board"),
                 fmt::format("{}/{}", g_strAppName, user_id), manager ? manager->GetHttpCookie() : std::string());
  m_pConnection->Configure(&record, ConnectionProxy());
  HandCertConfigToTransport();
}

void CQVSDKCore::HandCertConfigToTransport() {
  if (!g_pCertConfig) return;
  if (TransportWrapper* loader = TransportWrapper::GetInstance()) loader->SetCertConfig(g_pCertConfig);
}

// Like Reconnect, but with the record the caller has filled instead of the one ConfigureConnection
// would build, and with the proxy setting left as it is.
void CQVSDKCore::ReplaceConnection(QV_TPCONFERENCECONFIG& record) {
  CloseNetwork();
  ReleaseNetWork();
  InitNetWork();
  if (g_bProxyConfigured) QV_LOG_WARN("reconnect with proxy");
  // A connection factory may have returned null.
  if (!m_pConnection) return;
  m_pConnection->Configure(&record, ConnectionProxy());
  HandCertConfigToTransport();
  m_pConnection->Connect();
}

void CQVSDKCore::ReConnect(const std::string& token) {
  QV_LOG_WARN("ReConnect");
  // Kept for OnWebSocketReconnecting, so that a connection lost before the log-in ends tries the
  // same token again. A log-in, a log-out or an invalid token clears it.
  m_strAccessToken = token;
  QV_TPCONFERENCECONFIG record;
  QVObjectMgr* manager = ObjectMgr();
  FillJoinRecord(record, fmt::format("{}/{}?access_token={}", g_strDomainWSS, "board", token), g_strAppName,
                 manager ? manager->GetHttpCookie() : std::string());
  // The URL carries the token: only the domain is logged.
  QV_LOG_WARN("reconnect to %s, agent=%s", g_strDomainWSS.c_str(), g_strAppName.c_str());
  ReplaceConnection(record);
}

// Signs in by a cookie made of the two arguments, not by a token in the URL or the manager's
// cookie. The agent still names the manager's current user, who need not be the one given here,
// and m_strAccessToken is not touched.
void CQVSDKCore::ReConnect(const std::string& user_id, const std::string& token) {
  QV_LOG_WARN("ReConnect");
  QVObjectMgr* manager = ObjectMgr();
  QV_TPCONFERENCECONFIG record;
  FillJoinRecord(record, fmt::format("{}/{}", g_strDomainWSS, "board"),
                 fmt::format("{}/{}", g_strAppName, manager ? manager->GetCurrentUserId() : std::string()),
                 fmt::format("o_plmk={}; slxdd={}; xtbci.vuiffmps=8;", user_id, token));
  ReplaceConnection(record);
}

// Returns pending when the connection took the request, failed when it refused, with its return
// value as the error code, and disconnected when sending was not tried. The JSON pair is for
// requests that come from the app; a null response means nobody needs one, and the result alone
// tells what happened.
long CQVSDKCore::SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request,
                                   JsonValuePtr& sdk_response,
                                   std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr tag) {
  // Answers are matched by sequence, so a request without one gets a fresh id. One set by the
  // caller is kept.
  if (request->sequence().empty()) {
    request->set_sequence(CCacheUtil::NewUUIDString());
  }
  if (m_pConnection && IsNetworkValid()) {
    const int rc = m_pConnection->SendClientRequest(request, delegate, tag);
    if (rc > 0) {
      if (sdk_response) QVJsonUtility::SetPendingResponse(sdk_request, sdk_response);
      return QV_RESULT_PENDING;
    }
    QV_LOG_ERROR("websocket send request, rc=%d", rc);
    if (sdk_response)
      QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, rc, "websocket send request error");
    return QV_RESULT_FAILED;
  }
  QV_LOG_ERROR("network is Invalid");
  if (sdk_response) {
    QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, QVDetailCode::kNoConnection,
                                     "network disconnected");
  }
  return QV_RESULT_DISCONNECTED;
}

// Needs both views of the network: what the app last reported through SetReachabilityNetworkStatus
// and the state of the connection itself. Without an object manager, which holds the first, the
// answer is false.
bool CQVSDKCore::IsNetworkValid() {
  if (!m_pConnection) return false;
  QVObjectMgr* manager = ObjectMgr();
  return manager && manager->IsNetworkReachable() && IsConnectionUp();
}

bool CQVSDKCore::IsConnectionUp() const {
  const int state = GetConnectionState();
  // Connected is enough, since the request that signs a user in has to pass before the connection
  // is authenticated.
  return state == IWebSocket::kStateConnected || state == IWebSocket::kStateAuthenticated;
}

// Unlike SendClientRequest, tests neither the network nor the sequence and returns no result.
// Without a connection the request is dropped without a word to the delegate.
void CQVSDKCore::SendOnConnection(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                  CQVResponseTagPtr& tag) {
  if (m_pConnection) m_pConnection->SendClientRequest(request, delegate, tag);
}

void CQVSDKCore::PostSdkResponse(const std::string& response_json, const std::string& request_id) {
  // Answers and events for the app leave through here. The sink is null once the destructor has
  // cleared it, and the text is then dropped.
  if (m_pSink) m_pSink->OnResponse(response_json, request_id);
}

uint64_t CQVSDKCore::GetServerTime() const {
  // The offset is signed but subtracted as unsigned: an offset of -400 wraps, and the subtraction
  // adds 400, which is right for a server clock that is ahead.
  return CCacheUtil::GetCurrentTimeMillis() - static_cast<uint64_t>(m_nClockOffset);
}

}  // namespace quorvel::internal_sdk_core

quorvel::internal_sdk_core::CQVSDKCore* CreateSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink) {
  // The core's folders lie below the cache path, and a log-out empties it.
  if (!IsCacheRoot(config.cachePath)) {
    // Refused before the constructor runs, so the globals of the process are still untouched.
    QV_LOG_ERROR("no core: the cache path [%s] is not absolute", config.cachePath.c_str());
    return nullptr;
  }
  // The caller owns the core and ends it with DestroySDKCore. The sink has to live until then, as
  // the destructor still posts answers to it.
  return new quorvel::internal_sdk_core::CQVSDKCore(config, sink);
}

void DestroySDKCore(quorvel::internal_sdk_core::CQVSDKCore* core) {
  delete core;
}
