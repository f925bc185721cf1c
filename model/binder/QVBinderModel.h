// A client's handle on one open binder. Every client (a window, a view, an
// upload) holds its own; all plain handles of a binder id share one
// QVBinderModelImp, which holds the subscription and tells each handle's
// delegate. The handle keeps only what differs between clients: its identity
// and its delegate entry. Made with initWithBinderID (or a subclass's own
// maker through makeHandle); main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "model/binder/QVBinderModelDelegate.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVFile;
class QVFolder;
class QVPage;
class QVPageModel;
class QVPageModelDelegate;

class QVBinderModel : public QVEntryBase {
 protected:
  // Only the makers construct handles: a handle is usable once registered.
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  QVBinderModel(Passkey, const std::string& binderId);
  ~QVBinderModel() override;

  // initWithBinderID:delegate:. The load check runs before this returns, so a
  // delegate of a binder already loaded hears binderModelDidLoad and
  // binderModelUpdateToDate from it.
  static std::shared_ptr<QVBinderModel> initWithBinderID(const std::string& binderId,
                                                         const std::shared_ptr<QVBinderModelDelegate>& delegate);
  // initWithDelegate:binder: (the binder's id).
  static std::shared_ptr<QVBinderModel> initWithDelegate(const std::shared_ptr<QVBinderModelDelegate>& delegate,
                                                         QVBinder& binder);

  // ---- The handle's own ----
  const std::string& hashStr() const { return hashStr_; }
  // Handles are equal when they stand for the same client.
  bool isEqual(const QVBinderModel& other) const { return hashStr_ == other.hashStr_; }
  std::shared_ptr<QVBinderModelDelegate> delegate() { return binderModelImp_->delegateOf(self()); }
  void setDelegate(const std::shared_ptr<QVBinderModelDelegate>& delegate) {
    binderModelImp_->setDelegateOf(self(), delegate);
  }
  // Runs the load check again; its outcome reaches the delegate only.
  void reloadBinderWithCompletion();
  void tryToLoadBinderWithBinderID(const std::string& binderId, const std::shared_ptr<QVBinderModelDelegate>& delegate);
  bool isBinderSubscribed(const std::string& binderId) { return binderModelImp_->isBinderSubscribed(binderId); }
  const std::shared_ptr<QVBinderModelImp>& binderModelImp() const { return binderModelImp_; }
  // Stores, as the user's "subscription_" tag of the binder, that the user has
  // read it up to its last feed (or now, without one), in milliseconds. The
  // completion is the tag request's.
  void updateLastAccessTimeWithCompletionHandler(QVEntryBase::Completion completion);

  // The shared implementation's subFolders with this handle as sender.
  QVEntityList<QVFolder> subFolders(const std::shared_ptr<QVFolder>& folder) {
    return binderModelImp_->subFolders(folder, self());
  }
  // The shared implementation's file lists and counts with this handle as sender.
  QVEntityList<QVFile> filesInFolder(const std::shared_ptr<QVFolder>& folder);
  QVEntityList<QVPage> pagesInFolder(const std::shared_ptr<QVFolder>& folder);
  uint64_t pageCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder);
  uint64_t elementCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder);
  uint64_t commentCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder);
  void deleteFileWithFileName(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                              QVBinderModelImp::Completion completion);

  // ---- Page models: one per page id, kept until released or the handle ends ----
  // The page model of the page, made on first use with this handle as its
  // binder model; a delegate given becomes its delegate, none keeps the old
  // one. None for a page without an id.
  std::shared_ptr<QVPageModel> pageModelWithPage(const std::shared_ptr<QVPage>& page,
                                                 const std::shared_ptr<QVPageModelDelegate>& delegate);
  void releasePageViewModel(const std::shared_ptr<QVPageModel>& pageModel);
  const std::map<std::string, std::shared_ptr<QVPageModel>>& pageModelMap() const { return pageModelMap_; }
  // Every other operation of the binder is the shared implementation's:
  // handle->members(), handle->renameBinderWithName(...).
  QVBinderModelImp* operator->() const { return binderModelImp_.get(); }

  // A binder event list as the shared implementation got it; for handles
  // that follow the events themselves (live sessions). Plain handles ignore it.
  virtual void handleEventUpdate(const QVISDKResponseData& /*data*/) {}
  // Pages of the binder that were deleted; plain handles ignore it.
  virtual void pagesDidDelete(const QVEntityList<QVPage>& /*pages*/) {}

  // ---- The shared implementation's ----
  int state() const { return binderModelImp_->state(); }
  bool isLoadSuccess() const { return binderModelImp_->isLoadSuccess(); }
  bool isUptoDate() const { return binderModelImp_->isUptoDate(); }
  void setLoadCompletion(QVBinderModelImp::Completion completion) {
    binderModelImp_->setLoadCompletion(std::move(completion));
  }
  void subscribeBoardWithId(const std::string& binderId, QVBinderModelImp::SubscribeCompletion completion) {
    binderModelImp_->subscribeBoardWithId(binderId, std::move(completion));
  }

 protected:
  // Makes and registers a handle of class Handle, then runs its load check
  // unless load is false (a handle that loads its binder later, or never).
  template <typename Handle>
  static std::shared_ptr<Handle> makeHandle(const std::string& binderId,
                                            const std::shared_ptr<QVBinderModelDelegate>& delegate, bool load = true) {
    auto handle = std::make_shared<Handle>(Passkey(), binderId);
    handle->attach(delegate, load);
    return handle;
  }
  // Puts the handle on another implementation (a subclass's own, made with
  // sharedModelWithBinderModel); the old one ends when nobody else holds it.
  void setBinderModelImp(std::shared_ptr<QVBinderModelImp> imp) { binderModelImp_ = std::move(imp); }

 private:
  void attach(const std::shared_ptr<QVBinderModelDelegate>& delegate, bool load);
  std::shared_ptr<QVBinderModel> self() { return std::static_pointer_cast<QVBinderModel>(shared_from_this()); }

  std::string hashStr_;
  std::shared_ptr<QVBinderModelImp> binderModelImp_;
  // The page models refer back to the handle weakly: no cycle.
  std::map<std::string, std::shared_ptr<QVPageModel>> pageModelMap_;
};
