// The editing model of one page: it follows the page in the core and tells
// its delegate of changes, keeps the page's annotation elements and position
// comments as lists that follow the core's pushes, holds the page editor lock
// (renewed every 300 seconds while wanted), and sends the requests that change
// the page's elements and comments. Item id: the page id; object id: the
// binder id. Made with initWithPage; main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"
#include "model/page/QVPageModelDelegate.h"

class QVBinderModel;
class QVComment;
class QVFeed;
class QVPage;
class QVPageElement;
class QVPagePositionComment;

class QVPageModel : public QVEntryBase {
 protected:
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // Between two requests of the editor lock while it is wanted.
  static constexpr std::chrono::seconds kEditorLockRenewal{300};

  QVPageModel(Passkey, const std::shared_ptr<QVPage>& page);
  // initWithPage:delegate: (delegate may be null), already subscribed.
  static std::shared_ptr<QVPageModel> initWithPage(const std::shared_ptr<QVPage>& page,
                                                   const std::shared_ptr<QVPageModelDelegate>& delegate);
  // Ends the page subscription, and gives the editor lock up while it is held.
  ~QVPageModel() override;

  // ---- The page's subscription ----
  // Nothing while subscribed.
  void subscribe();
  void unsubscribe();
  const std::optional<QVISDKRequest>& pageSubscribeRequest() const { return pageSubscribeRequest_; }

  // ---- Lists ----
  // The element list: subscribed at the first call, a copy each time.
  QVEntityList<QVPageElement> elements();
  // Ends the element subscription; the next elements subscribes anew.
  void reloadElement();
  QVEntityList<QVPagePositionComment> pagePositionComments();
  const std::string& subscribeElementsRequestId() const { return elements_ ? elements_->requestId : kNone; }

  unsigned type();
  bool isSignPageModel();
  // The model itself for a signature page model, else null.
  virtual std::shared_ptr<QVPageModel> signPageModel();
  bool rotatePageWidthDegree(uint64_t degree);

  // ---- Editor lock ----
  // Asks for the lock; on success it is renewed every kEditorLockRenewal
  // until removed. A refusal also reaches the delegate.
  void requestPageEditorLockWithCompletion(Completion completion);
  // One request of the lock; nothing is reported of a failure once the lock
  // was given up.
  void tryRequestPageEditorLockWithCompletion(Completion completion);
  // Schedules the next renewal, unless one is scheduled.
  void rerequestPageEditorLock();
  void removePageEditorLockWithCompletion(Completion completion);
  bool quitKeepLiveRequestEditor() const { return quitKeepLiveRequestEditor_; }

  // ---- Requests that change the page ----
  using Strings = std::vector<std::string>;
  using Elements = QVEntityList<QVPageElement>;
  std::optional<Elements> createElementsWithSvgTags(const std::optional<Strings>& svgTags,
                                                    const std::optional<std::vector<unsigned>>& types,
                                                    Completion completion);
  std::shared_ptr<QVPageElement> createElementWithSvgTag(const std::optional<std::string>& svgTag, unsigned type,
                                                         Completion completion);
  // One resource; a name alone (no path) is dropped, a path without a name
  // is named after the copy's file name.
  std::shared_ptr<QVPageElement> createElementWithSvgTag(const std::optional<std::string>& svgTag, unsigned type,
                                                         const std::optional<std::string>& resourceName,
                                                         const std::optional<std::string>& resourcePath,
                                                         Completion completion);
  std::shared_ptr<QVPageElement> createElementWithSvgTag(const std::optional<std::string>& svgTag, unsigned type,
                                                         const std::optional<Strings>& resourceNames,
                                                         const Strings& resourcePaths, bool generateFeed,
                                                         Completion completion);
  virtual void updateElement(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                             const std::optional<Strings>& resourceNames, const Strings& resourcePaths,
                             Completion completion);
  // Yes only when the core deleted them at once.
  virtual bool deleteElements(const Elements& elements, Completion completion);
  std::shared_ptr<QVComment> createCommentWithText(const std::string& text, const Strings& metionedUserIDs,
                                                   const std::string& originalCommentID, Completion completion);
  // A voice comment: its text is "[Audio]" whenever a media file is sent.
  std::shared_ptr<QVComment> createCommentWithText(const std::string& text, const std::string& mediaPath,
                                                   uint64_t mediaDuration, const std::string& originalCommentID,
                                                   Completion completion);
  // Pinned at (x, y); an absent text is sent as " ".
  std::shared_ptr<QVPagePositionComment> createCommentWithPoint(uint64_t x, uint64_t y,
                                                                const std::optional<std::string>& text,
                                                                const Strings& metionedUserIDs, Completion completion);
  std::shared_ptr<QVPagePositionComment> createCommentWithPointAndMediaPath(uint64_t x, uint64_t y,
                                                                            const std::string& mediaPath,
                                                                            uint64_t mediaDuration,
                                                                            Completion completion);
  void updateComment(const QVPagePositionComment& comment, uint64_t x, uint64_t y, const std::string& text,
                     const Strings& metionedUserIDs, Completion completion);
  std::shared_ptr<QVComment> updateCommentWithID(const std::string& commentId, const std::string& text,
                                                 const Strings& metionedUserIDs, Completion completion);
  // No only when the core refused at once.
  bool deleteCommentWithID(const std::string& commentId, Completion completion);
  // Yes when the core took it at once (done or pending).
  bool updatePageWithNewVecotor(const std::string& filePath, bool generateFeed, Completion completion);

