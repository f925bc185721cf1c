// The agent server's pushed requests: who may ask (this agent, signed with its
// access code, inside the time window, once), the entry object and event each
// accepted one becomes, and the answers that go back to the device that asked:
// a published listing, or an upload of a local file with its reports.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/agent/QVAgentAuthorization.h"
#include "core/agent/QVAgentContext.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserLookup.h"
#include "core/util/CCacheUtil.h"
#include "core/util/UrlEscape.h"

using qvagent::FindEntry;
using qvagent::IsUserOnline;

namespace {


// The name is joined to the signed parent path, but is not signed itself:
// it may name one entry of that folder and nothing else.
bool IsOneComponent(const std::string& name) {
  // Only the exact name ".." is turned away, so "a..b" passes, and so does an empty name. The
  // backslash counts as a separator along with the slash, whatever platform the peer runs on.
  return name.find_first_of("/\\") == std::string::npos && name != "..";
}

// Subtracts the smaller from the larger because the operands are unsigned: 5 and 8 give 3 in
// either order, where a plain 5 - 8 would wrap to a huge number.
uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Fills the response for both the running reports and the final one, echoing the caller's own
// request_id. A progress of nullopt leaves the field out altogether, which a failed upload relies
// on.
void WriteFileReport(const JsonValuePtr& request, const JsonValuePtr& response, const char* code,
                     const char* status, std::optional<double> progress) {
  (*response)["request_id"] = QVJsonUtility::GetString(request, "request_id");
  (*response)["code"] = code;
  (*response)["type"] = QVAgentServeMgr::kSendFileResponse;
  Json::Value& data = (*response)["data"];
  data["upload_status"] = status;
  if (progress) data["progress"] = *progress;
}

}  // namespace

// Takes a push from arrival to event: entries for other agents are dropped, CheckPush decides, and
// an accepted push is stored under the signed-in user and announced by id. The answer comes later,
// through one of the Handle methods, which look the entry up again by that id.
void QVAgentServeMgr::OnQvAgentServeUpdate(const CacheMessage& message) {
  QV_LOG_INFO("OnQvAgentServeUpdate");
  // Before a start and after a stop nobody serves: an empty agent id would
  // match a push without one.
  if (!message.has_entry() || !m_bServing) return;
  const Entry& entry = message.entry();
  // A push for another agent gets no refusal, only a log line, because the answer would go out in
  // this agent's name.
  if (entry.agent_id() != m_agentId) {
    QV_LOG_ERROR("not current agent");
    return;
  }
  const uint64_t now = Now();
  // Unanswered entries are cleared as a push for this agent arrives, before the push itself is
  // judged, so even a refused one triggers the clearing.
  ExpireServedEntries(now);
  switch (CheckPush(entry)) {
    case PushCheck::kDrop:
      return;
    case PushCheck::kRefuse:
      Refuse(entry.channel_id());
      return;
    case PushCheck::kAccept:
      break;
  }
  std::map<std::string, CQVVariant> properties;
  std::string event;
  switch (entry.request_type()) {
    case AGENT_REQUEST_LIST_FOLDER:
      event = "AGENTSERVE_LIST_FOLDER";
      break;
    case AGENT_REQUEST_DOWNLOAD_FILE:
      event = "AGENTSERVE_DOWNLOAD_FILE";
      break;
    case AGENT_REQUEST_PREVIEW_FILE:
      event = "AGENTSERVE_PREVIEW_FILE";
      break;
    case AGENT_REQUEST_UPLOAD_RESOURCE:
      properties["AGENTSERVE_BOARD_ID"] = CQVVariant(message.object().board().id());
      event = "AGENTSERVE_UPLOAD_RESOURCE";
      break;
    case AGENT_REQUEST_QUERY_UPLOAD_PROGRESS:
      event = "AGENTSERVE_QUERY_UPLOAD_PROGRESS";
      break;
    default:
      return;  // nobody here answers it
  }
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  if (!user) return;
  // A transient agent owns the entry: the entry holds it weakly, so it goes
  // when this push has been handled.
  auto owner = std::make_shared<CQVAgent>(*m_agentRecord);
  auto item = std::make_shared<CQVAgentEntry>(entry, owner);
  CQVAgentEntry::AddToContainer(*user, item);
  // The arrival time starts the lifetime that ExpireServedEntries measures. Being in this map also
  // marks the entry as one this class may remove from the user.
  m_servedEntries[item->GetId()] = now;
  properties["AGENTSERVE_ITEM_ID"] = CQVVariant(item->GetId());
  // Sent last because the event carries the entry's id and not its contents: the entry has to be
  // in the user's container before a receiver looks for it.
  SendEvent(event, properties);
}

