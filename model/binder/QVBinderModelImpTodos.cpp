// The binder's to-do list, kept current for every handle, and the binder's
// to-do commands.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVFlowModel.h"
#include "model/common/QVLog.h"
#include "model/feed/QVFlow.h"

namespace {

// Serves both as the property asked for and as the key under which updates carry their changes, so
// the two must stay the same string.
constexpr char kTodosProperty[] = "todos";
constexpr char kTodoOrderUpdated[] = "TODO_ORDER_UPDATED";
constexpr char kTodoNotDeletable[] = "todo is empty or this flow not enable todo";

}  // namespace

// Returns a copy of what has arrived so far, which may be empty just after the first call. A
// non-empty request id is the mark that a subscription exists.
QVEntityList<QVFlow> QVBinderModelImp::todos() {
  if (todosRequestId_.empty()) loadAllTodo();
  return totalTodos_;
}

// Starts the list over: the old subscription is ended, the list emptied and a new subscription
// sent. Objects already handed out are no longer listed afterwards, so the readers here call it
// just when no subscription exists.
void QVBinderModelImp::loadAllTodo() {
  QVMODEL_LOG_INFO("load the to-dos of binder %s", objectId().c_str());
  // One live subscription: the one it replaces is ended.
  if (!todosRequestId_.empty())
    cancleRetrieveUpdateWithRequestId(std::exchange(todosRequestId_, std::string()));
  // Both containers must be emptied together. An id left in the map would make the first answer
  // skip it as a duplicate, and it would be absent from the list.
  todosMap_.clear();
  totalTodos_.clear();
  QVISDKRequest request = binderRequest("RETRIEVE_LIST");
  request.setSubscribe(true);
  request.addDataWithKey("property", kTodosProperty);
  const std::string requestId = request.requestId();
  // The id is stored before sending because the callback compares against it. An answer arriving
  // during the send would otherwise be taken for a stale one and dropped.
  todosRequestId_ = requestId;
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  auto answered = std::make_shared<bool>(false);
  sendRetrieveUpdateRequest(
      std::move(request),
      [weak, answered, requestId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const auto self = weak.lock();
        // An answer to a subscription that has since been replaced carries another id and must not
        // touch the new list.
        if (!self || self->todosRequestId_ != requestId) return;
        if (error) {
          // The subscription has ended: the list is forgotten, so that the next
          // read loads it again rather than answer empty for good.
          QVMODEL_LOG_FAILED("to-dos of binder %s refused", self->objectId().c_str());
          self->todosRequestId_.clear();
          self->todosMap_.clear();
          self->totalTodos_.clear();
          return;
        }
        // An empty response is dropped before the flag is set, so it does not use up the turn of
        // the first answer.
        if (!response) return;
        // The first answer is a plain array of ids and later ones are lists of changes, so they
        // need different readers. The exchange returns false once and true after that.
        if (!std::exchange(*answered, true)) {
          self->handelRetreveTodosResponse(*response);
        } else {
          self->handelRetreveTodosUpdate(*response);
        }
      });
}

void QVBinderModelImp::handelRetreveTodosResponse(QVISDKResponse& answer) {
  // A failed answer leaves the list as it is.
  if (answer.code() != QVISDKResponse::kCodeSuccess) return;
  const Json::Value ids = answer.stringArrayValueWithKey("data").value_or(Json::Value(Json::arrayValue));
  for (const Json::Value& id : ids) {
    // Skips what is not a string, empty ids and repeats: ["a", "a", 3, ""] lists one to-do.
    if (!id.isString() || id.asString().empty() || todosMap_.count(id.asString())) continue;
    const std::shared_ptr<QVFlow> todo = getFlowWithItemID(id.asString(), std::string());
    // The map and the list hold the same object, so a look-up by id and a walk of the list agree.
    // Delegates are not told of this first filling.
    todosMap_[id.asString()] = todo;
    totalTodos_.push_back(todo);
  }
}

void QVBinderModelImp::handelRetreveTodosUpdate(QVISDKResponse& answer) {
  if (answer.code() != QVISDKResponse::kCodeSuccess) return;
  const std::shared_ptr<QVISDKResponseData> data = answer.data();
  if (!data) return;
  // Strictly by operation: only a DELETE removes a known to-do, an ADD of a
  // known one and an UPDATE of an unknown one change nothing.
  static const QVListCallbacks<QVFlow> kByOperation;
  const QVListChanges<QVFlow> changes = updateList<QVFlow>(
      *data, kTodosProperty, totalTodos_, todosMap_,
      [this](const std::string& id) { return getFlowWithItemID(id, std::string()); }, &kByOperation);
  static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVFlow> kSelectors{
      &QVBinderModelDelegate::binderModelDidCreateTodos, &QVBinderModelDelegate::binderModelDidUpdateTodos,
      &QVBinderModelDelegate::binderModelDidDeleteTodos};
  notifyListChanges(changes, kSelectors, delegateMap_);
  // Events come after the list changes, so a delegate that reads the to-dos on an order change
  // sees additions and removals from the same answer.
  for (const QVISDKResponseData& event :
       data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    // An event without a name compares unequal to the text and is skipped like any other name.
    if (event.stringValueWithKey("name") != kTodoOrderUpdated) continue;
    fanOut([](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
      delegate.binderModelTodoOrderDidChange(handle);
    });
  }
}

