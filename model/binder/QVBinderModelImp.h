// The one object that does the work of a binder for every client that has it
// open: the binder's subscription in the core ("SUBSCRIBE_BOARD"), the load
// state its answers drive, the completions that wait for the load, and the
// fan-out of load and binder events to the delegate of every registered
// handle. Clients hold a QVBinderModel handle, never this.
//
// All plain handles of one binder id share one implementation through a
// process-wide registry that holds implementations weakly; a subclass handle
// gets one of its own. Each handle holds its implementation, so the
// implementation (and the subscription) ends with the last handle. Main
// thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinderFolders.h"
#include "model/binder/QVBinderModelDelegate.h"
#include "model/entry/QVDelegateMap.h"
#include "model/entry/QVEntryBase.h"
#include "model/records/QVError.h"
#include "model/records/QVISDKResponseData.h"

class QVBinder;
class QVBinderFiles;
class QVBinderMember;
class QVBinderMemberForFeed;
class QVBinderModel;
class QVComment;
class QVConvertFeed;
class QVBaseMember;
class QVBinderPublicLinks;
class QVBinderSignatures;
class QVFeed;
class QVFile;
class QVFlow;
class QVPage;
class QVPageModel;
class QVResource;
class QVTag;
class QVTransaction;

class QVBinderModelImp : public QVEntryBase {
 public:
  // The error (none once loaded) and the load state it left.
  using SubscribeCompletion = std::function<void(const QVErrorOpt& error, int state)>;
  using Completion = QVEntryBase::Completion;

  // The implementation for a new handle: under the handle's object id (a
  // random key for an empty one) the registered one of a plain QVBinderModel,
  // made when none lives; a new unregistered one for any subclass. Records
  // the delegate (when given) and the handle.
  static std::shared_ptr<QVBinderModelImp> sharedModelWithBinderModel(const std::shared_ptr<QVBinderModel>& binderModel,
                                                                      const std::shared_ptr<QVBinderModelDelegate>& delegate);
  // Empties the registry; implementations still held live on, and a later
  // handle of their binder id gets a new one.
  static void releaseAllInstance();
  static void removeInstanceOfBinderID(const std::string& binderId);

  // initWithId:objectId:; use create, which refuses an empty object id.
  QVBinderModelImp(std::string itemId, std::string objectId);
  static std::shared_ptr<QVBinderModelImp> create(const std::string& itemId, const std::string& objectId);
  // Ends a live subscription in the core.
  ~QVBinderModelImp() override;

  // ---- Subscription ----
  void loadModelWithBinderId(const std::string& binderId, SubscribeCompletion completion);
  // Starts the subscription of the object id unless one is live; the
  // completion waits for the first answer that ends the load, loaded or not.
  void subscribeBoardWithId(const std::string& binderId, SubscribeCompletion completion);
  // A new subscription of binderId, then the end of the one that was live.
  void resubscribeBoardWithId(const std::string& binderId);
  void unsubscribeBoardWithId(const std::string& binderId);
  void unsubscribeBoardWithId(const std::string& binderId, const std::string& requestId);
  // Whether the core holds a subscription of that binder.
  bool isBinderSubscribed(const std::string& binderId);
  const std::string& subscribeBoardRequestId() const { return subscribeBoardRequestId_; }

  // ---- Load state ----
  // QVISDKResponseData::kBinderState*.
  int state() const { return stateImp_; }
  bool isLoadSuccess() const { return stateImp_ == kStateReady || stateImp_ == kStateUpToDate; }
  bool isUptoDate() const { return stateImp_ == kStateUpToDate; }
  const QVErrorOpt& binderLoadError() const { return binderLoadError_; }
  // Called once: at once when the binder is up to date (or failed to load),
  // else with the answer that ends the load. Every completion set waits on its
  // own, so one handle's does not drop another's.
  void setLoadCompletion(Completion completion);
  // A load that ends outside a board subscription (a waiting room's answer):
  // the state, the load error (none when loaded), and every completion
  // waiting for the load called once with that error.
  void settleLoad(int state, const QVErrorOpt& error);

  // ---- Answers ----
  // One answer text of the subscription.
  void handleSubscribeBoardResponse(const std::optional<std::string>& response);
  // The "event" list of an answer's data.
  void handleEventUpdate(const QVISDKResponseData& data);
  // The "properties" list of an answer's data.
  void handlePropertiesUpdate(const QVISDKResponseData& data);

  // The delegate recorded for a handle; null when none.
  std::shared_ptr<QVBinderModelDelegate> delegateOf(const std::shared_ptr<QVBinderModel>& binderModel) const {
    return delegateMap_.listener(binderModel);
  }
  void setDelegateOf(const std::shared_ptr<QVBinderModel>& binderModel,
                     const std::shared_ptr<QVBinderModelDelegate>& delegate) {
    delegateMap_.setListener(binderModel, delegate);
  }