  // ---- Fields ----
  const std::shared_ptr<QVPage>& page() const { return page_; }
  std::shared_ptr<QVPageModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVPageModelDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<QVBinderModel> binderModel() const { return binderModel_.lock(); }
  void setBinderModel(const std::shared_ptr<QVBinderModel>& binderModel) { binderModel_ = binderModel; }
  bool isFirstPage() const { return isFirstPage_; }
  void setIsFirstPage(bool first) { isFirstPage_ = first; }
  QVEntityMap<QVComment>& commentsMap() { return commentsMap_; }
  // The caller's own fields: the model keeps them and acts on none. The tag
  // is held weakly.
  std::shared_ptr<void> tag() const { return tag_.lock(); }
  void setTag(const std::shared_ptr<void>& tag) { tag_ = tag; }
  const std::shared_ptr<QVPagePositionComment>& mockedPositionComment() const { return mockedPositionComment_; }
  void setMockedPositionComment(std::shared_ptr<QVPagePositionComment> comment) {
    mockedPositionComment_ = std::move(comment);
  }
  QVEntityList<QVComment>& allComments() { return allComments_; }
  QVEntityMap<QVFeed>& activitiesMap() { return activitiesMap_; }
  QVEntityList<QVFeed>& allActivities() { return allActivities_; }
  const std::string& subscribeRequestId() const { return subscribeRequestId_; }
  void setSubscribeRequestId(std::string requestId) { subscribeRequestId_ = std::move(requestId); }

 protected:
  // A request about the page (of itemId when given), of the model's binder.
  QVISDKRequest pageRequest(const std::string& type, const std::string& itemId = {}) const;
  // Error 400 with the description, logged, to the completion when given.
  static void refuse(const Completion& completion, const std::string& description);

 private:
  static const std::string kNone;

  template <typename Entity>
  struct List {
    QVEntityList<Entity> array;
    QVEntityMap<Entity> map;
    std::string requestId;
  };

  std::shared_ptr<QVPageModel> self() { return std::static_pointer_cast<QVPageModel>(shared_from_this()); }
  // Subscribes a list of the page ("RETRIEVE_LIST" of property, answered
  // under key) into list; a failure drops the list, so the next call asks
  // again.
  template <typename Entity>
  QVEntityList<Entity> subscribeList(std::optional<List<Entity>> QVPageModel::*list, const std::string& property,
                                     const QVListSelectors<QVPageModelDelegate, QVPageModel, Entity>& selectors);
  // "silent" when the user switched this binder's notifications off.
  void setSilentOption(QVISDKRequest& request) const;
  // The element creation, with the resource paths already copied.
  std::shared_ptr<QVPageElement> sendCreateElement(const std::optional<std::string>& svgTag, unsigned type,
                                                   const std::optional<Strings>& resourceNames, const Strings& copies,
                                                   bool generateFeed, Completion completion);
  // The entity named under key of the first answer's data (whatever its
  // code): the listed one of that id, else a new one.
  template <typename Entity>
  std::shared_ptr<Entity> madeFromAnswer(const QVISDKResponsePtr& answer, const std::string& key,
                                         const QVEntityMap<Entity>* listed);
  template <typename Entity>
  std::shared_ptr<Entity> listedOrMade(const std::string& id, const QVEntityMap<Entity>* listed);
  std::shared_ptr<QVPageElement> makeElement(const std::string& id);
  void renewEditorLock();
  void tellEvents(const QVISDKResponsePtr& response);

  bool quitKeepLiveRequestEditor_ = false;
  bool editorLockHeld_ = false;
  bool renewalScheduled_ = false;
  bool isFirstPage_ = false;
  std::weak_ptr<QVBinderModel> binderModel_;
  std::shared_ptr<QVPage> page_;
  std::weak_ptr<QVPageModelDelegate> delegate_;
  std::optional<QVISDKRequest> pageSubscribeRequest_;
  std::optional<List<QVPageElement>> elements_;
  std::optional<List<QVPagePositionComment>> positionComments_;
  QVEntityMap<QVComment> commentsMap_;
  std::weak_ptr<void> tag_;
  std::shared_ptr<QVPagePositionComment> mockedPositionComment_;
  QVEntityList<QVComment> allComments_;
  QVEntityMap<QVFeed> activitiesMap_;
  QVEntityList<QVFeed> allActivities_;
  std::string subscribeRequestId_;
};
