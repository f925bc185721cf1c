// The board's settings, chat and feed requests: its name and description
// (queued, shown at once), its cover (queued), the local-only mode, tags, the
// owner delegate option, typing, a feed's approval, fresh ids for a later
// upload and the bots that post into the board.
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVInnerBoard.h"
#include "core/board/IQVBoardLookup.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"

namespace {



}  // namespace

// Draws ids until the four characters at offset 9 are something other than "0001". In a dashed
// UUID they are the second group, so 1a2b3c4d-0001-... is thrown away and drawn again.
// HandleGetUploadFeedIdRequest relies on this, because it answers both ids as a pair.
std::string CQVBoard::NewUploadFileId() {
  // The feed id takes the file id with the type group "0001"; a file id that
  // has that group already would name the feed too.
  std::string id = CCacheUtil::NewUUIDString();
  while (id.compare(9, 4, "0001") == 0) id = CCacheUtil::NewUUIDString();
  return id;
}

// Tells this board's subscribers of the named events. The responses for all the names are gathered
// in the order given and posted in a single call after the loop. Without a current object host
// there is nobody to ask for subscribers, and the call does nothing.
void CQVBoard::NotifyBoardEvents(std::initializer_list<const char*> names) {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return;
  QVJsonRequestMap subscribers;
  manager->GetBoardSubscribers(GetObjectId(), subscribers);
  CQVObjectUtility::EventList events;
  Events responses;
  for (const char* name : names) {
    CQVObjectUtility::AddObjectEvent(name, nullptr, events);
    CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  }
  PostEvents(responses);
}

void CQVBoard::NotifyBoardUpdated(bool name_changed) {
  if (name_changed) {
    NotifyBoardEvents({"BOARD_NAME_UPDATED", "BOARD_UPDATED"});
  } else {
    NotifyBoardEvents({"BOARD_UPDATED"});
  }
}

// Copies only the members the request has into the change, so a field left out of the request is
// also left out of what is applied here and queued.
long CQVBoard::HandleUpdateBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  Board change;
  change.set_id(m_boardId);
  if (QVJsonUtility::HasMember(params.data, "iscall")) change.set_iscall(QVJsonUtility::GetBool(params.data, "iscall"));
  if (QVJsonUtility::HasMember(params.data, "name")) change.set_name(QVJsonUtility::GetString(params.data, "name"));
  if (QVJsonUtility::HasMember(params.data, "description")) {
    change.set_description(QVJsonUtility::GetString(params.data, "description"));
  }
  // Judged by the new text alone, without comparing it to the current name: sending the name the
  // board already has still counts as a change.
  const bool name_changed = !change.name().empty();
  // Applied before the notification, so that a subscriber who reads the board on BOARD_UPDATED can
  // already find the new values.
  ApplyLocalChange(change, shared_from_this(), params.request_id);
  NotifyBoardUpdated(name_changed);
  auto tag = std::make_shared<CQVResponseTag>();
  // A refusal brings the old values back and says so.
  tag->SetVariant("local_change", "board");
  tag->SetVariant("name_changed", name_changed);
  QVClientParams client_params;
  // The silent flag is read from the request's options, not from its data like the fields above.
  if (QVJsonUtility::GetBool(params.options, "silent")) client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, "");
  return QueueBoardChange(reply, BOARD_REQUEST_UPDATE, change, client_params, tag);
}

