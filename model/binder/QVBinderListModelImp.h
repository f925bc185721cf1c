// The binder list of one signed-in user, shared by all of that user's handles:
// the full list and the list without meetings, each subscribed once when
// first asked for and kept current for every handle; the categories; and the
// operations on binders as a whole (its meetings are meet/QVMeetList's).
// Lives while some handle holds it; the registry by user id holds it weakly.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinderListModelDelegate.h"
#include "model/entry/QVDelegateMap.h"
#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVBinderListModel;
class QVCategory;

class QVBinderListModelImp : public QVEntryBase {
 public:
  using BinderCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVBinder>& binder)>;
  using BindersCompletion = std::function<void(const QVErrorOpt& error, const QVEntityList<QVBinder>& binders)>;
  using CategoryCompletion =
      std::function<void(const std::shared_ptr<QVCategory>& category, const QVErrorOpt& error)>;
  // allowed, then the refused e-mail addresses, user ids and unique ids.
  using CheckCompletion =
      std::function<void(bool allowed, const std::optional<std::vector<std::string>>& emails,
                         const std::optional<std::vector<std::string>>& userIds,
                         const std::optional<std::vector<std::string>>& uniqueIds, const QVErrorOpt& error)>;
  using Strings = std::optional<std::vector<std::string>>;
  using OrgUniqueIds = std::map<std::string, std::vector<std::string>>;

  // The implementation of the handle's user (one of its own for an empty user
  // id), the delegate stored for the handle.
  static std::shared_ptr<QVBinderListModelImp> sharedModelWithBinderListModel(
      const std::shared_ptr<QVBinderListModel>& handle, const std::shared_ptr<QVBinderListModelDelegate>& delegate);
  // Forgets every implementation: handles that hold one keep it, the next
  // handle gets a new one.
  static void releaseSharedInstance();

  explicit QVBinderListModelImp(std::string objectId) : QVEntryBase(std::string(), std::move(objectId)) {}

  QVDelegateMap<QVBinderListModel, QVBinderListModelDelegate>& delegateMap() { return delegateMap_; }

  // ---- The lists (copies holding the live binders) ----
  bool showPublicBinders() const { return showPublicBindersImp_; }
  // A change ends the full list's subscription; the next binders() subscribes
  // with the new value.
  void setShowPublicBinders(bool show);
  QVEntityList<QVBinder> binders();
  // The full list's first read in pieces, each a task of its own for a caller
  // with time between them: the request (the core's answer), the answer's
  // parse, then the binders. Each call does the next piece; true while pieces
  // are left. binders() does at once whatever is left.
  bool readBindersPiece();
  QVEntityList<QVBinder> bindersExceptMeet();

  // ---- Lookups, answered at once ----
  QVEntityList<QVBinder> similarBindersWithEmails(const Strings& emails, const Strings& userIds,
                                                  const Strings& teamGroupIds);
  std::shared_ptr<QVBinder> binderWithSequence(uint64_t sequence);
  std::shared_ptr<QVBinder> binderWithBinderId(const std::string& binderId);
  // Null without anything to look for.
  std::optional<QVEntityList<QVBinder>> conversationsWithEmails(const Strings& emails, const Strings& userIds,
                                                                const Strings& uniqueIds,
                                                                const OrgUniqueIds& orgUniqueIds);

  // conversationsWithEmails by unique ids only.
  std::optional<QVEntityList<QVBinder>> conversationsWithUniqueIds(const Strings& uniqueIds,
                                                                   const OrgUniqueIds& orgUniqueIds) {
    return conversationsWithEmails(std::nullopt, std::nullopt, uniqueIds, orgUniqueIds);
  }

  // ---- Operations; every completion is called once ----
  void startConversationWithUniqueIds(const Strings& uniqueIds, const OrgUniqueIds& orgUniqueIds,
                                      BinderCompletion completion) {
    startConversationWithEmails(std::nullopt, std::nullopt, uniqueIds, orgUniqueIds, false, std::move(completion));
  }
  // Error 400 "invalid input parameters!" without a binder id or anyone to
  // invite. emailNotification YES asks the server to mail the invitees.
  void inviteToBinderWithId(const std::string& binderId, const Strings& emails, const Strings& uniqueIds,
                            const OrgUniqueIds& orgUniqueIds, uint64_t accessType,
                            const std::optional<std::string>& message, bool emailNotification, Completion completion);
  void createBinderWithName(const std::optional<std::string>& name, bool isInternal, BinderCompletion completion);
  void startConversationWithEmails(const Strings& emails, const Strings& userIds, const Strings& uniqueIds,
                                   const OrgUniqueIds& orgUniqueIds, bool inviteDirectly,
                                   BinderCompletion completion);
  void duplicateBinder(const std::shared_ptr<QVBinder>& binder, const std::optional<std::string>& newName,
                       BinderCompletion completion);
  void deleteOrLeaveBinder(const std::shared_ptr<QVBinder>& binder, Completion completion);
  void updateBinder(const std::shared_ptr<QVBinder>& binder, const std::optional<std::string>& coverPath,
                    Completion completion);
  void acceptBinderWithId(const std::string& binderId, Completion completion);
  void declineBinderWithId(const std::string& binderId, Completion completion);
  void checkMembersInSameOrgWithEmails(const Strings& emails, const Strings& userIds, const Strings& uniqueIds,
                                       CheckCompletion completion);
  void searchBinderWithKeyword(const std::string& keyword, int64_t start, int64_t size,
                               BindersCompletion completion);
  void searchBinderWithKeyword(const std::string& keyword, BindersCompletion completion) {
    searchBinderWithKeyword(keyword, 0, 100, std::move(completion));
  }

  // The binder's own invitation; error 400 without a binder.
  void inviteToBinder(const std::shared_ptr<QVBinder>& binder, const Strings& emails, const Strings& userIds,
                      const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                      const std::optional<std::string>& message, bool emailNotification, bool inviteDirectly,
                      Completion completion);

  // ---- Categories ----
  // The first call subscribes; every call reads the list anew.
  QVEntityList<QVCategory> categories();
  QVEntityList<QVBinder> bindersWithinCategory(const std::shared_ptr<QVCategory>& category);
  void createCategoryWithName(const std::optional<std::string>& name, CategoryCompletion completion);
  void updateCategory(const std::shared_ptr<QVCategory>& category, const std::optional<std::string>& name,
                      Completion completion);
  void deleteCategory(const std::shared_ptr<QVCategory>& category, Completion completion);
  void assignBinder(const std::shared_ptr<QVBinder>& binder, const std::shared_ptr<QVCategory>& category,
                    Completion completion);
  void moveCategory(const std::shared_ptr<QVCategory>& category, const std::shared_ptr<QVCategory>& before,
                    Completion completion);

  // The list's meetings, meet/QVMeetList's (made there on first use):
  // held here so that they live and end with this list.
  std::shared_ptr<QVEntryBase>& meetList() { return meetList_; }

 private:
  template <typename Entity>
  struct List {
    QVEntityList<Entity> array;
    QVEntityMap<Entity> map;
    std::string requestId;
  };

  QVISDKRequest request(const std::string& type, bool toUser) const;
  // The binders an answer's list names: the full list's entity of an id, else
  // a new one that joins no list.
  QVEntityList<QVBinder> resolve(const QVISDKResponseData* data, const std::string& key);
  std::shared_ptr<QVBinder> resolveOne(const std::string& id);
  // A binder from an id of the user's list, its memo on.
  std::shared_ptr<QVBinder> makeBinder(const std::string& id, std::optional<bool> isMeet = std::nullopt,
                                       std::optional<bool> isPublicBinder = std::nullopt) const;
  // Sends a command whose success names a binder by data "id".
  void sendForBinder(QVISDKRequest request, BinderCompletion completion);
  // What the ADD, UPDATE and DELETE items of data change in list: an update
  // clears the binder's local cache, an addition is made by make (skipped when
  // it makes none), a deleted binder's cache is cleared too.
  static QVListChanges<QVBinder> applyChanges(const QVISDKResponseData& data, List<QVBinder>& list,
                                              const QVCreateObject<QVBinder>& make);
  void applyBinders(const QVErrorOpt& error, const QVISDKResponsePtr& response);
  void applyBindersExceptMeet(const QVErrorOpt& error, const QVISDKResponsePtr& response);
  void applyCategories(const QVErrorOpt& error, const QVISDKResponsePtr& response);
  // The handler of a subscription of this list, holding it weakly.
  UpdatesHandler handlerOf(void (QVBinderListModelImp::*apply)(const QVErrorOpt&, const QVISDKResponsePtr&));

  // The full list, and its first answer until it is read: the core's text,
  // then the parsed answer.
  struct FullList : List<QVBinder> {
    ImmediateAnswer answer;
    QVISDKResponsePtr read;
  };
  void subscribeBinders();
  void addFirstBinders(const QVISDKResponsePtr& answer);

  QVDelegateMap<QVBinderListModel, QVBinderListModelDelegate> delegateMap_;
  std::optional<FullList> binders_;
  std::optional<List<QVBinder>> bindersExceptMeet_;
  std::optional<List<QVCategory>> categories_;
  bool showPublicBindersImp_ = false;
  std::shared_ptr<QVEntryBase> meetList_;
};
