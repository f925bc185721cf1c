/*
 * Reads the signed-in user's profile facts, signature images and tags from the core and turns
 * stored text into usable values. A new model takes the wrapper's current user id as its object id
 * and then opens the user and organisation subscriptions. The first call of tags() opens one more:
 * its immediate answer fills the tag list and its map, and later answers pass through
 * handleRetrieveTagsUpdate, which changes both and then tells the delegate.
 */
#include "model/user/QVUserProfileModel.h"

#include <string_view>
#include <utility>

#include "core/util/Base64Codec.h"
#include "model/binder/QVTag.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModelDelegate.h"

namespace {

constexpr std::string_view kPngDataMarker = "data:image/png;base64,";

// The bytes of Base64 text, characters outside the alphabet skipped.
std::string DecodeBase64Skipping(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    // In Base64 'A' has the value 0, the same value that marks a character to be skipped here, so
    // it must be let through by name. "QU JD" is thus decoded as "QUJD", giving "ABC".
    if (c == 'A' || Base64CharValue(c) != 0) clean.push_back(c);
  }
  return Base64Decode(clean.data(), static_cast<int>(clean.size()));
}

const QVListCallbacks<QVTag> kNoCallbacks;

}  // namespace

std::shared_ptr<QVUserProfileModel> QVUserProfileModel::initWithDelegate(
    const std::shared_ptr<QVUserProfileModelDelegate>& delegate) {
  auto model = std::make_shared<QVUserProfileModel>(Token{}, wrapperUserId());
  model->delegate_ = delegate;
  // Subscribing waits until the delegate is set and a shared pointer owns the model;
  // shared_from_this cannot work inside the constructor.
  model->subscribeUser();
  model->subscribeGroup();
  return model;
}

QVUserProfileModel::QVUserProfileModel(Token, std::string objectId) : QVEntryBase(std::string(), std::move(objectId)) {}

std::string QVUserProfileModel::wrapperUserId() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->currentUserId() : std::string();
}

std::optional<Json::Value> QVUserProfileModel::orgTagsInfo() {
  if (!orgInfo_) orgInfo_ = QVString::jsonObj(propertyStringValueWithName("org_tags"));
  return orgInfo_;
}

std::optional<Json::Value> QVUserProfileModel::appTagsInfo() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!appInfo_ && wrapper && !wrapper->appConfigsJson().empty()) appInfo_ = QVString::jsonObj(wrapper->appConfigsJson());
  return appInfo_;
}

std::optional<QVImageData> QVUserProfileModel::signature() const {
  const std::string text = propertyStringValueWithName("signature");
  if (text.empty()) return std::nullopt;
  std::optional<std::string> decoded = decodePngDataText(text);
  // Only a text without the marker is taken as a path. A marker with nothing after it counts as
  // data of zero bytes.
  if (!decoded) return QVImageData::imageWithContentsOfFile(text);
  return QVImageData::imageWithData(std::move(*decoded));
}

std::optional<std::string> QVUserProfileModel::decodePngDataText(const std::string& text) {
  const size_t marker = text.find(kPngDataMarker);
  if (marker == std::string::npos) return std::nullopt;
  // The marker may stand anywhere and whatever precedes it is dropped; it is 22 characters long,
  // so one at position 0 leaves the text from position 22.
  return DecodeBase64Skipping(std::string_view(text).substr(marker + kPngDataMarker.size()));
}

std::optional<QVImageData> QVUserProfileModel::signatureAB() const {
  return QVImageData::imageWithContentsOfFile(propertyStringValueWithName("initials"));
}

bool QVUserProfileModel::haveBrandingRecordClipWaterMark() const {
  if (!hasBranding()) return true;
  // Read afresh: the kept organisation tags may be older than the branding.
  const std::optional<Json::Value> tags = QVString::jsonObj(propertyStringValueWithName("org_tags"));
  if (!tags || !tags->isObject()) return true;
  // The object check above must come first, as JsonCpp refuses a lookup by key in other kinds of
  // value. A missing tag reads as null here and so keeps the watermark.
  const Json::Value& show = (*tags)["Show_Note_Watermark"];
  // Only the text "0" hides it; a number 0 does not.
  return !(show.isString() && show.asString() == "0");
}

