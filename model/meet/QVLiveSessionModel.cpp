// The live session's state: its makers, the held deliveries, the session
// properties read from the core and the roster lists with their subscription.
#include "model/meet/QVLiveSessionModel.h"

#include <cctype>
#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/binder/QVTag.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/file/QVPage.h"
#include "model/meet/QVSessionRoster.h"
#include "model/records/QVString.h"

namespace {

// How a text reads as a flag: true when, after blanks, a sign and zeros, it
// starts with Y, T or a digit 1 to 9.
bool TextReadsTrue(const std::string& text) {
  // The index only moves forward, so each part may appear once and in this order: " +007" stops at
  // '7' and reads true, "false" stops at 'f' and reads false. The cast in the loop below is needed
  // because isspace is undefined for a negative char.
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // One sign at most: "+-1" stops at '-' and reads false.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  // The text is used up, as with "", "0" or "-00".
  if (at == text.size()) return false;
  const char first = text[at];
  return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

// A number that may come as a number or as its text.
int64_t Int64Of(const Json::Value& value) {
  // JsonCpp also counts a double without a fraction as integral, so 443.0 is taken here and the
  // next test sees values such as 443.7, cut to 443.
  if (value.isIntegral()) return value.asInt64();
  if (value.isDouble()) return static_cast<int64_t>(value.asDouble());
  // Parsing stops at the first character that does not fit: "443/tcp" gives 443, "abc" gives 0.
  if (value.isString()) return std::strtoll(value.asCString(), nullptr, 10);
  // Null, booleans, arrays and objects end here. A key missing from an object reads as null, so an
  // absent port becomes 0, the record's own default.
  return 0;
}

}  // namespace

std::shared_ptr<QVLiveSessionModel> QVLiveSessionModel::create(
    const std::shared_ptr<QVBinderModelDelegate>& delegate,
    const std::shared_ptr<QVLiveSessionModelDelegate>& sessionDelegate) {
  // No binder yet: nothing to load.
  auto model = makeHandle<QVLiveSessionModel>(std::string(), delegate, false);
  model->sessionDelegate_ = sessionDelegate;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // The user's id stands in for the meeting binder; binderId() recognises it by comparison.
  // Without a wrapper the id is empty, and binderId() is then empty too.
  model->setObjectId(wrapper ? wrapper->currentUserId() : std::string());
  return model;
}

std::shared_ptr<QVLiveSessionModel> QVLiveSessionModel::createWithBinderId(
    const std::shared_ptr<QVBinderModelDelegate>& delegate,
    const std::shared_ptr<QVLiveSessionModelDelegate>& sessionDelegate, const std::string& binderId) {
  auto model = makeHandle<QVLiveSessionModel>(binderId, delegate);
  model->sessionDelegate_ = sessionDelegate;
  model->meetInProgress_ = true;
  // allSessionRosters answers none until this flag is set, so a model for a running meeting needs
  // it from the start.
  model->setMeetStarted(true);
  return model;
}

// The id is kept twice, in the handle's base and in the binder implementation. objectId() of this
// class reads the second, so setting the base alone would leave session requests and property
// reads on the old id.
void QVLiveSessionModel::setObjectId(const std::string& objectId) {
  QVEntryBase::setObjectId(objectId);
  binderModelImp()->setObjectId(objectId);
}

std::string QVLiveSessionModel::binderId() const {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // With user id "U1", an object id "U1" gives an empty text and "B7" gives "B7". Without a
  // wrapper there is nothing to compare with, and the object id is returned as it is.
  return wrapper && objectId() == wrapper->currentUserId() ? std::string() : objectId();
}

void QVLiveSessionModel::setMeetStarted(bool started) {
  // Setting YES again runs nothing; going back to NO leaves the held deliveries in place.
  if (started == meetStarted_) return;
  meetStarted_ = started;
  if (!started) return;
  // The list is emptied before the first delivery runs, so a delivery may hold another one or call
  // back in here without disturbing the loop. One added meanwhile waits for the next change to
  // YES.
  const std::vector<Delivery> held = std::exchange(heldDeliveries_, {});
  for (const Delivery& delivery : held) delivery();
}

bool QVLiveSessionModel::isUCCall() const {
  const std::optional<QVEntityList<QVTag>> tags = binderModelImp()->tags();
  if (!tags) return false;
  for (const std::shared_ptr<QVTag>& tag : *tags) {
    // A call tag with a false value does not end the search; a later one that reads true still
    // counts.
    if (tag->key() == kCallFlagTag && TextReadsTrue(tag->value())) return true;
  }
  return false;
}

// Empty text gives none, while text that is not a JSON array gives an empty list, so callers must
// tell the two apart.
std::optional<std::vector<QVAudioEdgeServer>> QVLiveSessionModel::audioEdgeServers() const {
  const std::string text = sessionString("audio_edge_servers");
  if (text.empty()) return std::nullopt;
  std::vector<QVAudioEdgeServer> servers;
  const std::optional<Json::Value> list = QVString::jsonObj(text);
  if (!list || !list->isArray()) return servers;
  for (const Json::Value& element : *list) {
    // JsonCpp refuses a lookup by key on a value such as a number or a string, so those elements
    // are passed over.
    if (!element.isObject()) continue;
    QVAudioEdgeServer server;
    server.availabilityZone = element.get("availability_Zone", "").asString();
    server.serverAddr = element.get("server_addr", "").asString();
    server.port = Int64Of(element["port"]);
    server.tcpPort = Int64Of(element["tcp_port"]);
    servers.push_back(std::move(server));
  }
  return servers;
}

std::optional<Json::Value> QVLiveSessionModel::telephoneNumbers() const {
  const std::string text = sessionString("telephone_numbers");
  if (text.empty()) return std::nullopt;
  // The parsed value is handed on whole; unlike in audioEdgeServers its shape is not checked, so
  // the caller has to do that.
  return QVString::jsonObj(text);
}

uint64_t QVLiveSessionModel::desktopShareStatus() const {
  const int status = propertyIntValueWithName("desktop_share_status", objectId());
  // Cast directly, -1 would become 18446744073709551615. A negative answer therefore reads as 0
  // and cannot be told from a real 0.
  return status < 0 ? 0 : static_cast<uint64_t>(status);
}

uint64_t QVLiveSessionModel::recordingStatus() const {
  const int status = propertyIntValueWithName("recording_status", objectId());
  return status < 0 ? 0 : static_cast<uint64_t>(status);
}

std::shared_ptr<QVPage> QVLiveSessionModel::sharingPageOrFile() const {
  const std::string pageId = sessionString("page_share_sharing_page");
  if (pageId.empty()) return nullptr;
  // A new handle on each call: compare shared pages by id, not by pointer.
  return std::make_shared<QVPage>(pageId, objectId());
}

// ---- Rosters ----

std::shared_ptr<QVSessionRoster> QVLiveSessionModel::rosterWithId(const std::string& rosterId) const {
  // The new handle is not entered in rosterMap_; callers that want it kept there store it
  // themselves.
  return std::make_shared<QVSessionRoster>(rosterId, objectId());
}

std::shared_ptr<QVSessionRoster> QVLiveSessionModel::rosterNamed(const std::string& key,
                                                                 std::shared_ptr<QVSessionRoster>& cached) {
  const std::string rosterId = sessionString(key);
  if (rosterId.empty()) return cached;
  const auto found = rosterMap_.find(rosterId);
  // The handle from the map is preferred because handleRosterUpdate clears the cache of that one.
  // While the map lacks the id, each call makes a new handle, even for an unchanged id.
  cached = found != rosterMap_.end() ? found->second : rosterWithId(rosterId);
  return cached;
}

std::shared_ptr<QVSessionRoster> QVLiveSessionModel::myselfRoster() { return rosterNamed("myself_roster", myselfRoster_); }

std::shared_ptr<QVSessionRoster> QVLiveSessionModel::hostRoster() { return rosterNamed("host_roster", hostRoster_); }

std::shared_ptr<QVSessionRoster> QVLiveSessionModel::presenterRoster() {
  return rosterNamed("presenter_roster", presenterRoster_);
}

std::optional<QVEntityList<QVSessionRoster>> QVLiveSessionModel::allSessionRosters() {
  if (!meetStarted_) return std::nullopt;
  // The first read sends the subscription and takes its immediate answer into rosterMap_; later
  // reads skip this block and rely on handleRosterUpdate to keep the map current.
  if (rosterSubscriptionId_.empty()) {
    QVISDKRequest request = sessionRequest("RETRIEVE_LIST", true);
    request.setSubscribe(true);
    request.addDataWithKey("property", "rosters");
    const std::string requestId = request.requestId();
    std::string text;
    long result = -1;
    if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
      // Held weakly, so the subscription's handler does not keep the model alive.
      const std::weak_ptr<QVLiveSessionModel> weak = self();
      result = wrapper->sendRequest(request.serializeAsString().value_or(std::string()), requestId, &text,
                                    [weak, requestId](const std::optional<std::string>& answer) {
                                      const std::shared_ptr<QVLiveSessionModel> model = weak.lock();
                                      const QVISDKResponsePtr parsed = QVISDKResponse::parsed(answer);
                                      // Answers count only for the subscription whose id is
                                      // stored; those of one that has ended are dropped.
                                      if (!model || !parsed || model->rosterSubscriptionId_ != requestId) return;
                                      if (parsed->code() == QVISDKResponse::kCodeFailed) {
                                        // Ended: the next read subscribes again.
                                        model->rosterSubscriptionId_.clear();
                                        model->cancleRetrieveUpdateWithRequestId(requestId);
                                        return;
                                      }
                                      const std::shared_ptr<QVISDKResponseData> data = parsed->data();
                                      if (parsed->code() == QVISDKResponse::kCodeSuccess && data) {
                                        model->handleRosterUpdate(*data);
                                      }
                                    });
    }
    const QVISDKResponsePtr immediate = QVISDKResponse::parsed(text);
    // A readable answer decides first: a failure code refuses even when the result is pending. The
    // result alone counts when no answer could be parsed.
    const bool accepted = immediate ? immediate->code() == QVISDKResponse::kCodeSuccess ||
                                          (result == QV_RESULT_PENDING && immediate->code() == QVISDKResponse::kCodePending)
                                    : result == QV_RESULT_PENDING;
    if (accepted) {
      rosterSubscriptionId_ = requestId;
      addRetrieveUpdateWithRequestId(requestId);
      // A pending answer may carry no data. The map then stays as it was, possibly empty, and
      // rosters come in later as ADD items.
      const std::shared_ptr<QVISDKResponseData> data = immediate ? immediate->data() : nullptr;
      const QVCreateObject<QVSessionRoster> make = [this](const std::string& id) { return rosterWithId(id); };
      // The rosters are read from the map below; the list the answer fills is not kept.
      QVEntityList<QVSessionRoster> answered;
      if (data)
        handleRetrieveResponseWithData<QVSessionRoster>(*data, "rosters", &answered, &rosterMap_, make);
    } else {
      // Refused: its handler goes, and the next read asks again.
      cancleRetrieveUpdateWithRequestId(requestId);
    }
  }
  // The caller gets a list of its own, so later changes to the map do not disturb a loop over it.
  QVEntityList<QVSessionRoster> rosters;
  rosters.reserve(rosterMap_.size());
  for (const auto& [id, roster] : rosterMap_) rosters.push_back(roster);
  return rosters;
}