// Runs from the stateless checks to the one that leaves a trace. An authorization is remembered
// only after its signature and time have passed, so pushes that fail either check never fill
// m_seenAuthorizations.
QVAgentServeMgr::PushCheck QVAgentServeMgr::CheckPush(const Entry& entry) {
  // The scheme signs texts up to their first zero byte, and the name is not
  // signed at all.
  if (qvagent::HasZeroByte(entry.parent_path()) || qvagent::HasZeroByte(entry.name()) ||
      !IsOneComponent(entry.name())) {
    return PushCheck::kRefuse;
  }
  // Without an access code the signature, the time window and the repeat check are all passed
  // over; the checks on path and name above still apply.
  if (m_accessCode.empty()) return PushCheck::kAccept;  // the user's choice
  if (!VerifyEntryAuthorization(entry)) return PushCheck::kRefuse;
  const uint64_t now = Now();
  // The window reaches both ways, to allow for a peer clock that runs ahead or behind. With a
  // window of 60000 and now at 100000, created times from 40000 to 160000 pass, both ends
  // included.
  if (Distance(entry.created_time(), now) > m_authorizationWindowMs) return PushCheck::kRefuse;
  // Uses the same test as the line above on the stored created times, so an authorization is
  // forgotten only once a repeat of it would fail on time. That keeps the map from growing without
  // end.
  std::erase_if(m_seenAuthorizations, [&](const auto& seen) {
    return Distance(seen.second, now) > m_authorizationWindowMs;
  });
  // A re-delivery: refusing it would tell the peer its access code is wrong.
  if (!m_seenAuthorizations.emplace(entry.authorization(), entry.created_time()).second) return PushCheck::kDrop;
  return PushCheck::kAccept;
}

bool QVAgentServeMgr::VerifyEntryAuthorization(const Entry& entry) const {
  QV_LOG_INFO("verify entry authorization");
  if (m_accessCode.empty()) return true;
  // A request type without a kind name cannot be part of a signed text, so it fails here before
  // anything is compared.
  const std::string kind = qvagent::KindName(entry.request_type());
  if (kind.empty()) return false;
  // The expected value is rebuilt from the local access code and the entry's kind, created time
  // and parent path. The name and channel id are not inputs, so a match says nothing about them.
  return qvagent::SameSecret(
      entry.authorization(), qvagent::Authorization(m_accessCode, kind, entry.created_time(), entry.parent_path()));
}

// Sends an entry to the agent's user with no local caller waiting: the tag carries neither a
// request id nor an item id. Without a sender the answer is dropped silently.
void QVAgentServeMgr::Publish(const Entry& entry) {
  auto request = std::make_shared<ClientRequest>();
  request->set_type(AGENT_PUBLISH_RESPONSE);
  request->mutable_object()->mutable_user()->set_id(m_agentId);
  *request->mutable_entry() = entry;
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = QVAgentServeMgr::kSendResponse;
  if (IQVRequestSender* sender = QVCoreServices::Sender()) {
    sender->SendInternalClientRequest(request, weak_from_this(), tag);
  }
}

void QVAgentServeMgr::Refuse(const std::string& channel_id) {
  Entry refusal;
  // A refusal goes out as a folder listing whatever was asked, with the same detail code for a bad
  // name, a bad signature or a stale time. Only the channel id is taken from the push.
  refusal.set_request_type(AGENT_REQUEST_LIST_FOLDER);
  refusal.set_channel_id(channel_id);
  refusal.set_agent_code(RESPONSE_ERROR_INVALID_REQUEST);
  refusal.set_agent_detail_code(AGENT_ERROR_INVALID_PASSCODE);
  Publish(refusal);
}

void QVAgentServeMgr::ExpireServedEntries(uint64_t now) {
  // The ids are copied out first because ReleaseServedEntry erases from m_servedEntries, which
  // would invalidate the iterator of a loop still running over it.
  std::vector<std::string> expired;
  for (const auto& [item_id, since] : m_servedEntries) {
    // The first test guards the unsigned subtraction: if the clock went back from 1000 to 900, now
    // - since would wrap and the entry would expire at once.
    if (now > since && now - since > kServedEntryLifetimeMs) expired.push_back(item_id);
  }
  for (const std::string& item_id : expired) ReleaseServedEntry(item_id);
}

// Clears the answering mark in any case, but removes the object from the user only if it was
// served here. A second call for the same id does nothing. The id is read again after the map
// erase, so callers must not pass a reference to the map's own key.
void QVAgentServeMgr::ReleaseServedEntry(const std::string& item_id) {
  m_answering.erase(item_id);
  if (m_servedEntries.erase(item_id) == 0) return;
  if (std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser()) user->RemoveItemObjectById(item_id);
}

