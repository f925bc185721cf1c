// The agent server's lifecycle: start (register, update, announce online),
// stop, the plain registration requests, subscriptions and the server's
// answers to them.
#include "core/agent/QVAgentServeMgr.h"

#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/QVAgentAuthorization.h"
#include "core/agent/QVAgentContext.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVReply.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserLookup.h"

using qvagent::IsUserOnline;

namespace {

// These names serve both as the request types callers use and as tags on the server calls.
// OnClientResponse compares the two to tell a step of a start from a request made on its own.
constexpr char kStart[] = "START_AGENT_SERVE";
constexpr char kStop[] = "STOP_AGENT_SERVE";
constexpr char kRegister[] = "REGISTER_AGENT";
constexpr char kUpdate[] = "UPDATE_AGENT";
constexpr char kUnregister[] = "UNREGISTER_AGENT";

// The request as the server may see it: the access code stays here.
JsonValuePtr WithoutSecrets(const JsonValuePtr& request) {
  // Works on a copy, because the reply keeps the original request and the later steps of a start
  // use it again.
  if (!request) return request;
  auto copy = std::make_shared<Json::Value>(*request);
  Json::Value& data = (*copy)["data"];
  if (data.isObject()) {
    // Both spellings are removed. A secret that gets a new field name needs its own line here.
    data.removeMember("pass_code");
    data.removeMember("passcode");
  } else if (data.isNull()) {
    // Indexing with [] creates a null data member where there was none; it is taken out again so
    // that the copy gains nothing.
    copy->removeMember("data");
  }
  return copy;
}

long FailNotOnline(QVReply& reply) {
  QV_LOG_ERROR("current user not online");
  return reply.Fail(QVDetailCode::kBadRequest, "current user not online");
}

}  // namespace

QVAgentServeMgr::QVAgentServeMgr() : m_agentRecord(std::make_unique<UserAgent>()) {
  QV_LOG_INFO("QVAgentServeMgr init");
}

QVAgentServeMgr::~QVAgentServeMgr() { QV_LOG_INFO("~QVAgentServeMgr"); }

long QVAgentServeMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  if (!request) return QV_RESULT_FAILED;
  static const QVRequestTable<QVAgentServeMgr> table(
      "unsupport agent serve request type, type=%s", QVDetailCode::kNotFound,
      "not support current agent serve request type",
      {
          {kStart, &QVAgentServeMgr::HandleStartAgentSeveRequest},
          {kStop, &QVAgentServeMgr::HandleStopAgentSeveRequest},
          {kUnregister, &QVAgentServeMgr::HandleUnregisterAgentRequest},
          {kRegister, &QVAgentServeMgr::HandleRegisterAgentRequest},
          {kUpdate, &QVAgentServeMgr::HandleUpdateAgentRequest},
          {"SUBSCRIBE_AGENTSERVE", &QVAgentServeMgr::HandleSubscribeRequest},
          {"UNSUBSCRIBE_AGENTSERVE", &QVAgentServeMgr::HandleUnsubscribeRequest},
          {kSendResponse, &QVAgentServeMgr::HandleSendResponseRequest},
          {kSendFileResponse, &QVAgentServeMgr::HandleSendFileResponseRequest},
          {"RESOURCE_UPLOAD_RESPONSE", &QVAgentServeMgr::HandleUploadResourceResponseRequest},
      });
  return table.Dispatch(*this, JsonRequestParameters(request), request, response, QVCoreServices::Poster());
}

// The pointer leads into the user's cache, so callers copy the record with TakeRecord before they
// send anything. The match is on the unique id of the latest start; deleted, disabled and cloud
// records are passed over, so an agent whose record was deleted counts as unregistered.
const UserAgent* QVAgentServeMgr::FindOwnRecord() const {
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  if (!user) return nullptr;
  for (const UserAgent& record : user->GetCacheObject().user().agents()) {
    const User& agent = record.agent();
    if (record.is_deleted() || agent.os_type() == OS_TYPE_CLOUD || agent.disabled()) continue;
    if (agent.unique_id() == m_uniqueId) return &record;
  }
  return nullptr;
}

