// The signed-in user's call logs: the list, subscribed at the first read and
// kept current, with creation and deletion; changes go to the delegate.
// Made with std::make_shared (initWithDelegate). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"
#include "model/meet/QVUserCallLog.h"

class QVUserCallLogModel;

// What the model's client hears: non-empty lists, for one answer in the order
// created, updated, deleted. Every method defaults to doing nothing.
class QVUserCallLogDelegate {
 public:
  virtual ~QVUserCallLogDelegate() = default;
  virtual void qvUserCallLogModelDidCreateCallLogs(QVUserCallLogModel& /*model*/,
                                                   const QVEntityList<QVUserCallLog>& /*callLogs*/) {}
  virtual void qvUserCallLogModelDidUpdateCallLogs(QVUserCallLogModel& /*model*/,
                                                   const QVEntityList<QVUserCallLog>& /*callLogs*/) {}
  virtual void qvUserCallLogModelDidDeleteCallLogs(QVUserCallLogModel& /*model*/,
                                                   const QVEntityList<QVUserCallLog>& /*callLogs*/) {}
};

class QVUserCallLogModel : public QVEntryBase {
 public:
  using CallLogCompletion = std::function<void(const std::shared_ptr<QVUserCallLog>& callLog, const QVErrorOpt& error)>;

  // A model of the signed-in user's call logs; the delegate is not held.
  static std::shared_ptr<QVUserCallLogModel> initWithDelegate(const std::shared_ptr<QVUserCallLogDelegate>& delegate);
  explicit QVUserCallLogModel(std::string objectId) : QVEntryBase(std::string(), std::move(objectId)) {}

  std::shared_ptr<QVUserCallLogDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVUserCallLogDelegate>& delegate) { delegate_ = delegate; }

  // The list in its order; the first call subscribes (again after a failed
  // or ended subscription). Null without a signed-in user.
  std::optional<QVEntityList<QVUserCallLog>> userCallLogs();
  // Error 400, nothing sent, without a binder id or meeting key, or without
  // both a peer user id and a SIP address. The entry made is the list's
  // once its push arrives; none when the core names no id.
  void createUserCallLogWithCallType(int callType, int status, int clientType, const std::string& binderID,
                                     const std::string& meetID, const std::string& peerUserID, int peerClientType,
                                     const std::string& peerSipAddress, CallLogCompletion completion);
  // Error 400 without an entry.
  void deleteUserCallLog(const std::shared_ptr<QVUserCallLog>& callLog, Completion completion);

 private:
  struct List {
    QVEntityList<QVUserCallLog> array;
    QVEntityMap<QVUserCallLog> map;
  };

  QVISDKRequest request(const std::string& type) const;
  std::shared_ptr<QVUserCallLog> make(const std::string& id) const {
    return std::make_shared<QVUserCallLog>(id, objectId());
  }
  void applyCallLogs(const QVErrorOpt& error, const QVISDKResponsePtr& response);

  std::optional<List> callLogs_;
  std::weak_ptr<QVUserCallLogDelegate> delegate_;
};
