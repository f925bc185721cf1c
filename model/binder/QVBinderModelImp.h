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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binder/QVBinderModelDelegate.h"
#include "entry/QVDelegateMap.h"
#include "entry/QVEntryBase.h"
#include "records/QVError.h"
#include "records/QVISDKResponseData.h"

class QVBinderMember;
class QVBinderModel;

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

  // Members known by id (filled by the member list).
  QVEntityMap<QVBinderMember>& binderMembersMap() { return binderMembersMap_; }

 private:
  static constexpr int kStateNone = QVISDKResponseData::kBinderStateNone;
  static constexpr int kStateReady = QVISDKResponseData::kBinderStateReady;
  static constexpr int kStateUpToDate = QVISDKResponseData::kBinderStateUpToDate;
  static constexpr int kStateMeetUpToDate = QVISDKResponseData::kBinderStateMeetUpToDate;

  // Calls tell with each registered handle and its delegate, in registration
  // order, over a snapshot taken first.
  void fanOut(const std::function<void(QVBinderModel& handle, QVBinderModelDelegate& delegate)>& tell) const;
  void handleSuccessState(int newState);
  void handleFailure(const QVISDKResponse& answer, bool hasState, int newState);
  // Calls every waiting completion once, in the order given, and empties the
  // lists first, so a completion that subscribes again waits anew.
  void finishLoad(const QVErrorOpt& error, bool loadCompletions);
  // Forgets the live subscription and drops its handler in the wrapper.
  void forgetSubscription();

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
};
