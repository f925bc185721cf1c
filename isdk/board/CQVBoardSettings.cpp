// The board's settings, chat and feed requests: its name and description
// (queued, shown at once), the local-only mode, tags, the owner delegate
// option, typing, a feed's approval, and fresh ids for a later upload.
#include <string>

#include "base/CCacheUtil.h"
#include "base/CQVObjectUtility.h"
#include "base/CQVResponseTag.h"
#include "base/QVDetailCodes.h"
#include "base/Singleton.h"
#include "board/CQVBoard.h"
#include "board/CQVFeed.h"
#include "board/CQVInnerBoard.h"
#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"
#include "objects/QVObjectMgr.h"

namespace {

// The detail code for a missing id or an object that is not found; an invalid feed status gets
// kBadRequest instead.
constexpr int kNotAcceptable = 406;

}  // namespace

// Characters 9 to 12 are the second group of a hyphenated UUID: "1234abcd-0001-..." is drawn
// again, "1234abcd-7f3e-..." is kept.
std::string CQVBoard::NewUploadFileId() {
  // The feed id takes the file id with the type group "0001"; a file id that
  // has that group already would name the feed too.
  std::string id = CCacheUtil::NewUUIDString();
  while (id.compare(9, 4, "0001") == 0) id = CCacheUtil::NewUUIDString();
  return id;
}

// Reaches only the subscribers of this board's object id, and does nothing without an object
// manager. The responses for the name and for the board are gathered first and posted in one call.
void CQVBoard::NotifyBoardUpdated(bool name_changed) {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  if (!manager) return;
  QVJsonRequestMap subscribers;
  manager->GetSubscribers(GetObjectId(), subscribers);
  CQVObjectUtility::EventList events;
  Events responses;
  if (name_changed) {
    CQVObjectUtility::AddObjectEvent("BOARD_NAME_UPDATED", nullptr, events);
    CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  }
  CQVObjectUtility::AddObjectEvent("BOARD_UPDATED", nullptr, events);
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  PostEvents(responses);
}

// Shows the change before the server has seen it: apply locally, tell subscribers, then queue.
// Only members present in the request are set, so an absent description stays unset rather than
// being sent as empty text.
long CQVBoard::HandleUpdateBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  Board change;
  change.set_id(m_boardId);
  if (QVJsonUtility::HasMember(params.data, "iscall")) change.set_iscall(QVJsonUtility::GetBool(params.data, "iscall"));
  if (QVJsonUtility::HasMember(params.data, "name")) change.set_name(QVJsonUtility::GetString(params.data, "name"));
  if (QVJsonUtility::HasMember(params.data, "description")) {
    change.set_description(QVJsonUtility::GetString(params.data, "description"));
  }
  // True for any non-empty name in the request, even one equal to the current name, since the two
  // are not compared.
  const bool name_changed = !change.name().empty();
  // Applied before the notification, so a subscriber that reads the board on the event finds the
  // new values. The key is the request id because OnOfflineRequestCallback removes changes by that
  // id.
  ApplyLocalChange(change, shared_from_this(), params.request_id);
  NotifyBoardUpdated(name_changed);
  auto tag = std::make_shared<CQVResponseTag>();
  // A refusal brings the old values back and says so.
  tag->SetVariant("local_change", "board");
  tag->SetVariant("name_changed", name_changed);
  QVClientParams client_params;
  if (QVJsonUtility::GetBool(params.options, "silent")) client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, "");
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE, change, client_params, tag);
}

// A missing is_local_mode is refused, not read as false, so an incomplete request leaves the mode
// as it was. The reply is completed here without waiting for a server response.
long CQVBoard::HandleSetLocalModeRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, "is_local_mode")) {
    return reply.Fail(QVDetailCode::kBadRequest, "invalid parameters");
  }
  SetLocalOnly(QVJsonUtility::GetBool(params.data, "is_local_mode"));
  return reply.Succeed();
}