  // The entries of the longer of the two handle lists, gone handles not yet
  // dropped included.
  size_t keptHandleEntries() const { return std::max(binderModelArray_.size(), delegateMap_.size()); }

  // Members known by id (filled by the member list).
  QVEntityMap<QVBinderMember>& binderMembersMap() { return binderMembersMap_; }

  // ---- Properties, read live from the board in the core ----
  const std::string& binderId() const { return objectId(); }
  // Falls back to the user's binder entry when the board has none.
  std::string name();
  // 200 for an anonymous binder.
  uint64_t accessType() const;
  uint64_t revision() const { return propertyUInt64ValueWithName("revision"); }
  std::string emailAddress() const { return propertyStringValueWithName("email_address"); }
  std::string binderDescription() const { return propertyStringValueWithName("description"); }
  bool hasCover() const { return propertyBoolValueWithName("has_cover"); }
  std::string coverPath();
  bool isAnonymousBinder() const { return propertyBoolValueWithName("is_anonymous_board"); }
  std::string anonymousToken() const { return propertyStringValueWithName("anonymous_token"); }
  bool isInviteApprovalByOwner() const { return propertyBoolValueWithName("is_owner_delegate_enabled"); }
  // Whether the owner's organisation lets owners delegate (fetched when the binder loads).
  bool isOwnerSupportOwnerDelegate() const { return hasBoardOwnerDelegate_; }
  // 0 when meetings are recorded automatically, 1 when not.
  uint64_t meetAutoRecordingState() const { return propertyBoolValueWithName("auto_recording") ? 0 : 1; }
  uint64_t membersCount() const { return propertyUInt64ValueWithName("members_count"); }
  uint64_t pendingInviteCount() const { return propertyUInt64ValueWithName("pending_delegate_feed_count"); }
  bool isLocalMode() const { return propertyBoolValueWithName("is_local_mode"); }
  bool needSupressFeed() const { return needSupressFeedImp_; }
  void setNeedSupressFeed(bool suppress) { needSupressFeedImp_ = suppress; }

  // Bits of BoardMemberPrivileges. An owner has the editor's mask: every bit
  // from 4 to 8192 but for the history from joining.
  static constexpr uint64_t kEditorPrivileges = 0x3FEC;
  static constexpr uint64_t kViewerPrivileges = 0x3000;
  static uint64_t ownerPrivileges() { return kEditorPrivileges; }
  static uint64_t editorPrivileges() { return kEditorPrivileges; }
  static uint64_t viewerPrivileges() { return kViewerPrivileges; }

  // ---- Entities and lists ----
  // The user's entry of this binder, made from the property "user_board".
  std::shared_ptr<QVBinder> binder();
  // Takes the entry and its binder id; none keeps the binder id.
  void setBinder(const std::shared_ptr<QVBinder>& binder);
  // A new entity on every call; none without an owner.
  std::shared_ptr<QVBinderMember> owner() const;
  std::shared_ptr<QVBinderMember> selfMember();
  // The member, other than the user, who opened the binder least recently.
  std::shared_ptr<QVBinderMember> earliestAccessedMember();
  // None while the binder is not loaded. The first read subscribes the
  // member list; its later changes reach the delegates.
  std::optional<QVEntityList<QVBinderMember>> members();
  // As members, for the binder's tags; read once.
  std::optional<QVEntityList<QVTag>> tags();
  // A later answer of the tag subscription.
  void handelRetrieveTagsUpdate(const QVISDKResponseData& data);
  // Whether the user's organisation has bots.
  bool isBotsAvailable();
  bool receiveNotificationOff();
  void setReceiveNotificationOff(bool off);
  bool sendNotificationOff() const;
  void setSendNotificationOff(bool off);
  void clearUnreadMessagesWithCompletion(Completion completion);

  // ---- Commands; each completion is called once ----
  using UrlCompletion = std::function<void(const QVErrorOpt& error, const std::optional<std::string>& url)>;
  using CapCompletion = std::function<void(const QVErrorOpt& error, const std::optional<Json::Value>& groupCap)>;
  // Error 400 without a name (an empty one is sent).
  void renameBinderWithName(const std::optional<std::string>& name, Completion completion);
  void updateDescription(const std::optional<std::string>& text, Completion completion);
  // Uploads a copy of the file in the resource folder.
  void uploadCover(const std::optional<std::string>& path, Completion completion);
  void deleteOrLeaveBinderWithCompletion(Completion completion);
  void updateInviteApprovalByOwner(bool enabled, Completion completion);
  // The "todo" action wins when both flags are set.
  void fetchWebhookUrlWithServiceName(const std::string& serviceName, bool chatUrl, bool todoUrl,
                                      UrlCompletion completion);
  void fetchWebhookChatUrlWithServiceName(const std::string& serviceName, UrlCompletion completion) {
    fetchWebhookUrlWithServiceName(serviceName, true, false, std::move(completion));
  }
  void fetchWebhookTodoUrlWithServiceName(const std::string& serviceName, UrlCompletion completion) {
    fetchWebhookUrlWithServiceName(serviceName, false, true, std::move(completion));
  }
  void fetchOrgCapWithOrgID(const std::string& orgId, CapCompletion completion);
  // Sets isOwnerSupportOwnerDelegate from the capabilities of the owner's organisation.
  void fetchSupportOwnerDelegateStatus();
  // At once when the path is known, else fetched.
  void fetchCoverPathWithCompletionHandler(PathCompletion completion);
  // Leaving local mode (false) reloads the elements of every page model of
  // every handle.
  void setLocalMode(bool localMode);
  // The page models of all live handles, in handle order.
  std::vector<std::shared_ptr<QVPageModel>> pageModels() const;

