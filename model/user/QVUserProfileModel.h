// The signed-in user's own profile: the facts the interface shows (signature
// and initials images, e-mail verification, a pending organisation invitation,
// the organisation's branding and feature flags, the user's tags), the
// capability records of the user and of a meeting's owner, application
// resources, and signing out. Several models may live at once; each subscribes,
// caches and answers by itself. Profile facts are read live from the core; only
// the organisation tags and the tag list are kept.
//
// Made by initWithDelegate only. Main thread only. A request holds its model
// until its answer (see QVEntryBase::sendCommandRequest).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/entry/QVEntryBase.h"
#include "model/records/QVImageData.h"

class QVBinder;
class QVFeed;
class QVOrgPublicBinder;
class QVTag;
class QVTeam;
class QVUserProfileModelDelegate;

class QVUserProfileModel : public QVEntryBase {
 public:
  // The error, or the capability record (absent when the answer holds none).
  using CapCompletion = std::function<void(const QVErrorOpt& error, const std::optional<Json::Value>& cap)>;
  using PathCompletion = QVEntryBase::PathCompletion;
  using LogoutCompletion = std::function<void(bool success, const QVErrorOpt& error)>;
  // The error, or the services of the user's plan (absent when the answer
  // names none).
  using ServicesCompletion = std::function<void(const QVErrorOpt& error, const std::optional<Json::Value>& services)>;

  // The error code of an argument the model refuses; nothing is sent then.
  static constexpr uint64_t kRefusedArgument = 400;

  // A model of the current user's profile; the delegate, not held, hears its
  // changes.
  static std::shared_ptr<QVUserProfileModel> initWithDelegate(
      const std::shared_ptr<QVUserProfileModelDelegate>& delegate);

  // Ends the user and organisation subscriptions.
  ~QVUserProfileModel() override;

