// Turns one change of an object into the answers its subscribers receive: list
// updates (ADD, UPDATE, DELETE), page changes of files, user-board list changes,
// named events and audit-log entries. Every builder appends finished responses
// to a vector that the calling object then posts, in order, through the object
// manager; a response with nothing to say is never appended.
//
// Stateless; main thread only. Subscriber tables are read, never changed.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "core/json/AuditLogEvent.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVObject.h"

// The id under which subscribers know an element: the item id. A class that is
// known by another id (an inner board by the id it was created with) declares
// an overload for its own pointer type beside the class.
template <class T>
std::string QVObjectUpdateId(const std::shared_ptr<T>& item) {
  return item ? item->GetId() : std::string();
}

class CQVObjectUtility {
 public:
  using PropertyMap = QVJsonUtility::PropertyMap;
  using EventList = QVJsonUtility::EventList;
  using ResponseList = std::vector<JsonValuePtr>;

  // Tells every subscriber, in the table's order, which elements of the list
  // `key` were added, updated and deleted. Nothing at all for an empty update.
  template <class T>
  static void NotifyObjectUpdate(const std::string& owner_id, const std::string& key,
                                 const CQVObjectUpdateItem<T>& update, const QVJsonRequestMap& subscribers,
                                 ResponseList& responses) {
    if (update.Empty()) return;
    PrintObjectUpdateLog(update, owner_id, key);
    std::list<std::string> added = Ids(update.newItems);
    std::list<std::string> updated = Ids(update.updatedItems);
    std::list<std::string> deleted = Ids(update.deletedItems);
    for (const auto& [request_id, subscriber] : subscribers) {
      JsonValuePtr response = NewResponse();
      QVJsonUtility::SetObjectUpdateResponse(subscriber.first, response, key.c_str(), kSuccess, added,
                                             updated, deleted);
      AppendFilled(response, responses);
    }
  }

  template <class T>
  static void PrintObjectUpdateLog(const CQVObjectUpdateItem<T>& update, std::string owner_id,
                                   std::string key) {
    if (update.Empty()) return;
    QV_LOG_INFO("object [%s] - [%s] updated, new [%d], updated [%d], deleted [%d]", owner_id.c_str(),
                key.c_str(), Count(update.newItems), Count(update.updatedItems), Count(update.deletedItems));
  }

  // The same line with the subscriber count, then the ids of each list.
  template <class T>
  static void PrintDetailedObjectUpdateLog(const CQVObjectUpdateItem<T>& update, std::string owner_id,
                                           std::string key, int subscriber_count) {
    if (update.Empty()) return;
    QV_LOG_INFO("object [%s] - [%s] updated, new [%d], updated [%d], deleted [%d], requestMapSize [%d]",
                owner_id.c_str(), key.c_str(), Count(update.newItems), Count(update.updatedItems),
                Count(update.deletedItems), subscriber_count);
    QV_LOG_INFO("detailed callback, newIds: [%s]  updateIds: [%s], deleteIds: [%s]",
                IdText(update.newItems).c_str(), IdText(update.updatedItems).c_str(),
                IdText(update.deletedItems).c_str());
  }

  // Appends (name, a copy of the properties or none) to the events.
  static void AddObjectEvent(const std::string& name, const PropertyMap* properties, EventList& events);
  static void BuildEventResponses(const QVJsonRequestMap& subscribers, const EventList& events,
                                  ResponseList& responses);
  static void BuildAuditLogResponses(const QVJsonRequestMap& subscribers, const AuditLogEvent& event,
                                     ResponseList& responses);