// Applies the whole batch to rosterMap_ before telling the delegate, so a delegate that reads the
// rosters sees the final state. A roster added and deleted in one batch is reported as both
// entered and left.
void QVLiveSessionModel::handleRosterUpdate(const QVISDKResponseData& data) {
  const std::optional<std::vector<QVISDKResponseData>> items = data.datasWithKey("rosters");
  if (!items) return;
  QVEntityList<QVSessionRoster> entered;
  QVEntityList<QVSessionRoster> updated;
  QVEntityList<QVSessionRoster> left;
  for (const QVISDKResponseData& item : *items) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    const auto found = rosterMap_.find(id);
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationUpdate:
        if (found == rosterMap_.end()) break;
        // The handle stays the same and just drops its cached values, so whoever holds it reads
        // fresh ones.
        found->second->cleanLocalCache();
        updated.push_back(found->second);
        break;
      case QVISDKResponseData::kOperationAdd:
        // A repeated ADD keeps the known handle and is not announced again.
        if (found != rosterMap_.end()) break;
        entered.push_back(rosterMap_[id] = rosterWithId(id));
        break;
      case QVISDKResponseData::kOperationDelete:
        if (found == rosterMap_.end()) break;
        // Taken before the erase, which makes the iterator invalid.
        left.push_back(found->second);
        rosterMap_.erase(found);
        break;
      default:
        // A roster leaves only by DELETE.
        break;
    }
  }
  const std::shared_ptr<QVLiveSessionModelDelegate> delegate = sessionDelegate();
  if (!delegate) return;
  for (const auto& roster : entered) delegate->liveSessionModelDidRosterEnter(*this, roster);
  for (const auto& roster : updated) delegate->liveSessionModelDidRosterUpdate(*this, roster);
  for (const auto& roster : left) delegate->liveSessionModelDidRosterLeft(*this, roster);
  // Comes after the single calls and repeats their rosters in one go, even when all three lists
  // are empty.
  delegate->liveSessionModelDidRosterEnterRosterUpdateRosterLeft(*this, entered, updated, left);
}