// Id and record have to change together: AgentUser puts the id on the user and the record beneath
// it.
void QVAgentServeMgr::TakeRecord(const UserAgent& record) {
  m_agentId = record.agent().id();
  *m_agentRecord = record;
}

// Going online or offline and unregistering send the id alone, a start's registration the name
// alone, and its update both. Of the access code, just the fact that one is set is written here.
User QVAgentServeMgr::AgentUser(bool with_id, bool with_name) const {
  User user;
  if (with_id) user.set_id(m_agentId);
  if (with_name) {
    user.set_name(m_name);
    user.set_passcode_protected(!m_accessCode.empty());
  }
  *user.add_agents() = *m_agentRecord;
  return user;
}

// A start drops all earlier subscribers, so events go to the start request alone until others
// subscribe again.
void QVAgentServeMgr::SubscribeOnly(const QVReply& reply) {
  m_subscribers.clear();
  JsonValuePtr request = reply.request();
  JsonValuePtr response = std::make_shared<Json::Value>();
  QVObject::AddJsonRequest(m_subscribers, request, response);
}

// The tag type names this one server call, while the reply keeps the type of the caller's request;
// within a start the two can differ. The weak pointer means that a call under way does not keep
// this object alive.
long QVAgentServeMgr::SendForReply(int type, const User& user, const char* tag_type, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, WithoutSecrets(reply.request()),
                                             static_cast<ClientRequestType>(type), user);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), request, tag, reply, m_pending);
}

long QVAgentServeMgr::HandleStartAgentSeveRequest(const JsonRequestParameters& params, QVReply& reply) {
  m_bAccessCodeChanged = false;
  const std::string unique_id = QVJsonUtility::GetString(params.data, "unique_id");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  const int32_t os_type = QVJsonUtility::GetInt(params.data, "os_type");
  const std::string access_code = QVJsonUtility::GetString(params.data, "pass_code");
  // A zero byte would sign differently here and on the peers.
  if (unique_id.empty() || name.empty() || os_type == -1 || qvagent::HasZeroByte(access_code)) {
    QV_LOG_ERROR("handle start agent serve request error cause parameters error");
    return reply.Fail(QVDetailCode::kBadRequest, "parameters error");
  }
  m_uniqueId = unique_id;
  m_name = name;
  m_osType = os_type;
  // Must come before the new code is stored, or no change would ever be found. While the stored
  // code is still empty, a start without a code counts as unchanged and one with a code as
  // changed.
  m_bAccessCodeChanged = !qvagent::SameSecret(access_code, m_accessCode);
  m_accessCode = access_code;
  if (!IQVUserLookup::SignedInUser()) {
    QV_LOG_ERROR("no current user");
    return reply.Fail(QVDetailCode::kBadRequest, "no current user");
  }
  if (!IsUserOnline()) return FailNotOnline(reply);
  bool name_changed = false;
  const UserAgent* found = FindOwnRecord();
  if (found) {
    TakeRecord(*found);
    name_changed = found->agent().name() != m_name;
  }
  SubscribeOnly(reply);
  m_bServing = true;
  // A known agent with the same code and name only goes online: one server call. With a new name
  // it is updated first: two calls. Without a record, or with a changed code, it is registered,
  // updated and then put online: three calls for one final answer.
  if (!m_agentId.empty() && found && !m_bAccessCodeChanged) {
    if (name_changed) {
      QV_LOG_INFO("agent name changed need update agend");
      return SendForReply(USER_REQUEST_UPDATE_AGENT, AgentUser(true, true), kUpdate, reply);
    }
    QV_LOG_INFO("start agent serve request");
    return SendForReply(AGENT_REQUEST_ONLINE, AgentUser(true, false), kStart, reply);
  }
  QV_LOG_INFO("start server register myself");
  // Forgets the record and id of an earlier agent, so that they are not sent for this one. When
  // just the code changed, the existing record goes along with the registration.
  if (!found) {
    *m_agentRecord = UserAgent();
    m_agentId.clear();
  }
  User user = AgentUser(false, true);
  // AgentUser left out the user id, so the unique id is what names this agent in the registration.
  user.set_unique_id(m_uniqueId);
  user.set_type(USER_TYPE_AGENT);
  user.set_os_type(static_cast<UserOSType>(m_osType));
  return SendForReply(USER_REQUEST_REGISTER_AGENT, user, kRegister, reply);
}