long QVAgentServeMgr::HandleSendResponseRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  const std::string message = QVJsonUtility::GetString(params.data, "message");
  if (m_agentId.empty() || entry_id.empty() || message.empty() || !IQVUserLookup::SignedInUser() || !IsUserOnline()) {
    QV_LOG_ERROR("handle start agent serve request error cause parameters error");
    return reply.Fail(QVDetailCode::kBadRequest, "parameters error or user not online");
  }
  std::shared_ptr<CQVAgentEntry> item = FindEntry(entry_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "no agent entry exist");
  // The mark is set by this method and by HandleSendFileResponseRequest, so an entry being
  // answered by one cannot be answered by the other until ReleaseServedEntry clears it.
  if (m_answering.contains(entry_id)) return reply.Fail(QVDetailCode::kBadRequest, "agent entry already answered");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), AGENT_PUBLISH_RESPONSE);
  request->mutable_object()->mutable_user()->set_id(m_agentId);
  Entry* entry = request->mutable_entry();
  *entry = item->GetEntry();
  // This and the fields below must be set after the entry is copied, since the copy would
  // overwrite them.
  entry->set_agent_code(RESPONSE_SUCCESS);
  // The channel of the push this entry answers: another push may have come since.
  entry->set_channel_id(item->GetChannelId());
  entry->set_request_type(AGENT_REQUEST_LIST_FOLDER);
  entry->set_agent_message(message);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = QVAgentServeMgr::kSendResponse;
  tag->item_id = entry_id;
  const bool waiting = m_pending.Contains(params.request_id);  // a duplicate request id, refused below
  const long result = qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), request, tag, reply, m_pending);
  // The entry is marked only if this call added the pending reply. If id "7" was already waiting
  // for an earlier call, it is still in m_pending after this one is refused, and without the first
  // test this entry would be locked by mistake. A send that fails at once leaves the entry open
  // for another try.
  if (!waiting && m_pending.Contains(params.request_id)) m_answering.insert(entry_id);
  return result;
}

// Starts the upload and leaves the reply pending. The outcome arrives through the OnResource
// callbacks, which find the reply by the request id in the tag and the entry by its item id.
long QVAgentServeMgr::HandleSendFileResponseRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  const std::string file_path = QVJsonUtility::GetString(params.data, "file_path");
  const std::string file_name = QVJsonUtility::GetString(params.data, "file_name");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  if (m_agentId.empty() || entry_id.empty() || file_path.empty() || file_name.empty() ||
      !IQVUserLookup::SignedInUser() || !IsUserOnline()) {
    QV_LOG_ERROR("handle start agent serve request error cause parameters error");
    return reply.Fail(QVDetailCode::kBadRequest, "parameters error or user not online");
  }
  std::shared_ptr<CQVAgentEntry> item = FindEntry(entry_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "no agent entry exist");
  if (m_answering.contains(entry_id)) return reply.Fail(QVDetailCode::kBadRequest, "agent entry already answered");
  // Checked before the upload starts, because the callbacks have only this id to find the reply
  // by; two uploads sharing one could not be told apart.
  if (params.request_id.empty() || m_pending.Contains(params.request_id)) {
    return reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
  }
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) return reply.FailNoConnection();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = QVAgentServeMgr::kSendFileResponse;
  tag->request_id = params.request_id;
  tag->item_id = entry_id;
  ClientRequestPtr request = std::make_shared<ClientRequest>();
  request->set_sequence(CCacheUtil::NewUUIDString());
  *request->mutable_entry() = item->GetEntry();
  // Every part of the path is escaped: the board and channel ids came with
  // the push, unsigned.
  const std::string path =
      item->GetEntry().request_type() == AGENT_REQUEST_UPLOAD_RESOURCE
          ? fmt::format("/board/{}/{}?type=original&name={}", UrlEscape(board_id), UrlEscape(file_name),
                        UrlEscape(file_name))
          : fmt::format("/agent/{}/serve?agentid={}", UrlEscape(item->GetChannelId()), UrlEscape(m_agentId));
  // The request type picks the target: board "B1" and file "notes" give
  // "/board/B1/notes?type=original&name=notes", while other types go to the channel, as in
  // "/agent/C1/serve?agentid=A1". The request carries a copy of the entry, so the callbacks can
  // read it even after the item is released.
  const long result = resources->UploadFile(tag, request, file_path, path, false, weak_from_this());
  // Any result but pending counts as failure, and the entry is not yet marked, so the caller may
  // try again.
  if (result != QV_RESULT_PENDING) return reply.Fail(QVDetailCode::kInternal, "upload failed");
  m_answering.insert(entry_id);
  reply.Defer();
  // Ownership moves to m_pending until FinishFileResponse takes the reply out, so reply must not
  // be used after this line.
  m_pending.Add(std::move(reply));
  return QV_RESULT_PENDING;
}