// The request type decides how a key is sent. With BOARD_CREATE_OR_UPDATE_TAG, a key "color" that
// the board holds live under sequence 12 goes out with sequence 12, addressing that tag; under
// another type, or for an unknown key, no sequence is set. Entries without a key are dropped, and
// a request left with none is refused.
long CQVBoard::HandleTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  const bool update = params.type == "BOARD_CREATE_OR_UPDATE_TAG";
  Board message;
  message.set_id(m_boardId);
  // Membership is checked first because JsonCpp's non-const operator[] would add a missing "tags"
  // to the request's own data.
  const JsonValuePtr tags = params.data && params.data->isMember("tags")
                                ? std::make_shared<Json::Value>((*params.data)["tags"])
                                : nullptr;
  if (tags && tags->isArray()) {
    for (const Json::Value& pair : *tags) {
      const auto entry = std::make_shared<Json::Value>(pair);
      const std::string key = QVJsonUtility::GetString(entry, "key");
      if (key.empty()) continue;
      BoardTag* tag = message.add_tags();
      tag->set_name(key);
      tag->set_string_value(QVJsonUtility::GetString(entry, "value"));
      if (!update) continue;
      // Deleted tags are passed over, so their sequences are not reused. The loop does not stop at
      // a match: of several live tags with this name, the last gives the sequence.
      for (const BoardTag& existing : GetContent().tags()) {
        if (!existing.is_deleted() && existing.name() == key) tag->set_sequence(existing.sequence());
      }
    }
  }
  if (message.tags_size() == 0) return reply.Fail(QVDetailCode::kBadRequest, "no key-values in request");
  return SendBoardRequest(reply, BOARD_REQUEST_UPDATE, message);
}

// Sent directly, with no local change applied: unlike the name, the option is not shown ahead of
// the server's answer.
long CQVBoard::HandleSetOwnerDelegateOptionRequest(const JsonRequestParameters& params, QVReply& reply) {
  Board message;
  message.set_id(m_boardId);
  message.set_is_owner_delegate_enabled(QVJsonUtility::GetBool(params.data, "is_owner_delegate_enabled"));
  return SendBoardRequest(reply, BOARD_REQUEST_UPDATE, message);
}

long CQVBoard::HandleTypingIndicationRequest(const JsonRequestParameters&, QVReply& reply) {
  Board message;
  message.set_id(m_boardId);
  return SendBoardRequest(reply, BOARD_REQUEST_TYPE_INDICATION, message);
}

// The feed is found by item id but sent by sequence, with the new status as the only other field.
// An id that names another kind of item fails the cast and is answered like an unknown one.
long CQVBoard::HandleSetFeedStatusRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, "feed_id")) return reply.Fail(kNotAcceptable, "feed item id is required.");
  auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(QVJsonUtility::GetString(params.data, "feed_id")));
  if (!feed) return reply.Fail(kNotAcceptable, "feed is not found");
  // Kept in 64 bits until its range is checked. Cast straight to int, 4294967297 would typically
  // become 1 and could pass for a declared status.
  const uint64_t status = QVJsonUtility::GetUInt64(params.data, "status");
  // The field takes declared statuses only.
  if (status > 1000 || !ObjectFeedStatus_IsValid(static_cast<int>(status))) {
    return reply.Fail(QVDetailCode::kBadRequest, "invalid feed status");
  }
  Board message;
  message.set_id(m_boardId);
  ObjectFeed* record = message.add_feeds();
  record->set_sequence(feed->GetSequence());
  record->set_status(static_cast<ObjectFeedStatus>(status));
  return SendBoardRequest(reply, BOARD_REQUEST_SET_FEED_STATUS, message);
}

// Goes from the entry's id to its inner board, from there to that board's last feed, and then to
// the feed of the same sequence in this board. A gap at any step is refused.
long CQVBoard::HandleGetFavoriteOrMentionMeFeedRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string id = QVJsonUtility::GetString(params.data, "favorite_or_mentionme_id");
  if (id.empty()) return reply.Fail(kNotAcceptable, "missing favorite or mentionme id");
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  std::shared_ptr<CQVInnerBoard> marked = manager ? manager->GetInnerBoard(id) : nullptr;
  if (!marked) return reply.Fail(kNotAcceptable, "favorite or mentionme board not found");
  // Only the sequence carries over to this board's lookup; the client uuid is passed empty.
  CQVFeedPtr last = marked->GetLastFeed();
  // The marked activity as this board holds it; a board that lacks it (the
  // entry is older than what this board keeps) answers as for no feed.
  CQVFeedPtr feed = last ? GetFeed(last->GetSequence(), std::string(), true) : nullptr;
  if (!feed) return reply.Fail(kNotAcceptable, "favorite or mentionme feed not found");
  // The id returned is that of this board's feed, not of the inner board's, so the caller can use
  // it on this board.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "feeds", "RESPONSE_SUCCESS", {feed->GetId()});
  });
}

// Only hands out a matching pair of ids; no request is sent here. The feed id is derived from the
// file id, which is why NewUploadFileId must first rule out a file id that would turn into itself.
long CQVBoard::HandleGetUploadFeedIdRequest(const JsonRequestParameters&, QVReply& reply) {
  const std::string file_id = NewUploadFileId();
  const std::string feed_id = CCacheUtil::ChangeObjectIdType(file_id, 1);
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"]["upload_feed_id"] = feed_id;
    (*response)["data"]["upload_file_id"] = file_id;
  });
}
