// The page model's requests that change the page: elements, comments and
// the vector drawing. Each is a command: its completion is called once.
#include <filesystem>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/page/QVPageModel.h"

namespace {

// Replaces the caller's text when a voice comment carries media: createCommentWithText with a
// media path sends this text and drops the one it was given.
constexpr char kAudioText[] = "[Audio]";

// Reports a bad argument through the log and the completion. No request has been sent at that
// point, and each caller returns right after it, so the completion is not called a second time.
// The completion sees these refusals as error 400 with the given description.
void Refuse(const QVEntryBase::Completion& completion, const std::string& description) {
  QVMODEL_LOG_FAILED("%s", description.c_str());
  QVEntryBase::refuse(completion, description);
}

// A null answer, or one without content, matches no code. Callers that ask for success therefore
// get false from it, while deleteCommentWithID, which negates a test for failure, gets true.
bool AnswerCodeIs(const QVISDKResponsePtr& answer, int code) {
  return answer && answer->content() && answer->code() == code;
}

}  // namespace

// Member form of the file-local helper, so that class code outside this unnamed namespace refuses
// with the same log entry and the same error.
void QVPageModel::refuse(const Completion& completion, const std::string& description) {
  Refuse(completion, description);
}

// Marks the request silent when sending notifications is switched off for the page's binder. The
// setting is looked up by the page's binderId(), which can differ from the object id of the
// request: the unit test switches it off for "B-real" while the requests still go to "B1". Without
// a wrapper or a page the request stays as it was. Element creation and the comments that are not
// pinned use it; updates, deletions, pinned comments and the vector do not.
void QVPageModel::setSilentOption(QVISDKRequest& request) const {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (wrapper && page_ && wrapper->isSendNotificationOffWithBoardId(page_->binderId())) request.setSilient(true);
}

// Turns the answer of a create or update request into the object it names. The answer's code is
// not looked at, so a pending answer that already carries the id gives an object too. No answer,
// content, data or key all end as an empty id, and so as null.
template <typename Entity>
std::shared_ptr<Entity> QVPageModel::madeFromAnswer(const QVISDKResponsePtr& answer, const std::string& key,
                                                    const QVEntityMap<Entity>* listed) {
  const std::shared_ptr<QVISDKResponseData> data = answer && answer->content() ? answer->data() : nullptr;
  return listedOrMade(data ? data->stringValueWithKey(key).value_or(std::string()) : std::string(), listed);
}

// Keeps one object per id as far as the given map knows it: a listed id returns the very object
// callers already hold, so pointers compare equal. An object made here is not entered in the map;
// that is left to whoever maintains the list.
template <typename Entity>
std::shared_ptr<Entity> QVPageModel::listedOrMade(const std::string& id, const QVEntityMap<Entity>* listed) {
  if (id.empty()) return nullptr;
  if (listed) {
    const auto found = listed->find(id);
    if (found != listed->end()) return found->second;
  }
  // Elements go through makeElement because they also have to know their page model; the tests
  // read pageModel() from a freshly made one. Other entities need no more than their own id and
  // the model's object id.
  if constexpr (std::is_same_v<Entity, QVPageElement>) {
    return makeElement(id);
  } else {
    return std::make_shared<Entity>(id, objectId());
  }
}

// ---- Elements ----

std::optional<QVPageModel::Elements> QVPageModel::createElementsWithSvgTags(
    const std::optional<Strings>& svgTags, const std::optional<std::vector<unsigned>>& types, Completion completion) {
  QVMODEL_LOG_INFO("create elements on page %s", uuid().c_str());
  // The two lists are parallel: tag i belongs to type i. A missing list or unequal lengths would
  // pair them wrongly, so nothing is sent. Two tags with one type give "failed, svgTags=2,
  // types=1"; a missing list is reported as 0.
  if (!svgTags || !types || svgTags->size() != types->size()) {
    Refuse(completion, "failed, svgTags=" + std::to_string(svgTags ? svgTags->size() : 0) +
                           ", types=" + std::to_string(types ? types->size() : 0));
    return std::nullopt;
  }
  QVISDKRequest request = pageRequest("CREATE_PAGE_ELEMENT");
  request.addDataWithKey("svg_tags", QVStringList(*svgTags));
  Json::Value typeArray(Json::arrayValue);
  for (const unsigned type : *types) typeArray.append(type);
  request.addDataWithKey("types", typeArray);
  setSilentOption(request);
  // This is the first answer, which may still be pending. The ids below are read from it, while
  // the completion reports the outcome separately.
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), std::move(completion));
  Elements made;
  const std::shared_ptr<QVISDKResponseData> data = answer && answer->content() ? answer->data() : nullptr;
  // An answer without "elements" leads to an empty list rather than nullopt, so callers can tell
  // refused arguments from a request that was sent but named nothing.
  const auto items = data ? data->datasWithKey("elements") : std::nullopt;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    // The element list is searched only when the model holds one. An entry without an id gives
    // null and is left out: ids "E1", "" and "E2" give two elements, with E1 being the listed
    // object if there is one.
    std::shared_ptr<QVPageElement> element =
        listedOrMade(item.stringValueWithKey("item_id").value_or(std::string()), elements_ ? &elements_->map : nullptr);
    if (element) made.push_back(std::move(element));
  }
  return made;
}