// The core does the filtering: a separate read, without a subscription, returns the matching ids,
// and these are mapped onto the objects of the full list.
QVEntityList<QVFlow> QVBinderModelImp::filteredTodos(const char* filter) {
  // The full list is started first, so that matching to-dos can be returned as its objects.
  if (todosRequestId_.empty()) loadAllTodo();
  QVISDKRequest request = binderRequest("RETRIEVE_LIST");
  request.addDataWithKey("property", kTodosProperty);
  request.addFilter(filter);
  const QVISDKResponsePtr answer = sendListReadRequest(std::move(request));
  QVEntityList<QVFlow> found;
  // A failed read gives the same empty list as a filter without matches; just the log tells them
  // apart.
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) {
    QVMODEL_LOG_FAILED("%s to-dos of binder %s not read", filter, objectId().c_str());
    return found;
  }
  for (const Json::Value& id :
       answer->stringArrayValueWithKey("data").value_or(Json::Value(Json::arrayValue))) {
    // An id that is not a string becomes empty, for which listedOrNewTodo gives null, so it is
    // skipped.
    if (const std::shared_ptr<QVFlow> todo = listedOrNewTodo(id.isString() ? id.asString() : std::string())) {
      found.push_back(todo);
    }
  }
  return found;
}

std::shared_ptr<QVFlow> QVBinderModelImp::listedOrNewTodo(const std::string& todoId) {
  if (todoId.empty()) return nullptr;
  const auto listed = todosMap_.find(todoId);
  // A to-do that is not listed is made but not added to the list, as additions are left to the
  // subscription, which also tells the delegates.
  return listed != todosMap_.end() ? listed->second : getFlowWithItemID(todoId, std::string());
}

std::shared_ptr<QVFlow> QVBinderModelImp::createTodoWithTitle(
    const std::optional<std::string>& title, const std::vector<std::string>& mentionedUserIds,
    TodoCompletion completion) {
  QVMODEL_LOG_INFO("create a to-do in binder %s", objectId().c_str());
  // An absent title is refused with 400 through the completion, and null is returned. An empty
  // title is not refused here.
  if (!title) {
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return nullptr;
  }
  QVISDKRequest create = binderRequest("CREATE_TODO");
  create.addDataWithKey("name", *title);
  if (!mentionedUserIds.empty()) create.addDataWithKey("mentioned_user_ids", QVStringList(mentionedUserIds));
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  // Shared by the immediate and the final answer, so both read the new id in the same way. An
  // answer without data or id gives an empty id and so null.
  const auto todoOf = [](QVBinderModelImp& self, const QVISDKResponsePtr& answer) -> std::shared_ptr<QVFlow> {
    const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
    return self.listedOrNewTodo(data ? data->stringValueWithKey("todo_id").value_or(std::string())
                                     : std::string());
  };
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(create),
      [weak, todoOf, completion](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const auto self = weak.lock();
        // The completion is called even if the binder is gone, then with a null to-do. A to-do
        // already listed by now is returned as the listed object.
        if (completion) completion(error, self ? todoOf(*self, response) : nullptr);
      });
  // The return value comes from the immediate answer. If that carries no id yet, it is null
  // although the creation may still succeed, and the completion brings the to-do.
  return todoOf(*this, immediate);
}

void QVBinderModelImp::copyTodo(const std::shared_ptr<QVFlow>& todo,
                                const std::shared_ptr<QVBinder>& toBinder, Completion completion) {
  QVMODEL_LOG_INFO("copy a to-do of binder %s", objectId().c_str());
  if (!todo || !toBinder) return refuse(completion);
  const bool plain = todo->todoType() == QVFlow::kTodoTypePlainTodo;
  QVISDKRequest copy = binderRequest(plain ? "BOARD_COPY_TODO" : "BOARD_REQUEST_COPY_FLOW");
  copy.addDataWithKey(plain ? "todo_id" : "flow_id", todo->uuid());
  copy.addDataWithKey("to_board_id", toBinder->binderId());
  const std::string name = toBinder->name();
  // The name is an extra beside the id, so an empty one is left out.
  if (!name.empty()) copy.addDataWithKey("to_board_name", name);
  sendCommandRequest(std::move(copy), std::move(completion));
}

