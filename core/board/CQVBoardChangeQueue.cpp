// How the board's changes travel: queued (shown at once, stored, sent in
// order and answered once when the server has answered) or sent at once, and
// the local feeds that show a change until the server's feed arrives.
#include <string>
#include <utility>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

long CQVBoard::AnswerQueuedSuccess(QVReply& reply, const CQVResponseTag& tag) {
  const std::string property = tag.GetVariant("property").StringValue();
  std::vector<std::string> ids;
  // Values of other kinds read as no id.
  for (const CQVVariant& id : tag.GetVariantList("item_id")) {
    if (!id.StringValue().empty()) ids.push_back(id.StringValue());
  }
  const std::string item_id = tag.GetVariant("item_id").StringValue();
  const std::string feed_id = tag.GetVariant("feed_item_id").StringValue();
  if (!ids.empty()) {
    return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetItemIdListResponse(request, response, property, "RESPONSE_SUCCESS", ids);
    });
  }
  if (!item_id.empty()) {
    return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetObjectIdResponse(request, response, property, "RESPONSE_SUCCESS", item_id, feed_id);
    });
  }
  return reply.Succeed();
}

bool IQVBoardHost::AdmitsItemChange(const std::weak_ptr<IQVBoardHost>& board, const QVObject& item, QVReply& reply) {
  IQVBoardHostPtr owner = board.lock();
  if (owner && !owner->AdmitsChange(reply)) return false;
  return item.QVObject::AdmitsChange(reply);
}

long CQVBoard::QueueBoardChange(QVReply& reply, int type, const Board& change, const QVClientParams& params,
                                const CQVResponseTagPtr& tag, const QVReply::Builder& pending) {
  const std::string id = reply.request_id();
  // A tag may name its own type (an upload is answered as "UPLOAD_FILE").
  if (tag->request_type.empty()) tag->request_type = reply.type();
  tag->request_id = id;
  // Nothing of a local-only board reaches the server: its change is final.
  if (IsLocalOnly()) return AnswerQueuedSuccess(reply, *tag);
  RequestQueueItem item = qvkit::MakeQueueItem(*this, tag);
  JsonValuePtr request = reply.request();
  JsonValuePtr response = std::make_shared<Json::Value>();
  // Filed before the request is queued: a refusal inside the send answers
  // the waiting reply through the board's own answer path. An id that cannot
  // wait stores and queues nothing.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  QueueBoardRequestWithParams(static_cast<ClientRequestType>(type), change, params, request, response, item);
  QVReply* waiting = m_PendingRequests.Find(id);
  if (!waiting) return QV_RESULT_FAILED;
  return waiting->Pending(pending);
}

long CQVBoard::SendBoardRequest(QVReply& reply, int type, const Board& message, const QVClientParams& params) {
  std::vector<ClientParam> client_params;
  for (const auto& [name, value] : params) {
    ClientParam& param = client_params.emplace_back();
    param.set_name(name);
    if (!value.empty()) param.set_string_value(value);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndParams(request, reply.request(), static_cast<ClientRequestType>(type),
                                                       message, client_params);
  return SendClientRequestOf(reply, request);
}

long CQVBoard::SendClientRequestOf(QVReply& reply, const ClientRequestPtr& request) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = reply.type();
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

void CQVBoard::PostEvents(const std::vector<JsonValuePtr>& events) {
  QVCoreServices::PostAll(events);
}

CQVFeedPtr CQVBoard::CreateLocalFeed(const Board& change, int type, const std::string& key) {
  auto record = std::make_shared<ObjectFeed>();
  record->set_type(static_cast<ObjectFeedType>(type));
  IQVObjectHost* manager = IQVObjectHost::Current();
  const uint64_t now = manager ? manager->GetServerTime() : CCacheUtil::GetCurrentTimeMillis();
  record->set_timestamp(now);
  record->set_created_time(now);
  record->set_updated_time(now);
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (me) record->mutable_actor()->set_id(me->GetUserId());
  *record->mutable_board() = change;
  // Keyed by its id until the server's feed of the change replaces it.
  const std::string id = CCacheUtil::ChangeObjectIdType(key, CCacheUtil::kFeedIdType);
  record->set_client_uuid(id);
  auto feed = std::make_shared<CQVFeed>(weak_from_this(), record);
  feed->SetRecordKey(0, id);
  feed->SetId(id);
  feed->UpdateReferences();
  GetItemObjMgr()->AddFeed(feed, true);
  if (IsLocalOnly()) m_localModeFeeds.push_back(id);
  return feed;
}

void CQVBoard::RemoveLocalFeed(const CQVResponseTag& tag) {
  RemoveLocalFeedById(tag.GetVariant("feed_item_id").StringValue());
}

void CQVBoard::RemoveLocalFeedById(const std::string& feed_id) {
  auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(feed_id));
  // A feed the server numbered is no local one (the feed of a comment whose
  // deletion was refused): it stays.
  if (!feed || feed->GetSequence() != 0) return;
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.deletedItems.push_back(feed);
  GetItemObjMgr()->RemoveFeed(feed);
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
}

std::string CQVBoard::GetApiAddress(const std::string& web_address) {
  std::string address = web_address;
  const size_t www = address.find("www");
  if (www != std::string::npos) address.replace(www, 3, "api");
  return address;
}