std::shared_ptr<QVPageElement> QVPageModel::createElementWithSvgTag(const std::optional<std::string>& svgTag,
                                                                    unsigned type, Completion completion) {
  // Six arguments select the overload that takes lists. With no names and no paths, the request
  // carries an empty "resource_paths" and no "resource_names", and asks for a feed.
  return createElementWithSvgTag(svgTag, type, std::nullopt, Strings(), true, std::move(completion));
}

std::shared_ptr<QVPageElement> QVPageModel::createElementWithSvgTag(const std::optional<std::string>& svgTag,
                                                                    unsigned type,
                                                                    const std::optional<std::string>& resourceName,
                                                                    const std::optional<std::string>& resourcePath,
                                                                    Completion completion) {
  QVRequestCopies copies;
  // A missing path is treated like an empty copy. A path with no file behind it still counts as a
  // resource: the unit test expects "/no/such/stamp.png" to be sent as it stands.
  const std::string copy = resourcePath ? copies.copyOf(*resourcePath) : std::string();
  // A name without a file would describe nothing, so it is dropped together with the path.
  if (copy.empty()) return sendCreateElement(svgTag, type, std::nullopt, Strings(), true, std::move(completion));
  // The fallback name comes from the copy and not from the caller's path, so name and path in the
  // request agree even where the copy has a file name of its own.
  const std::string name = resourceName ? *resourceName : std::filesystem::path(copy).filename().string();
  // The copies must outlive this call, because a pending request may still need them.
  // removingAtEnd ties their removal to the completion, so they stay on disk until the final
  // answer.
  return sendCreateElement(svgTag, type, Strings{name}, Strings{copy}, true,
                           std::move(copies).removingAtEnd(std::move(completion)));
}

std::shared_ptr<QVPageElement> QVPageModel::createElementWithSvgTag(const std::optional<std::string>& svgTag,
                                                                    unsigned type,
                                                                    const std::optional<Strings>& resourceNames,
                                                                    const Strings& resourcePaths, bool generateFeed,
                                                                    Completion completion) {
  // Names are passed on as given. Unlike the form for a single resource, this one derives no name
  // from a copy, so without resourceNames the request has none.
  QVRequestCopies copies;
  const Strings sent = copies.copiesOf(resourcePaths);
  return sendCreateElement(svgTag, type, resourceNames, sent, generateFeed,
                           std::move(copies).removingAtEnd(std::move(completion)));
}

// Common end of the createElementWithSvgTag overloads. The paths must already be copies, and the
// completion must already be the one that removes them; nothing is copied here.
std::shared_ptr<QVPageElement> QVPageModel::sendCreateElement(const std::optional<std::string>& svgTag, unsigned type,
                                                              const std::optional<Strings>& resourceNames,
                                                              const Strings& copies, bool generateFeed,
                                                              Completion completion) {
  QVMODEL_LOG_INFO("create an element on page %s", uuid().c_str());
  // Only a missing tag is refused. An empty string counts as a tag and is sent.
  if (!svgTag) {
    Refuse(completion, "Failed, name or path is empty");
    return nullptr;
  }
  QVISDKRequest request = pageRequest("CREATE_PAGE_ELEMENT");
  request.addDataWithKey("generate_feed", generateFeed);
  request.addDataWithKey("svg_tag", *svgTag);
  request.addDataWithKey("type", type);
  if (resourceNames) request.addDataWithKey("resource_names", QVStringList(*resourceNames));
  // The path list is always present, as [] when there are no resources, whereas the names are left
  // out when not given.
  request.addDataWithKey("resource_paths", QVStringList(copies));
  setSilentOption(request);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), std::move(completion));
  return madeFromAnswer<QVPageElement>(answer, "item_id", elements_ ? &elements_->map : nullptr);
}