bool QVBinderModelImp::sendReorder(QVISDKRequest request) {
  // No completion is given, so the immediate answer alone decides the result. True means the
  // reorder was accepted, not that the new order is in place; that is announced by the order event
  // in the list's updates.
  const QVISDKResponsePtr immediate = sendCommandRequest(std::move(request), nullptr);
  // The core queues a reorder (a pending first answer): only a refusal at
  // once, or no answer at all, is a failure.
  if (immediate && immediate->code() != QVISDKResponse::kCodeFailed) return true;
  QVMODEL_LOG_FAILED("reorder of the to-dos of binder %s refused", objectId().c_str());
  return false;
}

bool QVBinderModelImp::moveTodo(const std::shared_ptr<QVFlow>& todo,
                                const std::shared_ptr<QVFlow>& beforeTodo) {
  if (!todo) return false;
  QVISDKRequest move = binderRequest("BOARD_REORDER_TODO");
  move.addDataWithKey("src_todo", todo->uuid());
  // Without a to-do to stand before, the key is left out of the request instead of being sent
  // empty.
  if (beforeTodo) move.addDataWithKey("before_todo", beforeTodo->uuid());
  return sendReorder(std::move(move));
}

bool QVBinderModelImp::reorderOpenedTodos(
    const std::optional<std::vector<std::shared_ptr<QVEntryBase>>>& entries) {
  if (!entries) return false;
  std::vector<std::string> ids;
  for (const std::shared_ptr<QVEntryBase>& entry : *entries) {
    // Entries that are not flows, and null ones, fail the cast and are dropped; the rest keep
    // their order. An absent list is refused above, but an empty one is still sent.
    if (std::dynamic_pointer_cast<QVFlow>(entry)) ids.push_back(entry->uuid());
  }
  QVISDKRequest reorder = binderRequest("BOARD_REORDER_TODOS");
  reorder.addDataWithKey("todos", QVStringList(ids));
  return sendReorder(std::move(reorder));
}

void QVBinderModelImp::deleteTodo(const std::shared_ptr<QVFlow>& todo, Completion completion) {
  // A null to-do is given the kind None, so one test refuses both it and a flow that has no to-do.
  const int kind = todo ? todo->todoType() : QVFlow::kTodoTypeNone;
  if (kind == QVFlow::kTodoTypeNone) return refuse(completion, std::string(kTodoNotDeletable));
  // Left blank here, as each kind has its own command and key; the two branches that use it assign
  // it in full.
  QVISDKRequest remove;
  if (kind == QVFlow::kTodoTypePlainTodo) {
    remove = binderRequest("DELETE_TODO");
    remove.addDataWithKey("todo_id", todo->uuid());
  } else if (kind == QVFlow::kTodoTypePureFlow) {
    remove = binderRequest("PURE_FLOW_REQUEST_DELETE");
    if (!todo->uuid().empty()) remove.addDataWithKey("item_id", todo->uuid());
  } else {
    // A flow's to-do goes with the flow's base object; the flow model that
    // finds and deletes it lives until it has answered.
    const std::shared_ptr<QVFlowModel> flowModel = QVFlowModel::initWithFlow(todo);
    // The return ends the method here, so the request, still blank on this path, is not sent
    // below.
    return flowModel->deleteFlowWithCompletionHandler(QVFlowModel::keptUntilCalled(flowModel, std::move(completion)));
  }
  sendCommandRequest(std::move(remove), std::move(completion));
}

std::shared_ptr<QVFlow> QVBinderModelImp::todoWithSequence(uint64_t sequence) {
  // The list is loaded once, as for every other read: loading it anew at each
  // look-up would open one more subscription every time and drop the list's
  // objects that holders keep.
  if (todosRequestId_.empty()) loadAllTodo();
  // The result is a new object for the id found, not the one in the list, so compare it by id.
  const std::string itemId = itemIdWithSequence("todo", sequence);
  return itemId.empty() ? nullptr : std::make_shared<QVFlow>(itemId, objectId());
}

std::shared_ptr<QVFlow> QVBinderModelImp::todoFlowWithClientUUID(const std::string& itemId) {
  if (itemId.empty()) return nullptr;
  // Called for its effect of starting the list if needed; the copy it returns is dropped.
  todos();
  auto flow = std::make_shared<QVFlow>(itemId, objectId());
  // The id may name something other than a flow, so the object's type is asked through the new
  // handle, and any other type gives null.
  return flow->getObjectType() == kObjectTypeFlow ? flow : nullptr;
}