std::string QVUserProfileModel::orgId() const {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const std::shared_ptr<QVCurrentUser> user = wrapper ? wrapper->currentUser() : nullptr;
  return user ? user->orgId() : std::string();
}

QVEntityList<QVTag> QVUserProfileModel::tags() {
  if (!tagsMap_) {
    // The map exists before the request goes out, because the immediate answer may arrive during
    // the send and needs it. Its presence also stops later reads from sending again.
    tagsMap_.emplace();
    Json::Value data(Json::objectValue);
    data["property"] = "tags";
    QVISDKRequest request = makeRequest("RETRIEVE_LIST", wrapperUserId(), data);
    request.setSubscribe(true);
    // The immediate answer fills the list without telling anyone; every later
    // one is a change.
    const auto immediate = std::make_shared<bool>(true);
    // Held weakly, so that the subscription's handler does not keep the model alive; an answer
    // after its end is dropped.
    std::weak_ptr<QVUserProfileModel> weak = std::static_pointer_cast<QVUserProfileModel>(shared_from_this());
    sendRetrieveUpdateRequest(std::move(request),
                              [weak, immediate](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
                                const std::shared_ptr<QVUserProfileModel> self = weak.lock();
                                if (!self) return;
                                if (error) {
                                  // A refused subscription has ended and no change would
                                  // come: the list is forgotten, so that the next read asks
                                  // again rather than answer no tags for good.
                                  self->tagsMap_.reset();
                                  self->tagsArray_.clear();
                                  return;
                                }
                                if (!response) return;
                                const std::shared_ptr<QVISDKResponseData> data = response->data();
                                if (!data) return;
                                if (*immediate) {
                                  handleRetrieveResponseWithData<QVTag>(
                                      *data, "tags", &self->tagsArray_, &*self->tagsMap_,
                                      [&](const std::string& id) { return std::make_shared<QVTag>(id, self->objectId()); });
                                } else {
                                  self->handleRetrieveTagsUpdate(std::nullopt, response);
                                }
                              });
    *immediate = false;
  }
  // A copy, so the caller's list does not follow later changes. It is empty when the request was
  // refused during the send.
  return tagsArray_;
}

void QVUserProfileModel::handleRetrieveTagsUpdate(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  // Without the map there is no list to change, as after a refusal; a failed answer leaves the
  // tags as they were.
  if (error || !response || response->code() != QVISDKResponse::kCodeSuccess || !tagsMap_) return;
  const std::shared_ptr<QVISDKResponseData> data = response->data();
  if (!data) return;
  // The order of the three methods matters: created, updated, deleted.
  static const QVListSelectors<QVUserProfileModelDelegate, QVUserProfileModel, QVTag> selectors{
      &QVUserProfileModelDelegate::userProfileModelDidCreateTags,
      &QVUserProfileModelDelegate::userProfileModelDidUpdateTags,
      &QVUserProfileModelDelegate::userProfileModelDidDeleteTags};
  // Known ids only change; an ADD of a known tag and an UPDATE or DELETE of an
  // unknown one are no change.
  const QVListChanges<QVTag> changes = updateList<QVTag>(
      *data, "tags", tagsArray_, *tagsMap_,
      [this](const std::string& id) { return std::make_shared<QVTag>(id, objectId()); }, &kNoCallbacks);
  // By now the list and map hold the changes, so a delegate that calls tags() from its callback
  // sees the new state. The local shared pointer keeps the delegate alive throughout the calls.
  const std::shared_ptr<QVUserProfileModelDelegate> listener = delegate();
  notifyListChanges(changes, selectors, listener.get());
}