  std::shared_ptr<QVUserProfileModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVUserProfileModelDelegate>& delegate) { delegate_ = delegate; }

  // ---- Profile facts ----
  // The organisation's tags as one JSON object, kept once read; absent (and
  // read again next time) while the user has none that parse.
  std::optional<Json::Value> orgTagsInfo();
  // The application configuration that the model wrapper keeps, as one JSON
  // object, kept once read; absent (and read again next time) while there is
  // none that parses.
  std::optional<Json::Value> appTagsInfo();
  // From a "data:image/png;base64," text or a file path.
  std::optional<QVImageData> signature() const;
  // From a file path only.
  std::optional<QVImageData> signatureAB() const;
  bool hasBranding() const { return orgBool("org_has_branding"); }
  // NO only for a branded organisation whose "Show_Note_Watermark" tag is "0".
  bool haveBrandingRecordClipWaterMark() const;
  std::string brandingRecordClipWaterMarkPath() const { return orgString("branding_record_water_mark_path"); }
  std::string brandingBinderCoverPath() const { return orgString("branding_binder_cover_path"); }
  bool hasSignature() const { return propertyBoolValueWithName("has_signature"); }
  bool hasSignatureAB() const { return propertyBoolValueWithName("has_initials"); }
  bool isEmailVerified() const { return propertyBoolValueWithName("is_email_verified"); }
  bool isOrgInvited() const { return propertyBoolValueWithName("is_org_invited"); }
  // The current user's organisation, read at each call; empty with nobody
  // signed in.
  std::string orgId() const;
  bool hasSIPCall() const { return orgBool("org_has_sip"); }
  // The core has finished subscribing the user's organisation.
  bool isOrgUptoDate() const { return propertyBoolValueWithName("ORG_HAS_SUBSCRIBED"); }
  bool hideQuorvelLogo() const { return orgBool("org_is_hide_quorvel_logo"); }
  // Binder owners may name a delegate.
  bool hasOwnerDelegate() const { return orgBool("org_has_board_owner_delegate"); }
  uint64_t lastMentionmeTimestamp() const { return propertyUInt64ValueWithName("latest_mentionme_time"); }

  // The user's tags, in no defined order. The first read subscribes the list
  // (ended with the model); later reads send nothing.
  QVEntityList<QVTag> tags();
  // Applies one later answer of the tag list and tells the delegate.
  void handleRetrieveTagsUpdate(const QVErrorOpt& error, const QVISDKResponsePtr& response);

  // ---- Lists, each made on its first use and kept current by its
  // subscription ----
  // Binders in which the user was mentioned, in arrival order. Read from the
  // core again until a subscription runs and a read has succeeded; a read
  // leaves no subscription behind in the core.
  QVEntityList<QVBinder> mentionMeBinder();
  // The last feeds of the user's favourite binders, read likewise.
  QVEntityList<QVFeed> favoriteFeeds();
  // Reports the list's later changes to the delegate. No error once the
  // subscription runs (at once when it runs already); after an error the next
  // call subscribes again.
  void subscribeMentionMeBinderWithCompletion(Completion completion);
  void subscribeFavoriteFeedsWithCompletion(Completion completion);
  // The organisation's public binders and teams: loaded and subscribed on the
  // first read only, also when that load failed.
  QVEntityList<QVOrgPublicBinder> publicBinders();
  QVEntityList<QVTeam> publicTeams();

  // ---- Settings, follows and services ----
  // 400 "meet name can't be empty" for an empty name.
  void createPersonalMeetWithName(const std::string& name, Completion completion);
  void updateMeetNotificationLevel(uint64_t level, Completion completion);
  void updateBinderNotificationLevel(uint64_t level, Completion completion);
  void enableEmailNotification(bool enable, Completion completion);
  // Without a binder (or one without object id) the user's mentions go as a whole.
  void dismissMentionMeWithBinder(const std::shared_ptr<QVBinder>& binder, Completion completion);
  // 400 without a binder.
  void followPublicBinder(const std::shared_ptr<QVOrgPublicBinder>& binder, Completion completion);
  // A binder the user keeps itself is unfollowed at the user, else at the
  // organisation.
  void unFollowPublicBinder(const std::shared_ptr<QVOrgPublicBinder>& binder, Completion completion);
  void sendOrgDescriptionEmailWithCompletion(Completion completion);
  // 400 "subject or message can't be nil" when either is empty.
  void sendFeedbackWithSubject(const std::string& subject, const std::string& message, Completion completion);
  void fetchGlobalServicesWithCompletionHandler(ServicesCompletion completion);
  // The local paths of the organisation's branding resources.
  void fetchBrandingRecordClipWaterMarkPathWithCompletionHandler(PathCompletion completion);
  void fetchbBrandingBinderCoverPathWithCompletionHandler(PathCompletion completion);

  // ---- Organisation membership ----
  // Creates an organisation owned by the user; 400 "user is not online" unless
  // online. Success completes once the user belongs to an organisation: at
  // once when the core already says so, else when the user subscription
  // reports the organisation changed.
  void createOrg(const std::string& name, const std::string& planCode, Completion completion);
  // The same for accepting an invitation; an empty id is refused (error 400).
  void acceptOrgInvitationWithOrgId(const std::string& orgId, Completion completion);
  // Sent without waiting for an answer; nothing for an empty id.
  void declineOrgInvitationWithOrgId(const std::string& orgId);
  // Invites into the user's organisation; 400 without a list (an empty list of
  // addresses is sent, an empty list of user ids is refused).
  void inviteOrgMemberByEmails(const std::optional<std::vector<std::string>>& emails, Completion completion);
  void inviteOrgMemberByUserIds(const std::optional<std::vector<std::string>>& userIds, Completion completion);
  // Sends the caller's invitation request text under the caller's request id;
  // 400 for a text that is no JSON object (nothing is sent then).
  void inviteOrgMemberWithRequest(const std::string& request, const std::string& requestId, Completion completion);

  // ---- The user and organisation subscriptions, opened by initWithDelegate
  // and ended with the model ----
  void subscribeUser();
  void subscribeGroup();
  void unSubscribeUser();
  void unsubscribeGroup();
  const std::string& subscribeUserRequestId() const { return subscribeUserRequestId_; }
  const std::string& subscribeGroupRequestId() const { return subscribeGroupRequestId_; }
  // Completions waiting for the user's organisation, called with no error when
  // the user subscription reports the organisation changed.
  std::vector<Completion>& joinOrgCompletionBlocks() { return joinOrgCompletionBlocks_; }

  // ---- The audit log ----
  // Subscribes the user's audit log: new entries reach the delegate one by
  // one. The completion is called once: no error when the core confirms the
  // subscription (or at once while one runs), else the error, after which the
  // next call subscribes again.
  void subscribeAuditLogWithCompletionHandler(Completion completion);
  // Ends it; no entry reaches the delegate after the call.
  void unSubscribeAuditLogWithCompletionHandler(Completion completion);
  const std::string& auditLogSubscribeRequestId() const { return auditLogSubscribeRequestId_; }

  // ---- Requests ----
  void fetchUserCapWithCompletionHandler(CapCompletion completion);
  void fetchSessionOwnerCap(const std::string& sessionKey, CapCompletion completion);
  // The local path of a resource of the application configuration, which the
  // core downloads.
  void fetchAppConfigResourceWithName(const std::string& name, PathCompletion completion);
  // Signs the user out at the server: (true, none) or (false, the error).
  void logoutWithCompletion(LogoutCompletion completion);
  // Signs the user out on this machine only.
  void localLogoutWithCompletion(Completion completion);

  // ---- Changes of the own profile; an absent text is left out ----
  void clearUserProfilePictureWithCompletion(Completion completion);
  // The three sizes of the picture reach the core as copies in the user's
  // folder, removed with the final answer; a file that cannot be copied is
  // sent by its own path and left alone.
  void updateUserProfilePicture(const std::optional<std::string>& picture, const std::optional<std::string>& picture2x,
                                const std::optional<std::string>& picture4x, Completion completion);
  void updateUserProfileWithFirstName(const std::optional<std::string>& firstName,
                                      const std::optional<std::string>& lastName,
                                      const std::optional<std::string>& name, Completion completion);
  void updateUserProfileWithPhoneNumber(const std::optional<std::string>& phoneNumber, Completion completion);
  void updateUserProfileWithWorkPhoneNumber(const std::optional<std::string>& phoneNumber, Completion completion);
  void updateUserProfileWithEmail(const std::optional<std::string>& email, Completion completion);
  void updateUserProfileWithTitle(const std::optional<std::string>& title, Completion completion);
  // An empty alias is sent without "alias".
  void updateUserAlias(const std::string& alias, Completion completion);
  // 400 "password can't be nil" when either is empty. The passwords are never
  // logged.
  void changePassword(const std::string& oldPassword, const std::string& newPassword, Completion completion);
  // 400 unless the user is online.
  void resendVerifyEmailWithCompletionHandler(Completion completion);
  void deleteUserSignatureWithCompletion(Completion completion);
  void deleteUserSignatureABWithCompletion(Completion completion);
  // The removal of the signature of the earlier server interface.
  void deleteUserSignature_old_interface_WithCompletion(Completion completion);

  // ---- Signature and initials ----
  // The image's PNG bytes reach the core in a file of the user's private
  // folder, removed with the final answer. 400 "signature image can't be nil"
  // without an image or with one that is no PNG.
  void updateUserSignatureWithImage(const std::optional<QVImageData>& image, Completion completion);
  void updateUserSignatureABWithImage(const std::optional<QVImageData>& image, Completion completion);
  // Removes the earlier interface's signature too, without waiting for it.
  void setUserSignatureWithImage(const std::optional<QVImageData>& image, Completion completion);
  void setUserSignatureABWithImage(const std::optional<QVImageData>& image, Completion completion);
  // The signature as a local file. A file made from a data text lies in the
  // user's private folder and is removed when the completion returns; a
  // caller that needs it later copies it there.
  void fetchUserSignatureWithCompletion(PathCompletion completion);
  void fetchUserSignatureABWithCompletion(PathCompletion completion);

  // ---- The user's tags; 400 for an empty text or an absent tag ----
  void createTagsWithKey(const std::string& key, const std::string& value, Completion completion);
  void updateTag(const std::shared_ptr<QVTag>& tag, const std::string& value, Completion completion);
  void deleteTag(const std::shared_ptr<QVTag>& tag, Completion completion);

 private:
  struct Token {};

 public:
  QVUserProfileModel(Token, std::string objectId);

 private:
  bool orgBool(const std::string& name) const { return propertyBoolValueWithName(name, orgId()); }
  std::string orgString(const std::string& name) const { return propertyStringValueWithName(name, orgId()); }
  // The bytes after the first "data:image/png;base64," of text, characters
  // outside the Base64 alphabet skipped; absent without the marker.
  static std::optional<std::string> decodePngDataText(const std::string& text);
  // The model wrapper's signed-in user at this moment; empty with nobody.
  static std::string wrapperUserId();
  // A request of type to objectId with the members of data.
  static QVISDKRequest makeRequest(const std::string& type, const std::string& objectId,
                                   const Json::Value& data = Json::Value());
  // A profile request of type with data, answered through the command helper;
  // done gets the error or the answer's data.
  void sendProfileRequest(const std::string& type, const Json::Value& data,
                          std::function<void(const QVErrorOpt& error, const QVISDKResponseData& data)> done);
  // UPDATE_ME-like request of type to the user with the given members.
  void sendUpdate(const std::string& type,
                  std::initializer_list<std::pair<const char*, const std::optional<std::string>*>> members,
                  Completion completion);
  void fetchCap(const std::string& type, const Json::Value& data, CapCompletion completion);

  void sendImage(const std::string& type, const std::string& key, const std::optional<QVImageData>& image,
                 Completion completion);
  // Sends a request whose success completes when the user has an organisation.
  void sendJoinOrg(QVISDKRequest request, Completion completion);
  void inviteOrgMembers(const char* key, const std::vector<std::string>& members, Completion completion);
  // Opens a core subscription of type under a new id whose later answers go
  // to handle; its handler goes with the model.
  std::string openSubscription(const std::string& type, const std::string& objectId, bool subscribeOption,
                               void (QVUserProfileModel::*handle)(const QVISDKResponsePtr& answer));
  // Tells the core to end the subscription of requestId; nothing for none.
  static void endSubscription(const std::string& type, const std::string& requestId, const std::string& objectId);
  // One list of the model: its entities in arrival order and by list id.
  template <typename Entity>
  struct KeptList {
    bool made = false;
    QVEntityList<Entity> array;
    QVEntityMap<Entity> map;
    // A read has not failed since the last one.
    bool isInit = false;
    // The running subscription; empty while none runs.
    std::string subscribeRequestId;
  };
  template <typename Entity>
  using ListSelectors = QVListSelectors<QVUserProfileModelDelegate, QVUserProfileModel, Entity>;
  // The list as the core holds it now, read until a subscription runs and a
  // read succeeded; options are added to the read.
  template <typename Entity>
  QVEntityList<Entity> readList(KeptList<Entity> QVUserProfileModel::*list, const char* key, const Json::Value& options,
                                const QVCreateObject<Entity>& create);
  template <typename Entity>
  void subscribeList(KeptList<Entity> QVUserProfileModel::*list, const char* key, ListSelectors<Entity> selectors,
                     QVCreateObject<Entity> create, Completion completion);
  // The organisation's list: loaded and subscribed on the first call.
  template <typename Entity>
  QVEntityList<Entity> readOrgList(KeptList<Entity> QVUserProfileModel::*list, const char* key,
                                   ListSelectors<Entity> selectors, QVCreateObject<Entity> create);
  // An entry-base command of type to objectId with data.
  void sendSetting(const std::string& type, const Json::Value& data, Completion completion);
  void handleUserUpdate(const QVISDKResponsePtr& answer);
  void handleGroupUpdate(const QVISDKResponsePtr& answer);

  std::weak_ptr<QVUserProfileModelDelegate> delegate_;
  std::string subscribeUserRequestId_;
  std::string subscribeGroupRequestId_;
  std::vector<Completion> joinOrgCompletionBlocks_;
  std::string auditLogSubscribeRequestId_;
  std::optional<Json::Value> orgInfo_;
  std::optional<Json::Value> appInfo_;
  std::optional<QVEntityMap<QVTag>> tagsMap_;
  QVEntityList<QVTag> tagsArray_;
  KeptList<QVBinder> mentionMeBinders_;
  KeptList<QVFeed> favoriteFeeds_;
  KeptList<QVOrgPublicBinder> publicBinders_;
  KeptList<QVTeam> publicTeams_;
};