// The step after a successful registration within a start. The record is looked up again because
// the user's cache may hold it by now. If it is not there, an id known from before will do; with
// neither, the start fails.
long QVAgentServeMgr::HandleRegisterResponseRequest(QVReply& reply) {
  if (!IQVUserLookup::SignedInUser()) return reply.Fail(QVDetailCode::kBadRequest, "no current user");
  if (!IsUserOnline()) return FailNotOnline(reply);
  if (const UserAgent* found = FindOwnRecord()) TakeRecord(*found);
  if (m_agentId.empty()) {
    QV_LOG_ERROR("no user agent existed");
    return reply.Fail(QVDetailCode::kBadRequest, "no user agent or agent id existed");
  }
  QV_LOG_INFO("agent name changed need update agend");
  return SendForReply(USER_REQUEST_UPDATE_AGENT, AgentUser(true, true), kUpdate, reply);
}

long QVAgentServeMgr::HandleStopAgentSeveRequest(const JsonRequestParameters&, QVReply& reply) {
  // Answered at once: the application lets go of its agent right after.
  if (m_bOnline) {
    ClientRequestPtr request = std::make_shared<ClientRequest>();
    request->set_type(AGENT_REQUEST_OFFLINE);
    *request->mutable_object()->mutable_user() = AgentUser(true, false);
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = kStop;
    if (IQVRequestSender* sender = QVCoreServices::Sender()) {
      sender->SendInternalClientRequest(request, weak_from_this(), tag);
    }
  }
  m_bOnline = false;
  m_bServing = false;
  m_subscribers.clear();
  return reply.Succeed();
}

// Unlike the registration within a start, this sends the stored record alone, and a successful
// answer ends the request with no update or online call after it.
long QVAgentServeMgr::HandleRegisterAgentRequest(const JsonRequestParameters&, QVReply& reply) {
  if (!IsUserOnline()) return FailNotOnline(reply);
  User user;
  *user.add_agents() = *m_agentRecord;
  return SendForReply(USER_REQUEST_REGISTER_AGENT, user, kRegister, reply);
}

long QVAgentServeMgr::HandleUpdateAgentRequest(const JsonRequestParameters&, QVReply& reply) {
  if (!IsUserOnline()) return FailNotOnline(reply);
  User user;
  *user.add_agents() = *m_agentRecord;
  return SendForReply(USER_REQUEST_UPDATE_AGENT, user, kUpdate, reply);
}

long QVAgentServeMgr::HandleUnregisterAgentRequest(const JsonRequestParameters&, QVReply& reply) {
  QV_LOG_INFO("handle unregister agent request");
  if (!IsUserOnline()) return FailNotOnline(reply);
  // The online flag is left alone here; it falls only when the server confirms, so a refused
  // request changes nothing.
  User user = AgentUser(true, false);
  user.set_type(USER_TYPE_AGENT);
  return SendForReply(USER_REQUEST_UNREGISTER_AGENT, user, kUnregister, reply);
}

long QVAgentServeMgr::HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  JsonValuePtr request = reply.request();
  // Keyed by request id: subscribing again under the same id replaces the earlier entry, so events
  // do not reach it twice.
  m_subscribers[params.request_id] = {request, std::make_shared<Json::Value>()};
  return reply.Succeed();
}