  // "RETRIEVE_LIST" subscribers get every change as (id, inner board id);
  // "RETRIEVE_TIMELINE_V1" subscribers the same without added or updated
  // meetings that are not active; others nothing. UserBoardPtr points to a
  // user board with GetId, GetInnerBoardId, IsMeet and IsActiveMeet.
  template <class UserBoardPtr>
  static void BuildUserBoardUpdateResponses(const std::string& key,
                                            const CQVObjectUpdateItem<UserBoardPtr>& update,
                                            const QVJsonRequestMap& subscribers, ResponseList& responses) {
    for (const auto& [request_id, subscriber] : subscribers) {
      const std::string type = QVJsonUtility::GetRequestType(subscriber.first);
      const bool timeline = type == "RETRIEVE_TIMELINE_V1";
      if (!timeline && type != "RETRIEVE_LIST") continue;
      auto pairs = [timeline](const std::vector<UserBoardPtr>& boards, bool skip_inactive_meets) {
        QVJsonUtility::IdPairList result;
        for (const UserBoardPtr& board : boards) {
          if (!board) continue;
          if (timeline && skip_inactive_meets && board->IsMeet() && !board->IsActiveMeet()) continue;
          result.emplace_back(QVObjectUpdateId(board), board->GetInnerBoardId());
        }
        return result;
      };
      JsonValuePtr response = NewResponse();
      QVJsonUtility::SetBoardUpdateResponse(subscriber.first, response, key.c_str(), kSuccess,
                                            pairs(update.newItems, true), pairs(update.updatedItems, true),
                                            pairs(update.deletedItems, false));
      AppendFilled(response, responses);
    }
  }

  // Files added and deleted, and one page event per created, updated and
  // deleted page; updated files give no entry of their own. PagePtr points to
  // a page with GetId and GetFile (a file pointer, null when it has none).
  template <class FilePtr, class PagePtr>
  static void BuildFileUpdateResponses(const CQVObjectUpdateItem<FilePtr>& files,
                                       const CQVObjectUpdateItem<PagePtr>& pages,
                                       const std::map<std::string, bool>& file_thumbnail_changed,
                                       const std::map<std::string, bool>& page_thumbnail_changed,
                                       const QVJsonRequestMap& subscribers, ResponseList& responses) {
    if (subscribers.empty()) return;
    std::list<PageEvent> events;
    auto add_events = [&](const std::vector<PagePtr>& changed, const char* operation) {
      for (const PagePtr& page : changed) {
        PageEvent event;
        if (page) {
          auto file = page->GetFile();
          event.file_id = QVObjectUpdateId(file);
          event.page_id = QVObjectUpdateId(page);
        }
        event.event = operation;
        event.file_thumbnail_changed = Flag(file_thumbnail_changed, event.file_id);
        event.page_thumbnail_changed = Flag(page_thumbnail_changed, event.page_id);
        events.push_back(std::move(event));
      }
    };
    add_events(pages.newItems, "PAGE_CREATE");
    add_events(pages.updatedItems, "PAGE_UPDATE");
    add_events(pages.deletedItems, "PAGE_DELETE");
    std::list<std::string> added = Ids(files.newItems);
    std::list<std::string> deleted = Ids(files.deletedItems);
    for (const auto& [request_id, subscriber] : subscribers) {
      JsonValuePtr response = NewResponse();
      QVJsonUtility::SetFileUpdateResponse(subscriber.first, response, kSuccess, added, events, deleted);
      AppendFilled(response, responses);
    }
  }

  static constexpr const char* kSuccess = "RESPONSE_SUCCESS";
  // The ids of the items that are there, in order.
  template <class Container>
  static std::list<std::string> IdsOf(const Container& items) {
    std::list<std::string> ids;
    for (const auto& item : items) {
      if (item) ids.push_back(item->GetId());
    }
    return ids;
  }

 private:
  static JsonValuePtr NewResponse() { return std::make_shared<Json::Value>(); }
  // A response no builder wrote to would be posted as "null" with no request id.
  static void AppendFilled(const JsonValuePtr& response, ResponseList& responses) {
    if (!response->isNull()) responses.push_back(response);
  }
  static bool Flag(const std::map<std::string, bool>& flags, const std::string& id) {
    auto it = flags.find(id);
    return it != flags.end() && it->second;
  }
  template <class T>
  static int Count(const std::vector<T>& items) {
    return static_cast<int>(items.size());
  }
  template <class T>
  static std::list<std::string> Ids(const std::vector<T>& items) {
    std::list<std::string> ids;
    for (const T& item : items) ids.push_back(QVObjectUpdateId(item));
    return ids;
  }
  template <class T>
  static std::string IdText(const std::vector<T>& items) {
    std::string text;
    for (const T& item : items) text += QVObjectUpdateId(item) + ", ";
    return text;
  }
};