QVEntityList<QVSessionRoster> QVLiveSessionModel::joinedSessionRosters() {
  QVEntityList<QVSessionRoster> joined;
  // This read can itself start the roster subscription.
  const std::optional<QVEntityList<QVSessionRoster>> all = allSessionRosters();
  if (!all) return joined;
  for (const auto& roster : *all) {
    if (roster->isRosterOnline()) joined.push_back(roster);
  }
  return joined;
}

QVEntityList<QVSessionRoster> QVLiveSessionModel::leftRosters() {
  QVISDKRequest request = sessionRequest("RETRIEVE_LIST", true);
  request.addFilter("is_deleted");
  request.addDataWithKey("property", "rosters");
  QVEntityList<QVSessionRoster> left;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return left;
  std::string text;
  // No handler is passed, so just the answer written to text at once is used; a pending one counts
  // as empty.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  const std::optional<std::vector<QVISDKResponseData>> items = data ? data->datasWithKey("rosters") : std::nullopt;
  if (!items) return left;
  for (const QVISDKResponseData& item : *items) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    // These handles stay out of rosterMap_, so handleRosterUpdate neither refreshes nor removes
    // them.
    if (!id.empty()) left.push_back(rosterWithId(id));
  }
  return left;
}

QVISDKRequest QVLiveSessionModel::sessionRequest(const std::string& type, bool withItemId) const {
  QVISDKRequest request;
  request.setRequestType(type);
  // A fresh id per request; the roster handler relies on it to tell its subscription from an
  // earlier one.
  request.setRequestId(QVString::GUID());
  // Read at the time of the call: before a meeting binder is known the request addresses the
  // signed-in user.
  request.setObjectId(objectId());
  if (withItemId) request.setItemId(uuid());
  return request;
}
