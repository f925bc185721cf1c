// One binder as the signed-in user sees it: an entry of the user's binder list
// (item id: the user-board id; object id: the user id). It keeps a few memos
// and reads every other value from the core when asked: from the user's entry
// ("user board" reads) or from the board object the core keeps for it
// (inner-board reads, object id interBinderId). It also carries the
// operations on one binder as a whole. Made with std::make_shared, through
// initWithId where the class is to be chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBinderMember;
class QVCategory;
class QVFeed;
class QVFlow;
class QVMeetBinder;
class QVTag;
class QVUserProfileModel;

class QVBinder : public QVEntryBase {
 public:
  // accessType() values: the two an invitation may give, and the owner's.
  static constexpr uint64_t kAccessTypeRead = 100;
  static constexpr uint64_t kAccessTypeReadWrite = 200;
  static constexpr uint64_t kAccessTypeOwner = 300;

  // initWithId:objectId:isMeet:isPublicBinder:: a QVMeetBinder for a meeting,
  // a QVOrgPublicBinder for a public binder of the organisation (also over a
  // meeting), else a QVBinder. A flag that is given is taken as the memo.
  static std::shared_ptr<QVBinder> initWithId(const std::string& itemId, const std::string& objectId,
                                              std::optional<bool> isMeet = std::nullopt,
                                              std::optional<bool> isPublicBinder = std::nullopt);
  // A plain entry, without the class choice.
  QVBinder(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // ---- Reads of the user's entry ----
  int status();
  int notificationLevel() const { return propertyIntValueWithName("push_notification_level"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  bool isFavorite() const { return propertyBoolValueWithName("is_favorite"); }
  bool isReceiveNotificationOff() const { return propertyBoolValueWithName("is_notification_off"); }
  bool isSendNotificationOff() const { return propertyBoolValueWithName("is_send_notification_off"); }
  virtual bool isOwner() { return propertyBoolValueWithName("is_owner"); }
  bool isInternal() const { return propertyBoolValueWithName("is_restricted"); }
  int accessType() const { return propertyIntValueWithName("access_type"); }
  uint64_t openedTodosCount() const { return propertyUInt64ValueWithName("total_open_todos"); }
  uint64_t totalTodosCount() const { return propertyUInt64ValueWithName("total_todos"); }
  uint64_t totalAssignToMeTodosCount() const { return propertyUInt64ValueWithName("assign_to_me_todo_count"); }
  uint64_t pagesCount() const { return propertyUInt64ValueWithName("total_pages"); }
  uint64_t membersCount() const { return propertyUInt64ValueWithName("total_members"); }
  uint64_t commentsCount() const { return propertyUInt64ValueWithName("total_comments"); }
  uint64_t lastFeedTimestamp();
  uint64_t unreadFeedCount();
  bool hasCover() const { return propertyBoolValueWithName("has_cover"); }
  std::string coverLocalPath() const { return propertyStringValueWithName("cover_cache_path"); }
  std::string coverPath() const { return propertyStringValueWithName("cover_path"); }
  uint64_t waitingSignaturesCount() const { return propertyUInt64ValueWithName("user_board_waiting_signatures"); }
  bool isExternal() const { return propertyBoolValueWithName("is_external"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool isPrivateConversation();
  bool isMeet();
  bool isPublicBinder();
  // Of the inner board.
  uint64_t totalSignaturesCount();

  // ---- Derived reads ----
  std::string meetTopic() const;
  // The binder (board) id; kept once it reads non-empty.
  const std::string& binderId();
  void setBinderId(std::string binderId) { binderId_ = std::move(binderId); }
  // The inner board's id, else the object id; kept once it reads non-empty.
  const std::string& interBinderId();
  void setInterBinderId(std::string interBinderId) { interBinderId_ = std::move(interBinderId); }
  // Whether the entry has no inner board yet.
  bool isInnerBoard() const { return propertyStringValueWithName("inner_board_id").empty(); }
  // Milliseconds since 1970: of a subscription binder, the time its
  // "subscription_" user tag holds (0 without one); of any other, the entry's.
  uint64_t lastAccessedTime();
  // The same, with the user's tags from that profile model.
  uint64_t lastAccessedTime(QVUserProfileModel& profile);
  // The entities of the ids now named, the kept one while the id reads empty.
  std::shared_ptr<QVCategory> category();
  std::shared_ptr<QVFeed> lastFeed();
  std::shared_ptr<QVBinderMember> owner();
  // The inner board's members, the entities of the last call reused by id.
  std::vector<std::shared_ptr<QVBinderMember>> members();
  std::shared_ptr<QVBinderMember> selfMember();
  // Plain to-dos only, the entities of the last call reused by id.
  std::vector<std::shared_ptr<QVFlow>> todosAssignedToMe();
  std::vector<std::shared_ptr<QVFlow>> todosCreatedByMe();
  // Tag key to value; absent when the core refuses the read.
  std::optional<std::map<std::string, std::string>> tags();
  std::shared_ptr<QVFlow> flow() { return getFlow(); }
  // A group binder the user follows, not a public one; the group flag read once.
  bool isSubscriptionBinder();
  // The binder's subscription page on the server.
  std::string subscriptionURL();
  // The last feed is newer than the last access.
  bool hasUnreadItems();
  // The key of the user tag that keeps the last access of a subscription binder.
  static std::string subscriptionTagKey(const std::string& binderId) { return "subscription_" + binderId; }
  // The first of the user's tags with that key; none when there is none.
  static std::shared_ptr<QVTag> subscriptionTag(QVUserProfileModel& profile, const std::string& binderId);

  // ---- Operations; every completion is called once ----
  virtual void updateFavorite(bool favorite, Completion completion);
  // YES mutes.
  void toggleReceiveNotification(bool mute, Completion completion);
  virtual void clearUnReadMessagesWithCompletionHandler(Completion completion);
  // Error 400 without a name.
  void renameBinderWithName(const std::optional<std::string>& name, Completion completion);
  void updateBinderNotificationLevel(uint64_t level, Completion completion);
  // Sends a request text under its id as a command of this binder.
  void updateBinderRequest(const std::string& request, const std::string& requestId, Completion completion);
  // Pairs with an empty key or value are left out; the list goes also empty.
  void setTags(const std::map<std::string, std::string>& tags, bool avoidDuplicate, Completion completion);
  // The cover's local path, fetched when not known yet.
  void fetchCoverPathWithCompletionHandler(PathCompletion completion);
  // Copies the file into the temporary folder and uploads the copy.
  void uploadFileWithPath(const std::optional<std::string>& path, const std::optional<std::string>& name,
                          ProgressHandler progress, Completion completion);
  // An access type of 100 or 200 only. emailNotification YES asks the server
  // to mail the invitees.
  void inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                const std::optional<std::vector<std::string>>& uniqueIds,
                                const std::optional<std::vector<std::string>>& userIds,
                                const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                const std::optional<std::string>& message, bool emailNotification, bool directly,
                                Completion completion);
  void inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                const std::optional<std::vector<std::string>>& userIds,
                                const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                const std::optional<std::string>& message, bool inviteDirectly,
                                bool emailNotification, Completion completion);
  void inviteToBinderDirectlyWithEmails(const std::optional<std::vector<std::string>>& emails,
                                        const std::optional<std::vector<std::string>>& uniqueIds,
                                        const std::optional<std::vector<std::string>>& userIds, uint64_t accessType,
                                        const std::optional<std::string>& message, bool emailNotification,
                                        Completion completion);

  // ---- Meetings: answered by QVMeetBinder; here fixed values and a warning ----
  std::shared_ptr<QVMeetBinder> toMeetBinder();
  virtual bool isCall();
  virtual bool isJoinBeforeHost();
  virtual bool isRecurrentMeet();
  virtual bool isMeetStarted();
  virtual bool isMeetEnded();
  virtual bool isValidMeet();
  virtual uint64_t meetStartTime();
  virtual uint64_t meetEndTime();
  virtual uint64_t meetScheduleStartTime();
  virtual uint64_t meetScheduleEndTime();
  virtual std::shared_ptr<QVMeetBinder> originalMeet();
  virtual std::optional<std::string> meetSessionKey();
  virtual std::optional<std::string> meetAgenda();
  virtual std::optional<std::string> meetURLString();
  virtual std::optional<std::string> rrule();
  virtual std::optional<std::string> originalBinderID();
  virtual void inviteToMeetWithEmails(const std::optional<std::vector<std::string>>& emails,
                                      const std::optional<std::vector<std::string>>& userIds,
                                      const std::vector<std::shared_ptr<QVEntryBase>>& teams, Completion completion);
  virtual void updateMeetWithName(const std::optional<std::string>& name, uint64_t startTime, uint64_t endTime,
                                  const std::optional<std::string>& agenda, const std::optional<std::string>& rrule,
                                  int recordingState, DataCompletion completion);
  virtual void deleteMeetWithCompletionHandler(Completion completion);

  // Forgets the memos that may change, unless the binder reads as deleted.
  void cleanLocalCache() override;
  // What a row shows, as the list's answer gave it: the memos of status(),
  // lastFeedTimestamp() and unreadFeedCount() while enableCatch, so that a
  // row drawn reads nothing through the core.
  void setRowValues(uint64_t status, uint64_t lastFeedTimestamp, uint64_t unreadFeedCount);

  // The memos, as plain fields. An entity set stands while its id reads
  // empty or the same; the maps' entities are reused by id.
  void setMembersMap(std::unordered_map<std::string, std::shared_ptr<QVBinderMember>> map) {
    membersMap_ = std::move(map);
  }
  void setAssignToMeTodoMap(std::unordered_map<std::string, std::shared_ptr<QVFlow>> map) {
    assignToMeTodoMap_ = std::move(map);
  }
  void setCreateByMeTodoMap(std::unordered_map<std::string, std::shared_ptr<QVFlow>> map) {
    createByMeTodoMap_ = std::move(map);
  }
  void setLastFeed(std::shared_ptr<QVFeed> feed) { lastFeed_ = std::move(feed); }
  void setOwner(std::shared_ptr<QVBinderMember> owner) { owner_ = std::move(owner); }
  void setCategory(std::shared_ptr<QVCategory> category) { category_ = std::move(category); }
  void setMeetBinderCatch(std::shared_ptr<QVMeetBinder> meet) { meetBinderCatch_ = std::move(meet); }
  const std::optional<bool>& isMeetCache() const { return isMeetCache_; }
  void setIsMeetCache(std::optional<bool> value) { isMeetCache_ = value; }
  const std::optional<bool>& isPublicBinderCache() const { return isPublicBinderCache_; }
  void setIsPublicBinderCache(std::optional<bool> value) { isPublicBinderCache_ = value; }

 protected:
  // The request of an operation on this binder.
  QVISDKRequest request(const std::string& type, const std::string& objectId, const std::string& itemId) const;
  // The same, silent when the user sends no notifications in this binder.
  QVISDKRequest silentRequest(const std::string& type, const std::string& objectId);
  // The ids of the teams among entries, in order; entries without one are left out.
  static std::vector<std::string> teamIdsOf(const std::vector<std::shared_ptr<QVEntryBase>>& entries);

 private:
  // The memo while enableCatch; only values that pass keep are kept. read
  // asks the core for the property key, as the property's own type.
  uint64_t cachedUInt64(std::optional<uint64_t>& memo, const char* key, bool (*keep)(uint64_t),
                        uint64_t (*read)(const QVBinder&, const std::string&));
  // The plain to-dos of the inner board's list key, reusing the entities of map.
  std::vector<std::shared_ptr<QVFlow>> plainTodos(const std::string& key,
                                                  std::unordered_map<std::string, std::shared_ptr<QVFlow>>& map);
  // Logs the warning of a meeting call on a binder that is no meeting.
  static QVError meetPlaceholder();

  std::string interBinderId_;
  std::unordered_map<std::string, std::shared_ptr<QVBinderMember>> membersMap_;
  std::unordered_map<std::string, std::shared_ptr<QVFlow>> assignToMeTodoMap_;
  std::unordered_map<std::string, std::shared_ptr<QVFlow>> createByMeTodoMap_;
  std::shared_ptr<QVFeed> lastFeed_;
  std::shared_ptr<QVBinderMember> owner_;
  std::shared_ptr<QVCategory> category_;
  std::string binderId_;
  std::optional<bool> isMeetCache_;
  std::optional<bool> isPublicBinderCache_;
  // The memos of what a row shows; cleanLocalCache forgets them.
  std::optional<uint64_t> statusMemo_;
  std::optional<uint64_t> lastFeedTimestampMemo_;
  std::optional<uint64_t> unreadFeedCountMemo_;
  std::shared_ptr<QVMeetBinder> meetBinderCatch_;
  std::optional<bool> isGroupBoard_;
};