// Takes the cover either from a board page's address or from a local file. The mere presence of
// cover_board_page_url decides, so a cover_path sent along with it is ignored. Both checks of the
// file path return before the local path is set, an event is posted or anything is queued, so a
// refused request leaves no trace.
long CQVBoard::HandleUploadBoardCoverRequest(const JsonRequestParameters& params, QVReply& reply) {
  const bool page_cover = QVJsonUtility::HasMember(params.data, "cover_board_page_url");
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  Board change;
  change.set_id(m_boardId);
  // The new resource belongs to the change; the pointer is for filling it in and must not be freed
  // or used after the change is gone.
  BoardResource* cover = change.add_resources();
  cover->set_client_uuid(CCacheUtil::NewUUIDString());
  cover->set_created_time(now);
  cover->set_updated_time(now);
  auto tag = std::make_shared<CQVResponseTag>();
  QVClientParams client_params{{RESOURCE_REQUEST_RESOURCE_TYPE, "cover"}};
  if (page_cover) {
    cover->set_name("Binder_Cover");
    // The server takes the page's own content; nothing is uploaded.
    tag->object_id = "with_board_page";
    client_params.emplace_back(RESOURCE_UPLOAD_RESOURCE_URL,
                               QVJsonUtility::GetString(params.data, "cover_board_page_url"));
  } else {
    const std::string path = QVJsonUtility::GetString(params.data, "cover_path");
    if (path.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no cover path found");
    if (!CCacheDiskUtil::SafeFileExists(path)) return reply.Fail(QVDetailCode::kInvalidProperty, "the cover file isn't exist");
    std::string name = QVJsonUtility::GetString(params.data, "cover_name");
    if (name.empty()) {
      // Falls back to the last part of the path as the caller gave it, before it is mapped to a
      // local path: "/tmp/pics/a.png" gives "a.png".
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) name = path.substr(slash + 1);
    }
    IQVResourceFiles* resources = IQVResourceFiles::Current();
    // Without a resource file provider the given path is used unchanged.
    const std::string local_path = resources ? resources->GetLocalFilePath(path) : path;
    // Shown as the cover until the upload ends.
    if (QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance()) {
      offline->SetLocalResourcePath(m_boardId, local_path);
    }
    cover->set_name(name);
    cover->set_path(local_path);
  }
  // Posted for both kinds of cover. For a file it has to follow SetLocalResourcePath, or
  // subscribers could read the thumbnail before the new path is in place.
  NotifyBoardEvents({"BOARD_THUMBNAIL_UPDATED"});
  return QueueBoardChange(reply, page_cover ? BOARD_REQUEST_UPLOAD_RESOURCE_URL : BOARD_REQUEST_UPLOAD_RESOURCE, change,
                          client_params, tag);
}

long CQVBoard::HandleSetLocalModeRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, "is_local_mode")) {
    return reply.Fail(QVDetailCode::kBadRequest, "invalid parameters");
  }
  // Answered at once after this call; the method itself builds no board request.
  SetLocalOnly(QVJsonUtility::GetBool(params.data, "is_local_mode"));
  return reply.Succeed();
}

// Serves both the plain and the create-or-update tag requests; only the latter looks up tags the
// board already has.
long CQVBoard::HandleTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  const bool update = params.type == "BOARD_CREATE_OR_UPDATE_TAG";
  Board message;
  message.set_id(m_boardId);
  // A missing list, or one that is not an array, leaves the message without tags and ends in the
  // refusal below.
  const JsonValuePtr tags = params.data && params.data->isMember("tags")
                                ? std::make_shared<Json::Value>((*params.data)["tags"])
                                : nullptr;
  if (tags && tags->isArray()) {
    for (const Json::Value& pair : *tags) {
      const auto entry = std::make_shared<Json::Value>(pair);
      const std::string key = QVJsonUtility::GetString(entry, "key");
      // Entries without a key are dropped silently; the request fails only when no entry is left.
      if (key.empty()) continue;
      BoardTag* tag = message.add_tags();
      tag->set_name(key);
      tag->set_string_value(QVJsonUtility::GetString(entry, "value"));
      if (!update) continue;
      // Reusing the sequence ties the entry to the existing tag: if the board holds "color" with
      // sequence 12, a new value for "color" goes out with 12. Deleted tags are passed over, so a
      // key that was deleted earlier goes out without a sequence, as a new tag.
      for (const BoardTag& existing : GetContent().tags()) {
        if (!existing.is_deleted() && existing.name() == key) tag->set_sequence(existing.sequence());
      }
    }
  }
  if (message.tags_size() == 0) return reply.Fail(QVDetailCode::kBadRequest, "no key-values in request");
  return SendBoardRequest(reply, BOARD_REQUEST_UPDATE, message);
}