void QVPageModel::updateElement(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                                const std::optional<Strings>& resourceNames, const Strings& resourcePaths,
                                Completion completion) {
  QVMODEL_LOG_INFO("update an element on page %s", uuid().c_str());
  // The check comes before the element's id is read for the request and before any file is copied.
  if (!element) return Refuse(completion, "element is nil");
  QVRequestCopies copies;
  // The second argument makes the element the request's item; without it the item is the page, as
  // in the create and delete requests.
  QVISDKRequest request = pageRequest("UPDATE_PAGE_ELEMENT", element->uuid());
  request.addDataWithKey("svg_tag", svgTag);
  if (resourceNames) request.addDataWithKey("resource_names", QVStringList(*resourceNames));
  request.addDataWithKey("resource_paths", QVStringList(copies.copiesOf(resourcePaths)));
  // removingAtEnd consumes the copies, so the paths have to be in the request before this line.
  sendCommandRequest(std::move(request), std::move(copies).removingAtEnd(std::move(completion)));
}

// Returns true only if the first answer is already a success. A pending deletion gives false
// although the completion may report success later, so callers should rely on the completion for
// the outcome.
bool QVPageModel::deleteElements(const Elements& elements, Completion completion) {
  QVMODEL_LOG_INFO("delete elements on page %s", uuid().c_str());
  if (elements.empty()) {
    Refuse(completion, "deleteElements failed,no elements");
    return false;
  }
  Json::Value ids(Json::arrayValue);
  for (const auto& element : elements) {
    // Null elements and those without an id are skipped, because the request names elements by id
    // alone.
    if (element && !element->uuid().empty()) ids.append(element->uuid());
  }
  QVISDKRequest request = pageRequest("DELETE_PAGE_ELEMENT");
  request.addDataWithKey("elements", ids);
  return AnswerCodeIs(sendCommandRequest(std::move(request), std::move(completion)), QVISDKResponse::kCodeSuccess);
}

// ---- Comments ----