// No path here succeeds: the checks only decide which failure text the caller gets.
long QVAgentServeMgr::HandleUploadResourceResponseRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_LOG_WARN("do not support this request cause do not know the use case");
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  if (m_agentId.empty() || entry_id.empty() || !IQVUserLookup::SignedInUser() || !IsUserOnline()) {
    return reply.Fail(QVDetailCode::kBadRequest, "parameters error or user not online");
  }
  std::shared_ptr<CQVAgentEntry> item = FindEntry(entry_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "no agent entry exist");
  if (item->GetEntry().upload_sequence().empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "no agent entry sequence exist");
  }
  return reply.Fail(QVDetailCode::kBadRequest, "unsupported request type");
}

void QVAgentServeMgr::OnResourceUploadProgress(const std::string& uuid, long current, long total,
                                               ClientRequestPtr request, ClientResponsePtr, CQVResponseTagPtr tag) {
  QV_LOG_INFO("uuid=%s, %ld/%ld", uuid.c_str(), current, total);
  if (!request || !tag || tag->request_type != QVAgentServeMgr::kSendFileResponse) return;
  const Entry& entry = request->entry();
  // Progress is reported only for uploads into a board that came with an upload sequence; other
  // transfers report just their end.
  if (entry.request_type() != AGENT_REQUEST_UPLOAD_RESOURCE || entry.upload_sequence().empty()) return;
  QVReply* reply = m_pending.Find(tag->request_id);
  if (!reply) return;
  // In hundredths; an empty file is done at once.
  const long percent = total > 0 ? std::min<long>(std::max<long>(current, 0) * 100 / total, 100) : 100;
  // The integer division rounds down: 1 of 3 gives 33 and is reported as 0.33. A count above the
  // total is held at 1.0 and a negative one at 0. The reply stays in m_pending, since more reports
  // and the final answer follow.
  reply->Progress([percent](const JsonValuePtr& sdk_request, const JsonValuePtr& response) {
    WriteFileReport(sdk_request, response, "RESPONSE_SUCCESS", "UPLOADING", percent / 100.0);
  });
}

void QVAgentServeMgr::OnResourceUploadReady(const std::string& uuid, const std::string&, ClientRequestPtr request,
                                            ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_INFO("uuid=%s", uuid.c_str());
  FinishFileResponse(request, response, tag, true);
}

// The error number and code type are only logged; the code sent to the asking device is taken from
// the response in FinishFileResponse.
void QVAgentServeMgr::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type,
                                            const std::string&, ClientRequestPtr request,
                                            ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_INFO("uuid=%s, error=%d, codeType=%u", uuid.c_str(), error, code_type);
  FinishFileResponse(request, response, tag, false);
}

// Common end of both outcomes, in three steps: tell the asking device if it wanted an upload,
// release the entry, then answer the local caller.
void QVAgentServeMgr::FinishFileResponse(const ClientRequestPtr& request, const ClientResponsePtr& response,
                                         const CQVResponseTagPtr& tag, bool uploaded) {
  if (!tag || tag->request_type != QVAgentServeMgr::kSendFileResponse) return;
  // An upload into a binder is announced to the device that asked; a preview
  // or a download is the upload itself.
  if (request && request->entry().request_type() == AGENT_REQUEST_UPLOAD_RESOURCE) {
    Entry answer = request->entry();
    int code = RESPONSE_SUCCESS;
    if (!uploaded) {
      // A failed upload must not go out as a success: a missing response, one without a code, an
      // unknown code or RESPONSE_SUCCESS itself all become RESPONSE_ERROR_FAILED. The validity
      // test also keeps the cast below within the enum.
      code = response && response->has_code() && ClientResponseCode_IsValid(response->code()) && response->code() != RESPONSE_SUCCESS
                 ? response->code()
                 : RESPONSE_ERROR_FAILED;
    }
    answer.set_agent_code(static_cast<ClientResponseCode>(code));
    if (response) *answer.mutable_upload_response() = *response;
    Publish(answer);
  }
  // Comes before the pending check so that the entry and its answering mark go even when no local
  // reply is waiting any more.
  ReleaseServedEntry(tag->item_id);
  if (!m_pending.Contains(tag->request_id)) return;
  // Take removes the reply, so it is answered once; the Contains test above is what makes the
  // dereference below valid.
  std::optional<QVReply> reply = m_pending.Take(tag->request_id);
  reply->Answer(
      [uploaded](const JsonValuePtr& sdk_request, const JsonValuePtr& sdk_response) {
        if (uploaded) {
          WriteFileReport(sdk_request, sdk_response, "RESPONSE_SUCCESS", "DONE", 1.0);
        } else {
          WriteFileReport(sdk_request, sdk_response, "RESPONSE_FAILED", "ERROR", std::nullopt);
        }
      },
      uploaded ? QV_RESULT_ANSWERED : QV_RESULT_FAILED);
}