// Sent directly with just the board id and the flag. Unlike HandleUpdateBoardRequest, it applies
// nothing locally first.
long CQVBoard::HandleSetOwnerDelegateOptionRequest(const JsonRequestParameters& params, QVReply& reply) {
  Board message;
  message.set_id(m_boardId);
  message.set_is_owner_delegate_enabled(QVJsonUtility::GetBool(params.data, "is_owner_delegate_enabled"));
  return SendBoardRequest(reply, BOARD_REQUEST_UPDATE, message);
}

// The board id is all the message holds; the request type alone says that someone is typing.
long CQVBoard::HandleTypingIndicationRequest(const JsonRequestParameters&, QVReply& reply) {
  Board message;
  message.set_id(m_boardId);
  return SendBoardRequest(reply, BOARD_REQUEST_TYPE_INDICATION, message);
}

long CQVBoard::HandleSetFeedStatusRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, "feed_id")) return reply.Fail(QVDetailCode::kInvalidProperty, "feed item id is required.");
  // The cast also yields null for an item that is not a feed, so such an id gets the same answer
  // as an unknown one.
  auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(QVJsonUtility::GetString(params.data, "feed_id")));
  if (!feed) return reply.Fail(QVDetailCode::kInvalidProperty, "feed is not found");
  // Read as 64 bits so that the limit is tested before the value is narrowed to int. 4294967297
  // would typically become 1 when narrowed and could pass for a declared status; the limit of 1000
  // refuses it first.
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

// Goes from the id to the marked board, then to that board's last feed, and uses that feed's
// sequence to find the feed in this board. The id answered is therefore this board's own.
long CQVBoard::HandleGetFavoriteOrMentionMeFeedRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string id = QVJsonUtility::GetString(params.data, "favorite_or_mentionme_id");
  if (id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "missing favorite or mentionme id");
  std::shared_ptr<CQVInnerBoard> marked = IQVBoardLookup::HeldInnerBoard(id);
  if (!marked) return reply.Fail(QVDetailCode::kInvalidProperty, "favorite or mentionme board not found");
  CQVFeedPtr last = marked->GetLastFeed();
  // The marked activity as this board holds it; a board that lacks it (the
  // entry is older than what this board keeps) answers as for no feed.
  CQVFeedPtr feed = last ? GetFeed(last->GetSequence(), std::string(), true) : nullptr;
  if (!feed) return reply.Fail(QVDetailCode::kInvalidProperty, "favorite or mentionme feed not found");
  // The lambda captures locals by reference, so it has to run before this method returns.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "feeds", "RESPONSE_SUCCESS", {feed->GetId()});
  });
}

long CQVBoard::HandleGetUploadFeedIdRequest(const JsonRequestParameters&, QVReply& reply) {
  const std::string file_id = NewUploadFileId();
  // Only the type differs between the two ids, so either upload id can be matched to the other by
  // its remaining groups.
  const std::string feed_id = CCacheUtil::ChangeObjectIdType(file_id, CCacheUtil::kFeedIdType);
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"]["upload_feed_id"] = feed_id;
    (*response)["data"]["upload_file_id"] = file_id;
  });
}

long CQVBoard::HandleGetBotsRequest(const JsonRequestParameters&, QVReply& reply) {
  Json::Value bots;  // null when the board has none
  for (const BoardViewToken& token : GetContent().view_tokens()) {
    // A bot is listed only for a live token that names a web app and acts as a bot user. Tokens
    // are not merged, so two tokens of one web app give two entries.
    if (token.is_deleted() || token.webapp().id().empty() || token.actor_file_as().type() != USER_TYPE_BOT) continue;
    Json::Value bot;
    bot["name"] = token.actor_file_as().name();
    // A path without a host: web app "W1" gives "/webapp/W1/picture".
    bot["url"] = "/webapp/" + token.webapp().id() + "/picture";
    // The first append turns the null value into an array.
    bots.append(bot);
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"]["bots"] = bots;
  });
}