std::shared_ptr<QVComment> QVPageModel::createCommentWithText(const std::string& text, const Strings& metionedUserIDs,
                                                              const std::string& originalCommentID,
                                                              Completion completion) {
  QVMODEL_LOG_INFO("comment on page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("CREATE_PAGE_COMMENT");
  request.addDataWithKey("text", text);
  // Mentions and the original comment are left out when empty, so a plain comment carries nothing
  // but its text.
  if (!metionedUserIDs.empty()) request.addDataWithKey("mentioned_user_ids", QVStringList(metionedUserIDs));
  if (!originalCommentID.empty()) request.addDataWithKey("original_comment", originalCommentID);
  setSilentOption(request);
  // The map is searched but not filled. Two calls answered with the same id give two objects until
  // the caller has put one into commentsMap().
  return madeFromAnswer<QVComment>(sendCommandRequest(std::move(request), std::move(completion)), "comment_id",
                                   &commentsMap_);
}

std::shared_ptr<QVComment> QVPageModel::createCommentWithText(const std::string& text, const std::string& mediaPath,
                                                              uint64_t mediaDuration,
                                                              const std::string& originalCommentID,
                                                              Completion completion) {
  QVMODEL_LOG_INFO("voice comment on page %s", uuid().c_str());
  QVRequestCopies copies;
  // Made before the request is filled, because the text below depends on whether there is a copy.
  // An empty media path gives none.
  const std::string copy = copies.copyOf(mediaPath);
  QVISDKRequest request = pageRequest("UPLOAD_PAGE_COMMENT");
  request.addDataWithKey("path", copy);
  request.addDataWithKey("duration", Json::UInt64(mediaDuration));
  // With a copy, the caller's text gives way to the fixed one: "hello" with a voice file is sent
  // as "[Audio]", and "hello" with an empty path is sent as "hello". When both are empty, the key
  // is left out.
  if (!copy.empty()) {
    request.addDataWithKey("text", kAudioText);
  } else if (!text.empty()) {
    request.addDataWithKey("text", text);
  }
  if (!originalCommentID.empty()) request.addDataWithKey("original_comment", originalCommentID);
  setSilentOption(request);
  return madeFromAnswer<QVComment>(
      sendCommandRequest(std::move(request), std::move(copies).removingAtEnd(std::move(completion))), "comment_id",
      &commentsMap_);
}

std::shared_ptr<QVPagePositionComment> QVPageModel::createCommentWithPoint(uint64_t x, uint64_t y,
                                                                           const std::optional<std::string>& text,
                                                                           const Strings& metionedUserIDs,
                                                                           Completion completion) {
  QVMODEL_LOG_INFO("pinned comment on page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("CREATE_PAGE_COMMENT");
  // Only a missing text becomes a single space; an empty string is sent as an empty string.
  request.addDataWithKey("text", text.value_or(" "));
  request.addDataWithKey("index_x", Json::UInt64(x));
  request.addDataWithKey("index_y", Json::UInt64(y));
  if (!metionedUserIDs.empty()) request.addDataWithKey("mentioned_user_ids", QVStringList(metionedUserIDs));
  // Pinned comments are looked up in the position-comment list, not in commentsMap_, and only if
  // that list is held.
  return madeFromAnswer<QVPagePositionComment>(sendCommandRequest(std::move(request), std::move(completion)),
                                               "comment_id", positionComments_ ? &positionComments_->map : nullptr);
}

std::shared_ptr<QVPagePositionComment> QVPageModel::createCommentWithPointAndMediaPath(uint64_t x, uint64_t y,
                                                                                       const std::string& mediaPath,
                                                                                       uint64_t mediaDuration,
                                                                                       Completion completion) {
  QVMODEL_LOG_INFO("pinned voice comment on page %s", uuid().c_str());
  QVRequestCopies copies;
  const std::string copy = copies.copyOf(mediaPath);
  QVISDKRequest request = pageRequest("UPLOAD_PAGE_COMMENT");
  // A pinned voice comment has no text parameter, so the space is sent whether or not there is
  // media.
  request.addDataWithKey("text", " ");
  request.addDataWithKey("index_x", Json::UInt64(x));
  request.addDataWithKey("index_y", Json::UInt64(y));
  request.addDataWithKey("duration", Json::UInt64(mediaDuration));
  // Here the path is left out when there is no copy, while the voice comment without a position
  // sends it empty.
  if (!copy.empty()) request.addDataWithKey("path", copy);
  return madeFromAnswer<QVPagePositionComment>(
      sendCommandRequest(std::move(request), std::move(copies).removingAtEnd(std::move(completion))), "comment_id",
      positionComments_ ? &positionComments_->map : nullptr);
}

void QVPageModel::updateComment(const QVPagePositionComment& comment, uint64_t x, uint64_t y, const std::string& text,
                                const Strings& metionedUserIDs, Completion completion) {
  QVMODEL_LOG_INFO("update a pinned comment on page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("UPDATE_PAGE_COMMENT", comment.uuid());
  request.addDataWithKey("index_x", Json::UInt64(x));
  request.addDataWithKey("index_y", Json::UInt64(y));
  // An empty text means "keep the text": the key is left out, so a comment can be moved without
  // repeating what it says. updateCommentWithID sends its text even when empty.
  if (!text.empty()) request.addDataWithKey("text", text);
  if (!metionedUserIDs.empty()) request.addDataWithKey("mentioned_user_ids", QVStringList(metionedUserIDs));
  sendCommandRequest(std::move(request), std::move(completion));
}

std::shared_ptr<QVComment> QVPageModel::updateCommentWithID(const std::string& commentId, const std::string& text,
                                                            const Strings& metionedUserIDs, Completion completion) {
  QVMODEL_LOG_INFO("update a comment on page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("UPDATE_PAGE_COMMENT", commentId);
  request.addDataWithKey("text", text);
  // Sent with each edit of this kind; moving a pinned comment through updateComment does not set
  // it.
  request.addDataWithKey("is_modified", true);
  if (!metionedUserIDs.empty()) request.addDataWithKey("mentioned_user_ids", QVStringList(metionedUserIDs));
  return madeFromAnswer<QVComment>(sendCommandRequest(std::move(request), std::move(completion)), "comment_id",
                                   &commentsMap_);
}

bool QVPageModel::deleteCommentWithID(const std::string& commentId, Completion completion) {
  QVMODEL_LOG_INFO("delete a comment on page %s", uuid().c_str());
  if (commentId.empty()) {
    Refuse(completion, "failed, comment = nil");
    return false;
  }
  QVISDKRequest request = pageRequest("DELETE_PAGE_COMMENT");
  // The page stays the request's item and the comment is named in the data, unlike the updates,
  // where the comment itself is the item.
  request.addDataWithKey("comment_id", commentId);
  // Anything but an immediate failure counts as true, a pending answer included. deleteElements is
  // stricter and accepts success only.
  return !AnswerCodeIs(sendCommandRequest(std::move(request), std::move(completion)), QVISDKResponse::kCodeFailed);
}

bool QVPageModel::updatePageWithNewVecotor(const std::string& filePath, bool generateFeed, Completion completion) {
  QVMODEL_LOG_INFO("new vector of page %s", uuid().c_str());
  QVRequestCopies copies;
  QVISDKRequest request = pageRequest("UPDATE_PAGE_VECTOR");
  // Has to run before the copies are moved into the completion below.
  request.addDataWithKey("file_path", copies.copyOf(filePath));
  request.addDataWithKey("generate_feed", generateFeed);
  const QVISDKResponsePtr answer =
      sendCommandRequest(std::move(request), std::move(copies).removingAtEnd(std::move(completion)));
  // Pending counts as accepted here, so true does not mean that the new vector is in place; the
  // completion tells that.
  return AnswerCodeIs(answer, QVISDKResponse::kCodeSuccess) || AnswerCodeIs(answer, QVISDKResponse::kCodePending);
}