long QVAgentServeMgr::HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Removes the subscription stored under this request's own id, so the request must carry the id
  // that was used to subscribe. An unknown id removes nothing and still succeeds.
  m_subscribers.erase(params.request_id);
  return reply.Succeed();
}

void QVAgentServeMgr::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                       CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  if (!m_pending.Contains(tag->request_id)) return;  // an internal request, or its requester is gone
  // Taken out before the outcome is looked at, so one answer cannot complete a request twice. A
  // step of a start hands this same reply on to the next server call.
  std::optional<QVReply> reply = m_pending.Take(tag->request_id);
  if (!qvkit::IsSuccess(*response)) {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kDetailElseCode);
    // Released on failure as well as on success, since the tag that names the entry is gone after
    // this call.
    if (tag->request_type == kSendResponse) ReleaseServedEntry(tag->item_id);
    return;
  }
  const std::string& type = tag->request_type;
  // Both types matter: an update within a start leads on to the online call, whereas an
  // UPDATE_AGENT made on its own ends below with a plain success.
  if (reply->type() == kStart && (type == kRegister || type == kUpdate)) {
    OnStartStepAnswered(*tag, *reply);
    return;
  }
  if (type == kStart) m_bOnline = true;
  if (type == kUnregister) m_bOnline = false;
  if (type == kSendResponse) ReleaseServedEntry(tag->item_id);
  reply->Succeed();
}

void QVAgentServeMgr::OnStartStepAnswered(const CQVResponseTag& tag, QVReply& reply) {
  // A start has one final answer: its announcement's. Registering and
  // updating are steps on the way.
  if (tag.request_type == kRegister) {
    HandleRegisterResponseRequest(reply);
    return;
  }
  QV_LOG_INFO("start agent serve request");
  SendForReply(AGENT_REQUEST_ONLINE, AgentUser(true, false), kStart, reply);
}

void QVAgentServeMgr::OnUserStateChange(int /*state*/) {
  IQVObjectHost* manager = IQVObjectHost::Current();
  // Nothing is sent while the host is being destroyed. A missing host does not hold the event
  // back.
  if (m_subscribers.empty() || (manager && manager->IsDestroying())) return;
  SendEvent("AGENTSERVE_USER_STATE_CHANGE", {});
}

void QVAgentServeMgr::SendEvent(const std::string& name, const std::map<std::string, CQVVariant>& properties) {
  CQVObjectUtility::EventList events;
  // An event without properties is passed as a null pointer, not as an empty map.
  CQVObjectUtility::AddObjectEvent(name, properties.empty() ? nullptr : &properties, events);
  CQVObjectUtility::ResponseList responses;
  // The walk runs over a copy, so a change to m_subscribers in the meantime cannot disturb it.
  const QVJsonRequestMap subscribers = m_subscribers;
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  QVCoreServices::PostAll(responses);
}

uint64_t QVAgentServeMgr::Now() const {
  // A clock that was set wins over the server's time; the local clock is used only when there is
  // no host.
  if (m_clock) return m_clock();
  IQVObjectHost* manager = IQVObjectHost::Current();
  return manager ? manager->GetServerTime() : qvagent::NowMillis();
}

// This and the callbacks below change no state and answer no request, so no reply may be left
// waiting for them.
void QVAgentServeMgr::OnResourceDownloadProgress(const std::string&, long, long, const std::string&) {}

void QVAgentServeMgr::OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) {}

void QVAgentServeMgr::OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                                              const std::string&) {}

void QVAgentServeMgr::OnHttpComplete(std::string, bool, Headers&, const std::string&) {}

void QVAgentServeMgr::OnHttpError(std::string, bool, int, uint32_t, Headers&, const std::string&) {}

void QVAgentServeMgr::OnHttpProgress(std::string, bool, uint64_t, uint64_t) {}

void QVAgentServeMgr::OnHttpRedirect(std::string, Headers&, const std::string&) {}