  // ---- Chat extensions and content search; each waits for the load ----
  // The binder's e-mail address before its "@"; none without one.
  std::optional<std::string> emailAddressPrefix() const;
  // Tag key to value; entries with an empty key or a null value are left out.
  // Sent also when the load failed: the core's answer decides.
  void setTags(const std::map<std::string, Json::Value>& tags, bool avoidDuplicate, Completion completion);
  using MembersCompletion =
      std::function<void(const QVErrorOpt& error, const std::optional<QVEntityList<QVBinderMember>>& members)>;
  // The load's error, if any, and the members.
  void fetchMembersWithCompletionHandler(MembersCompletion completion);
  // The results in the answer's order; on failure the error, the binder and no lists.
  struct SearchResults {
    QVEntityList<QVFeed> feeds;
    QVEntityList<QVPage> pages;
    QVEntityList<QVFile> files;
    QVEntityList<QVFlow> todos;
  };
  using SearchCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVBinder>& binder,
                                              const std::optional<SearchResults>& results)>;
  static constexpr uint64_t kSearchPageSize = 100;
  // Error 400 without a keyword or while the user is not online.
  void searchWithKeyword(const std::optional<std::string>& keyword, uint64_t offset, uint64_t pageSize,
                         SearchCompletion completion);
  void searchWithKeyword(const std::optional<std::string>& keyword, SearchCompletion completion) {
    searchWithKeyword(keyword, 0, kSearchPageSize, std::move(completion));
  }
  // ---- Objects of the binder ----
  // Each the entity when the core has an object of that id and kind here.
  std::shared_ptr<QVPage> pageWithUUID(const std::string& pageId);
  // A QVFile, or a QVSignFile for a signature document.
  std::shared_ptr<QVEntryBase> fileWithUUID(const std::string& fileId);
  std::shared_ptr<QVFeed> feedWithUUID(const std::string& feedId);
  // The listed to-do of that id, the list loaded first.
  std::shared_ptr<QVFlow> todoWithUUID(const std::string& todoId);
  // The entity of this binder of the same kind (flow, page, file, folder,
  // feed) as the one given: by its sequence when it has one ("QUERY_OBJECT_BY_SEQUENCE";
  // no item id when the core gives none), else by its id. None for any other kind.
  std::shared_ptr<QVEntryBase> getMatchedObjectInBinder(const std::shared_ptr<QVEntryBase>& entity);
  // The ids the core gives a new upload ("GET_UPLOAD_FEED_ID"); unchanged
  // unless it succeeds at once.
  void fetchCovertFileUuid(std::string& fileId, std::string& feedId);
  // ---- Page operations ----
  // The page of that sequence anywhere in the binder (a folder would not
  // narrow it).
  std::shared_ptr<QVPage> pageWithSequence(uint64_t sequence);
  // The file, else the page, of that id.
  std::shared_ptr<QVEntryBase> fileOrPageWithUUID(const std::string& itemId);
  // A new file here like the temporary binder's page (whiteboard, image,
  // video, audio, link or note; none for another type) with the page's
  // annotations and thumbnail: its first page, none when the core made none.
  std::shared_ptr<QVPage> clonePageFromTempBinderPage(const std::shared_ptr<QVPage>& tempPage,
                                                      const std::optional<std::string>& name,
                                                      const std::shared_ptr<QVFolder>& folder);
  void rotatePages(const QVEntityList<QVPage>& pages, uint64_t degree);
  bool renamePage(const std::shared_ptr<QVPage>& page, const std::optional<std::string>& name);
  // The pages among entries (anything else is skipped; none is refused with
  // 400); on success every handle hears of them.
  void deletePages(const std::optional<QVEntityList<QVEntryBase>>& entries, Completion completion);
  // A prepared page copy or move request, sent as a command.
  void copyOrMovePagesWithRequest(QVISDKRequest request, Completion completion);
  // Pages deleted by this binder's page area: passed on to every handle.
  void pagesDidDelete(const QVEntityList<QVPage>& pages);

  // ---- Meeting recordings ----
  // The resource of the property "meet_record_resource", carrying a new
  // handle of this binder (its content waits for the binder's load). The same
  // object while anybody holds it; an empty property answers the last one if
  // it is still held. The binder does not hold it: a recording held here
  // would hold a handle, the handle this binder, and the binder would never go.
  std::shared_ptr<QVResource> meetRecordResource();
  // The resources of "meet_record_all_resources", in order, each with a new handle.
  QVEntityList<QVResource> allMeetResources();

  // ---- Folders: one list per sender, told to the sender's delegate ----
  QVBinderFolders& binderFolders();
  std::shared_ptr<QVFolder> folderWithUUID(const std::string& folderId) {
    return binderFolders().folderWithUUID(folderId);
  }
  QVEntityList<QVFolder> subFolders(const std::shared_ptr<QVFolder>& folder, const std::shared_ptr<QVBinderModel>& sender) {
    return binderFolders().subFolders(folder, sender);
  }
  void createFolderWithName(const std::optional<std::string>& name, const std::shared_ptr<QVFolder>& parentFolder,
                            QVBinderFolders::FolderCompletion completion) {
    binderFolders().createFolderWithName(name, parentFolder, std::move(completion));
  }
  void updateFolder(const std::shared_ptr<QVFolder>& folder, const std::optional<std::string>& name,
                    Completion completion) {
    binderFolders().updateFolder(folder, name, std::move(completion));
  }
  void deleteFolder(const std::shared_ptr<QVFolder>& folder, bool recursively, Completion completion) {
    binderFolders().deleteFolder(folder, recursively, std::move(completion));
  }
  // A handle has gone: the lists it asked for end.
  void binderModelDidRelease();

  // ---- Invitations and members; each completion is called once ----
  // The pending invitations, in arrival order. The first call subscribes the
  // list (its later changes reach every handle's delegate); a refused
  // subscription is ended and the next call asks again.
  QVEntityList<QVFeed> pendingInvites();
  // In an organisation whose owners delegate, each invitee is invited by a
  // request of its own, and the completion hears the first error once every
  // answer is in; otherwise one invitation of all. Access type 100 or 200
  // only (400 before anything is sent).
  void inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                const std::optional<std::vector<std::string>>& userIds,
                                const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                const std::optional<std::string>& message, bool emailNotification,
                                bool inviteDirectly, Completion completion);
  void inviteToBinderDirectlyWithEmails(const std::optional<std::vector<std::string>>& emails,
                                        const std::optional<std::vector<std::string>>& uniqueIds,
                                        const std::optional<std::vector<std::string>>& userIds, uint64_t accessType,
                                        const std::optional<std::string>& message, bool emailNotification,
                                        Completion completion);
  void inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                const std::optional<std::vector<std::string>>& uniqueIds,
                                const std::optional<std::vector<std::string>>& userIds,
                                const std::vector<std::shared_ptr<QVEntryBase>>& teams, uint64_t accessType,
                                const std::optional<std::string>& message, bool emailNotification, bool directly,
                                Completion completion);
  // 400 without a member.
  void modifyBinderMember(const std::shared_ptr<QVBinderMember>& member, uint64_t accessType, Completion completion);
  void expelBinderMember(const std::shared_ptr<QVBinderMember>& member, Completion completion);
  void assignOwnerDelegateToMember(const std::shared_ptr<QVBinderMember>& member, bool isDelegate,
                                   Completion completion);
  // Without a member the request names none and the core refuses it.
  void assignBinderOwner(const std::shared_ptr<QVBinderMember>& member, Completion completion);

  // ---- Files (one list per sender), signature documents, public links ----
  QVBinderFiles& binderFiles();
  QVBinderSignatures& binderSignatures();
  QVBinderPublicLinks& binderPublicLinks();
  // The folder the signature documents' order events name. Nothing in the
  // client chooses one, so it stays empty.
  const std::shared_ptr<QVFolder>& currentFileFolder() const { return currentFileFolder_; }

  // ---- Imports and uploads: each completion is called once ----
  // The fraction done, 0 to 1.
  using CreateProgress = std::function<void(float fraction)>;
  using FileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFile>& file)>;
  // The file a pending first answer names by "file_id"; none otherwise.
  std::shared_ptr<QVFile> pendingFileOf(const QVISDKResponsePtr& immediate);
  // The first "item_id" of a success's "file_id" list; empty without one.
  static std::string createdFileId(const QVISDKResponsePtr& answer);
  // Each create returns the file a pending first answer names, else none;
  // refused arguments are error 400 and send nothing. Paths are sent as
  // copies in the resource folder; a folder of null is the top level.
  std::shared_ptr<QVFile> createWhiteboardFile(uint64_t width, uint64_t height, const std::optional<std::string>& name,
                                               const std::shared_ptr<QVFolder>& parentFolder, Completion completion);
  std::shared_ptr<QVFile> createUrlFile(const std::optional<std::string>& url, const std::optional<std::string>& name,
                                        const std::shared_ptr<QVFolder>& parentFolder, Completion completion);
  // Without a name, the base name of the image's copy.
  std::shared_ptr<QVFile> createImageFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                          uint64_t width, uint64_t height,
                                          const std::optional<std::string>& thumbnailPath,
                                          const std::optional<std::string>& originalImage,
                                          const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
                                          Completion completion);
  std::shared_ptr<QVFile> createWebFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                        const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
                                        Completion completion);
  std::shared_ptr<QVFile> createVideoFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                          uint64_t width, uint64_t height,
                                          const std::optional<std::string>& thumbnailPath,
                                          const std::optional<std::string>& backgroundPath, uint64_t mediaDuration,
                                          const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
                                          Completion completion);
  // The completion also hears the file made.
  std::shared_ptr<QVFile> createClipFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                         uint64_t width, uint64_t height, const std::optional<std::string>& thumbnailPath,
                                         const std::optional<std::string>& backgroundPath,
                                         const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
                                         FileCompletion completion);
  std::shared_ptr<QVFile> createAudioFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                          const std::optional<std::string>& thumbnailPath,
                                          const std::optional<std::string>& backgroundPath, uint64_t mediaDuration,
                                          const std::shared_ptr<QVFolder>& parentFolder, CreateProgress progress,
                                          Completion completion);
  // Tag name to text; a tag without text is left out. No tags: error 400
  // "can't found tags".
  std::shared_ptr<QVFile> createGeoLocation(const std::optional<std::string>& path, uint64_t pageWidth,
                                            uint64_t pageHeight, const std::optional<std::string>& name,
                                            const std::shared_ptr<QVFolder>& parentFolder,
                                            const std::optional<std::string>& thumbnailPath,
                                            const std::optional<std::map<std::string, std::optional<std::string>>>& tags,
                                            CreateProgress progress, Completion completion);
  // The common sender of the creates: pending answers report the fraction
  // done; the success names the file made ("file_id"[0]."item_id").
  std::shared_ptr<QVFile> createPageWithRequest(QVISDKRequest request, CreateProgress progress,
                                                FileCompletion completion);
  // Uploads a file under the ids of its placeholder (else new ids from the
  // core); progress hears bytes sent and the total. A success without a file
  // is error 500.
  std::shared_ptr<QVFile> uploadFile(const std::optional<std::string>& path, const std::optional<std::string>& name,
                                     const std::shared_ptr<QVFolder>& parentFolder, ProgressHandler progress,
                                     FileCompletion completion);
  // The placeholder of a file still being prepared here, listed in the
  // binder's feeds and its folder's file lists; none for an empty or taken
  // name or when the core gives no ids.
  std::shared_ptr<QVConvertFeed> startConvertFile(const std::string& name, uint64_t fileLength,
                                                  const std::shared_ptr<QVFolder>& folder,
                                                  const std::shared_ptr<QVFlow>& flow);
  // A placeholder of that name whose preparation is not done.
  bool isFileDownloadingWithFileName(const std::string& name);
  // Always false.
  bool updateConvertFileProgress(const std::string& name, float progress);
  void cancelConvertFileWithName(const std::string& name);
  // Failures are only logged.
  void cancelUploadFile(const std::shared_ptr<QVFile>& file);

  // ---- Resources: copies into binders, a feed's resource deleted ----
  // Each copy refuses (400, nothing sent) without its resource or feed and
  // its target: the new binder's name, or the target binder's id (a QVBinder's
  // or a handle's binderId). A folder of null copies to the top level.
  void copyResourceToNewBinder(const std::shared_ptr<QVResource>& resource, const std::optional<std::string>& name,
                               Completion completion);
  void copyResourceToFolder(const std::shared_ptr<QVResource>& resource, const std::shared_ptr<QVFolder>& folder,
                            const std::optional<std::string>& toBinderId, Completion completion);
  void copyResourceOfFeedToNewBinder(const std::shared_ptr<QVFeed>& feed, const std::optional<std::string>& name,
                                     Completion completion);
  void copyResourceOfFeedToBinder(const std::shared_ptr<QVFeed>& feed, const std::optional<std::string>& toBinderId,
                                  Completion completion);
  // Sends a prepared copy request as a command.
  void copyResourceRequest(QVISDKRequest request, Completion completion);
  // The create of a new file like the page; none for a type without one.
  std::shared_ptr<QVFile> newFileLike(const std::shared_ptr<QVPage>& page, const std::string& name,
                                      const std::shared_ptr<QVFolder>& folder);
  QVISDKRequest resourceCopyRequest(const char* sourceKey, const std::string& sourceId, const char* targetKey,
                                    const std::string& target, const std::shared_ptr<QVFolder>& folder) const;
  // NO when refused at once (no feed: 400 "feed can't be nil"); a pending
  // delete is YES and its outcome reaches only the completion.
  bool deleteBinderResourceOfFeed(const std::shared_ptr<QVFeed>& feed, Completion completion);

  // ---- Comments: the binder's chat messages ----
  // The comment a pending create names (from the list when it is there, else
  // new), or none. Each completion is called once, with the final answer.
  // Error 400 without text and rich text.
  std::shared_ptr<QVComment> createCommentOffline(const std::optional<std::string>& text,
                                                  const std::optional<std::string>& bbcodeText,
                                                  const std::vector<std::string>& mentionedUserIds,
                                                  const std::shared_ptr<QVEntryBase>& originalBaseObject,
                                                  Completion completion);
  // "[Audio]" with a copy of the recording; the description is not sent.
  void createVoiceComment(const std::string& path, uint64_t duration, const std::string& description,
                          const std::shared_ptr<QVEntryBase>& originalBaseObject, Completion completion);
  void createInstantComment(const std::optional<std::string>& text, Completion completion);
  void copyComment(const std::optional<std::string>& text, const std::optional<std::string>& bbcodeText,
                   const std::shared_ptr<QVBinder>& toBinder, Completion completion);
  // The call-log entry of a call between two members, kept by the signed-in
  // user's object for this binder.
  std::shared_ptr<QVComment> createUCCall(const std::shared_ptr<QVBaseMember>& callOut,
                                          const std::shared_ptr<QVBaseMember>& callIn, uint64_t startTime,
                                          uint64_t endTime, int status, Completion completion);
  // Without a rich text the rich text is left as it is.
  void updateComment(const std::string& commentId, const std::optional<std::string>& text,
                     const std::optional<std::string>& richText, const std::vector<std::string>& mentionedUserIds,
                     Completion completion);
  void deleteComment(const std::string& commentId, Completion completion);
  void sendTypingIndication();
  // The binder's comments; the first call subscribes the list (its changes
  // reach every handle's delegate). A meeting's first list is in order of
  // creation. A refused list is forgotten, so that the next call asks again.
  QVEntityList<QVComment> allComments();
  uint64_t commentsCount() const { return propertyUInt64ValueWithName("comment_count"); }

  // ---- The binder's activity feed ----
  using TokenCompletion = std::function<void(const QVErrorOpt& error, const std::optional<std::string>& token)>;
  uint64_t feedCount() const;
  // The newest feed, tracked; none when the binder has none.
  std::shared_ptr<QVFeed> firstFeed();
  // Feeds around a start feed (none: the newest), tracked, in the answer's order.
  QVEntityList<QVFeed> getFeedsWithStartFeed(const std::shared_ptr<QVFeed>& startFeed, uint64_t preFeedCount,
                                             uint64_t nextFeedCount);
  // Read at once (the tracked instance of a known id, else a new untracked
  // one); none for a binder without an id, empty when the read failed.
  std::optional<QVEntityList<QVFeed>> feedsOfPage(const std::shared_ptr<QVPage>& page);
  std::optional<QVEntityList<QVFeed>> favoriteFeeds();
  std::optional<QVEntityList<QVFeed>> mentionMeFeeds();
  // A new entity of the feed of that sequence, untracked.
  std::shared_ptr<QVFeed> feedWithSequence(uint64_t sequence);
  // The binder's other members (not teams) with the time each read the
  // feed, in the core's order; empty when the core lists none.
  QVEntityList<QVBinderMemberForFeed> binderMembersForFeed(const std::shared_ptr<QVFeed>& feed);
  // ObjectFeedStatus: pending 10, approved 20, denied 30.
  void updateStatusOfFeed(const std::shared_ptr<QVFeed>& feed, unsigned status, Completion completion);
  void createWebAppTokenWithFeed(const std::shared_ptr<QVFeed>& feed, TokenCompletion completion);
  // One live subscription ("RETRIEVE_BOARD_FEEDS_V1"), ended with the
  // implementation; its changes reach every handle. A refused one keeps the
  // known feeds, and the next call asks again.
  void subscribeFeedsWithCompletion(Completion completion);
  const std::string& subscribeFeedsRequest() const { return subscribeFeedsRequest_; }
  // One answer of the subscription.
  void handelRetreveFeedsUpdate(QVISDKResponse& answer);
  // A full answer: its ids become the tracked feeds.
  void handelRetreveFeedsResponse(QVISDKResponse& answer);
  // The feed that made the comment's flow; none without one.
  std::shared_ptr<QVFeed> originalFeedForComment(const std::shared_ptr<QVComment>& comment);
  void favoriteFeed(const std::shared_ptr<QVFeed>& feed, bool favorite, Completion completion);
  bool isTodoFeed(const std::shared_ptr<QVFeed>& feed) const;
  // Deletes what the feed stands for (its resource, files, comment, to-do or
  // attachment); a feed of any other kind is error 400. Always YES.
  bool deleteFeed(const std::shared_ptr<QVFeed>& feed, Completion completion);

  // The binder's feeds and to-dos by id, as their areas fill them.
  QVEntityMap<QVFeed>& feedsMap() { return feedsMap_; }
  QVEntityMap<QVFlow>& todosMap() { return todosMap_; }

 private:
  static constexpr int kStateNone = QVISDKResponseData::kBinderStateNone;
  static constexpr int kStateReady = QVISDKResponseData::kBinderStateReady;
  static constexpr int kStateUpToDate = QVISDKResponseData::kBinderStateUpToDate;
  static constexpr int kStateMeetUpToDate = QVISDKResponseData::kBinderStateMeetUpToDate;

  // Calls tell with each registered handle and its delegate, in registration
  // order, over a snapshot taken first; forgets the handles that have gone.
  void fanOut(const std::function<void(QVBinderModel& handle, QVBinderModelDelegate& delegate)>& tell);
  // Handles are made per call: the lists keep only those still alive.
  void dropReleasedHandles();
  void handleSuccessState(int newState);
  void handleFailure(const QVISDKResponse& answer, bool hasState, int newState);
  // Calls every waiting completion once, in the order given, and empties the
  // lists first, so a completion that subscribes again waits anew.
  void finishLoad(const QVErrorOpt& error, bool loadCompletions);
  // Forgets the live subscription and drops its handler in the wrapper.
  void forgetSubscription();
  // The user's entry of this binder, else the binder list's, which it keeps.
  std::shared_ptr<QVBinder> entryOrListed();
  // A request under a new id, of this binder unless told another object.
  QVISDKRequest binderRequest(const std::string& type) const { return binderRequest(type, objectId()); }
  static QVISDKRequest binderRequest(const std::string& type, const std::string& objectId);
  // Subscribes the list "property" of the binder; the first full answer goes
  // to first, later ones to later, a failure to failed.
  std::string subscribeList(const std::string& property, std::function<void(const QVISDKResponseData& data)> first,
                            std::function<void(const QVISDKResponseData& data)> later, std::function<void()> failed);
  void handleMembersUpdate(const QVISDKResponseData& data);
  void handelRetrevePendingInvitesUpdate(const QVISDKResponseData& data);
  // A member operation of type with the member as item id (when itemId) and data.
  void sendMemberRequest(const char* operation, const std::shared_ptr<QVBinderMember>& member, const std::string& type,
                         bool itemId, const char* key, const Json::Value& value, Completion completion);
  // The item id of the binder's object of that type and sequence; empty when none.
  std::string itemIdWithSequence(const std::string& type, uint64_t sequence);

  // The key of the registry entry, which an empty binder id does not give.
  std::string registryKey_;
  QVDelegateMap<QVBinderModel, QVBinderModelDelegate> delegateMap_;
  std::vector<std::weak_ptr<QVBinderModel>> binderModelArray_;
  std::string subscribeBoardRequestId_;
  int stateImp_ = kStateNone;
  QVErrorOpt binderLoadError_;
  std::vector<Completion> loadCompletions_;
  std::vector<SubscribeCompletion> loadBoardCompleteArray_;
  QVEntityMap<QVBinderMember> binderMembersMap_;
  QVEntityList<QVBinderMember> binderMembers_;
  // The live member subscription; empty when none is.
  std::string membersRequestId_;
  // Present from the first pendingInvites call while its subscription lives.
  std::optional<QVEntityMap<QVFeed>> pendingInviteMap_;
  QVEntityList<QVFeed> pendingInvites_;
  std::optional<QVEntityMap<QVTag>> tagsMap_;
  QVEntityList<QVTag> tags_;
  std::shared_ptr<QVBinder> privateBinder_;
  std::shared_ptr<QVBinderMember> selfMemberCatch_;
  std::shared_ptr<QVBinderMember> earliestAccessedMemberCatch_;
  std::shared_ptr<QVBinderFolders> binderFolders_;
  std::shared_ptr<QVBinderFiles> binderFiles_;
  std::shared_ptr<QVBinderSignatures> binderSignatures_;
  std::shared_ptr<QVFolder> currentFileFolder_;
  std::shared_ptr<QVBinderPublicLinks> binderPublicLinks_;
  std::weak_ptr<QVResource> meetRecordResourceCatch_;
  // A "CREATE_FILE" of type: "silent" when the user muted the binder,
  // "supress_feed", and the folder as item id.
  QVISDKRequest createFileRequest(const std::string& type, const std::shared_ptr<QVFolder>& parentFolder);
  // A comment command; "silent" when the user muted the binder and the
  // command asks for it. The comment a pending answer names, or none.
  std::shared_ptr<QVComment> sendCommentRequest(QVISDKRequest request, bool silentWhenMuted, Completion completion);
  void sortCommentsByCreation();
  void handelRetreveCommentsUpdate(const QVISDKResponseData& data);
  // Present from the first allComments call while its subscription lives.
  std::optional<QVEntityMap<QVComment>> commentsMap_;
  QVEntityList<QVComment> comments_;
  QVEntityMap<QVFeed> feedsMap_;
  // The live feed subscription; empty when none is.
  std::string subscribeFeedsRequest_;
  // The tracked feed of the id, made (and tracked) when there is none.
  std::shared_ptr<QVFeed> trackedFeed(const std::string& feedId);
  std::shared_ptr<QVFeed> knownOrNewFeed(const std::string& feedId) const;
  // The feeds of a paging answer, tracked.
  QVEntityList<QVFeed> pagedFeeds(QVISDKRequest request);
  // The feeds of list property read at once through reader (this binder, or
  // a page of it).
  std::optional<QVEntityList<QVFeed>> listedFeeds(QVEntryBase& reader, const std::string& property, bool subscribed);
  QVEntityMap<QVFlow> todosMap_;
  bool needSupressFeedImp_ = false;
  bool hasBoardOwnerDelegate_ = false;

  // ---- Meetings, transactions and to-dos of the binder ----
 public:
  // Whether the binder is a call.
  bool isInCall() const { return propertyBoolValueWithName("iscall"); }
  // Invite and delete go through the binder's meeting view (error 400 for a
  // binder that is no meeting); each completion is called once.
  void inviteToMeetWithEmails(const std::optional<std::vector<std::string>>& emails,
                              const std::optional<std::vector<std::string>>& userIds,
                              const std::vector<std::shared_ptr<QVEntryBase>>& teams, Completion completion);
  // Error 400 without a name. The rule is sent only when it differs from the
  // meeting's; automatic recording only when recordingState says on or off.
  void updateWithName(const std::optional<std::string>& name, uint64_t startTime, uint64_t endTime,
                      const std::optional<std::string>& agenda, const std::optional<std::string>& rrule,
                      int recordingState, Completion completion);
  void deleteMeetWithCompletionHandler(Completion completion);
  // The binder's transactions. The first call subscribes the list (its later
  // changes reach every handle's delegate); a refused subscription is ended
  // and the next call asks again.
  QVEntityList<QVTransaction> transactions();

  // The binder's to-dos, loaded and subscribed once by the first read (or
  // again after a refused load); their changes reach every handle's delegate.
  QVEntityList<QVFlow> todos();
  QVEntityList<QVFlow> openTodos() { return filteredTodos("is_open"); }
  QVEntityList<QVFlow> completedTodos() { return filteredTodos("is_complete"); }
  // Drops the list and subscribes it anew, ending the earlier subscription.
  void loadAllTodo();
  using TodoCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFlow>& todo)>;
  // Error 400 without a title. The to-do of the immediate answer, if it names one.
  std::shared_ptr<QVFlow> createTodoWithTitle(const std::optional<std::string>& title,
                                              const std::vector<std::string>& mentionedUserIds,
                                              TodoCompletion completion);
  // Error 400 without a to-do or a binder.
  void copyTodo(const std::shared_ptr<QVFlow>& todo, const std::shared_ptr<QVBinder>& toBinder,
                Completion completion);
  // NO without a to-do, or when the core refuses at once; a queued request is YES.
  bool moveTodo(const std::shared_ptr<QVFlow>& todo, const std::shared_ptr<QVFlow>& beforeTodo);
  // The ids of the flows among entries, in order; NO as for moveTodo.
  bool reorderOpenedTodos(const std::optional<std::vector<std::shared_ptr<QVEntryBase>>>& entries);
  // Plain to-dos and pure flows; any other kind is refused with 400.
  void deleteTodo(const std::shared_ptr<QVFlow>& todo, Completion completion);
  // A new entity of the to-do of that sequence (the list loaded first).
  std::shared_ptr<QVFlow> todoWithSequence(uint64_t sequence);
  // The flow of that id when the core has one here.
  std::shared_ptr<QVFlow> todoFlowWithClientUUID(const std::string& itemId);

 private:
  QVEntityList<QVFlow> filteredTodos(const char* filter);
  void handelRetreveTodosResponse(QVISDKResponse& answer);
  void handelRetreveTodosUpdate(QVISDKResponse& answer);
  // The listed to-do of the id, else a new entity of it; none for an empty id.
  std::shared_ptr<QVFlow> listedOrNewTodo(const std::string& todoId);
  // A reorder request answered: YES unless the core refused at once.
  bool sendReorder(QVISDKRequest request);

  // The live to-do subscription; empty while the list is not loaded.
  std::string todosRequestId_;
  QVEntityList<QVFlow> totalTodos_;
  // Present from the first transactions call while its subscription lives.
  std::optional<QVEntityMap<QVTransaction>> transactionsMap_;
  QVEntityList<QVTransaction> transactionsArray_;
  // The binder's meeting view, else the binder (whose meeting calls refuse).
  std::shared_ptr<QVBinder> meetView();
};
