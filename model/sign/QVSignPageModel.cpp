/*
 * Turns edits of the signature fields on one page into requests to the core: creating, updating,
 * signing, assigning and deleting them. The status of the page's document picks the road of an
 * update: in progress it becomes a local signing request, otherwise an update of the page's
 * element. An image is uploaded first, and the request that refers to it follows only on success.
 * Chained steps mostly hold the model weakly and stop once it is gone. Giving a field to a member
 * first gets or makes the member's signee, then assigns the field.
 */
#include "model/sign/QVSignPageModel.h"

#include <utility>

#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignPageElement.h"
#include "model/sign/QVSigneeMember.h"

namespace {

// The weak road of a chain: the next step runs only while the model lives.
template <typename Step>
auto WhileAlive(const std::shared_ptr<QVSignPageModel>& model, Step step) {
  // The lock keeps the model alive for the length of the step. When the model is gone the step
  // does not run, and neither does a completion that is called inside it.
  return [weak = std::weak_ptr<QVSignPageModel>(model), step = std::move(step)](auto&&... args) {
    if (const auto alive = weak.lock()) step(*alive, std::forward<decltype(args)>(args)...);
  };
}

// False for null and for a plain QVPageElement too, as neither carries the flag.
bool NeedSignComplete(const std::shared_ptr<QVPageElement>& element) {
  const auto field = std::dynamic_pointer_cast<QVSignPageElement>(element);
  return field && field->needSignComplete();
}

}  // namespace

std::shared_ptr<QVSignPageModel> QVSignPageModel::initWithPage(const std::shared_ptr<QVPage>& page,
                                                               const std::shared_ptr<QVPageModelDelegate>& delegate) {
  // Subscribing waits until a shared_ptr owns the model and the delegate is set, so that both are
  // in place for whatever the subscription brings.
  auto model = std::make_shared<QVSignPageModel>(Passkey(), page);
  model->setDelegate(delegate);
  model->subscribe();
  return model;
}

std::shared_ptr<QVSignFile> QVSignPageModel::signFile() const {
  // Null without a page or when the page's file is no signature document. updateElement takes that
  // as kStatusInvalid, and modifyElementSignee reports an error.
  return page() ? std::dynamic_pointer_cast<QVSignFile>(page()->file()) : nullptr;
}

void QVSignPageModel::assignElement(const std::shared_ptr<QVSignPageElement>& element,
                                    const std::shared_ptr<QVSigneeMember>& signee, Completion completion) {
  QVMODEL_LOG_INFO("assign a signature element on page %s", uuid().c_str());
  if (!element || !signee) return refuse(completion, "element and signee can't be nil");
  // The item id is the field here, while updateSigneeWithElements sends the same request type with
  // the model's own id and a list of elements.
  QVISDKRequest request = pageRequest("ASSIGN_PAGE_SIGNATURE_ELEMENT", element->uuid());
  request.addDataWithKey("signee_id", signee->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVSignPageModel::unAssignElement(const std::shared_ptr<QVSignPageElement>& element, Completion completion) {
  QVMODEL_LOG_INFO("unassign a signature element on page %s", uuid().c_str());
  if (!element) return refuse(completion, "element can't be nil");
  sendCommandRequest(pageRequest("UNASSIGN_PAGE_SIGNATURE_ELEMENT", element->uuid()), std::move(completion));
}

// Common end of both modifyElementSignee methods. The completion runs first, so a field that it
// deletes is no longer announced. The delegate hears of the field after an error as well.
void QVSignPageModel::tellModified(const std::shared_ptr<QVSignPageElement>& element, const QVErrorOpt& error,
                                   const Completion& completion) {
  if (completion) completion(error);
  if (!element || element->isDeleted()) return;
  if (const std::shared_ptr<QVPageModelDelegate> told = delegate()) {
    told->pageModelDidUpdateElements(*this, QVEntityList<QVPageElement>{element});
  }
}

void QVSignPageModel::modifyElementSignee(const std::shared_ptr<QVSignPageElement>& element,
                                          const std::shared_ptr<QVBaseMember>& member, Completion completion) {
  QVMODEL_LOG_INFO("give a signature element of page %s to a member", uuid().c_str());
  // Every way out of this method passes through done, so the completion and the delegate are
  // served alike for unassigning, refusing and assigning.
  const auto done = WhileAlive(self(), [element, completion](QVSignPageModel& model, const QVErrorOpt& error) {
    model.tellModified(element, error, completion);
  });
  // No member means that the field is to belong to nobody.
  if (!member) return unAssignElement(element, done);
  const std::shared_ptr<QVSignFile> file = signFile();
  if (!file) return done(QVError::errorWithCode(400, "sign file can't be nil"));
  // An existing signee of the member is reused and a missing one is made. Only then is there an id
  // that assignElement can send.
  file->createSigneeWithUser(
      member, WhileAlive(self(), [element, done](QVSignPageModel& model, const QVErrorOpt& error,
                                                 const std::shared_ptr<QVSigneeMember>& signee) {
        // A failed look-up or creation ends here, and the field keeps the signee it had.
        if (error) return done(error);
        model.assignElement(element, signee, done);
      }));
}

void QVSignPageModel::modifyElementSignee(const std::shared_ptr<QVSignPageElement>& element,
                                          const std::shared_ptr<QVSigneeMember>& signee, Completion completion) {
  QVMODEL_LOG_INFO("give a signature element of page %s to a signee", uuid().c_str());
  assignElement(element, signee, WhileAlive(self(), [element, completion](QVSignPageModel& model, const QVErrorOpt& error) {
                  model.tellModified(element, error, completion);
                }));
}

void QVSignPageModel::updateSigneeWithElements(const Json::Value& elements,
                                               const std::optional<std::string>& orderNumber, Completion completion) {
  QVMODEL_LOG_INFO("update the signees of page %s", uuid().c_str());
  QVISDKRequest request = pageRequest("ASSIGN_PAGE_SIGNATURE_ELEMENT", uuid());
  // Anything but a non-empty array is left out of the request. The order number is left out only
  // when absent: an empty string is still sent.
  if (elements.isArray() && !elements.empty()) request.addDataWithKey("elements", elements);
  if (orderNumber) request.addDataWithKey("order_number", *orderNumber);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVSignPageModel::deleteSignees(const Strings& signeeIds, Completion completion) {
  QVMODEL_LOG_INFO("delete signees of page %s", uuid().c_str());
  if (signeeIds.empty()) return refuse(completion, "signees' count should bigger than 0");
  QVISDKRequest request = pageRequest("DELETE_SIGNATURE_SIGNEE", uuid());
  request.addDataWithKey("signees", QVStringList(signeeIds));
  sendCommandRequest(std::move(request), std::move(completion));
}

// Works in two requests: the first makes the field and yields its id, the second goes through
// updateElement to bring in the image and the signed flag. The completion gets the field only when
// both succeed.
void QVSignPageModel::createSignElementWithSvg(const std::optional<std::string>& svg, unsigned type,
                                               const Strings& resourceNames, const Strings& resourcePaths,
                                               bool needComplete, ElementCompletion completion) {
  QVMODEL_LOG_INFO("create a signature element on page %s", uuid().c_str());
  // Only an absent svg is refused; an empty string goes on to the core.
  if (!svg) {
    QVMODEL_LOG_FAILED("svg can't be nil");
    if (completion) completion(QVError::errorWithCode(400, "svg can't be nil"), nullptr);
    return;
  }
  QVISDKRequest request = pageRequest("CREATE_PAGE_SIGNATURE_ELEMENT", uuid());
  request.addDataWithKey("svg_tag", *svg);
  request.addDataWithKey("type", type);
  sendCommandRequestWithData(
      std::move(request),
      [self = self(), needComplete, resourceNames, resourcePaths, completion = std::move(completion)](
          const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        if (error) {
          if (completion) completion(error, nullptr);
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        const std::string id = data ? data->stringValueWithKey("element_id").value_or(std::string()) : std::string();
        std::shared_ptr<QVSignPageElement> element;
        // Without an id the element stays null, and updateElement below refuses it, so a creation
        // that names no field does not end as a success.
        if (id.empty()) {
          QVMODEL_LOG_FAILED("a signature element was made without an id");
        } else {
          element = std::make_shared<QVSignPageElement>(id, self->objectId());
          element->setPageModel(self);
          // Has to come before updateElement, which reads the flag to fill is_signed.
          element->setNeedSignComplete(needComplete);
        }
        // The tag is read back from the new element, so the update repeats what the core holds and
        // not the svg passed in.
        self->updateElement(element, element ? element->svgTag() : std::string(), resourceNames, resourcePaths,
                            [element, completion](const QVErrorOpt& updated) {
                              if (completion) completion(updated, updated ? nullptr : element);
                              // The flag counts for this one update. If it stayed set, a later
                              // update of the same object would send is_signed as true again.
                              if (element) element->setNeedSignComplete(false);
                            });
      });
}

void QVSignPageModel::updateElement(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                                    const std::optional<Strings>& resourceNames, const Strings& resourcePaths,
                                    Completion completion) {
  QVMODEL_LOG_INFO("update a signature element on page %s", uuid().c_str());
  // An update without an element would go out with no item id.
  if (!element) return refuse(completion, "element is nil");
  const Strings names = resourceNames.value_or(Strings());
  // Differing counts are only logged. The upload uses the first name and the first path, so with
  // two names and one path the second name is never uploaded.
  if (names.size() != resourcePaths.size()) QVMODEL_LOG_FAILED("%zu names for %zu paths", names.size(), resourcePaths.size());
  if (names.size() > 1) QVMODEL_LOG_FAILED("a signature element takes one resource, %zu given", names.size());
  const std::shared_ptr<QVSignFile> file = signFile();
  const int status = file ? file->state() : QVSignFile::kStatusInvalid;
  // Also only logged: a status other than these two, or no document at all, goes on along the road
  // of preparation.
  if (status != QVSignFile::kStatusInProgress && status != QVSignFile::kStatusPreparing) {
    QVMODEL_LOG_FAILED("the signature document is in status %d", status);
  }
  if (status == QVSignFile::kStatusInProgress) {
    // A plain QVPageElement becomes null in this cast and is refused by signElement.
    return signElement(std::dynamic_pointer_cast<QVSignPageElement>(element), svgTag,
                       names.empty() ? std::string() : names.front(),
                       resourcePaths.empty() ? std::string() : resourcePaths.front(), std::move(completion));
  }
  // Read before the upload starts and carried along, so changing the flag in the meantime does not
  // alter this update.
  const bool isSigned = NeedSignComplete(element);
  // An upload needs both a name and a path. With one name and no path, for example, the update
  // goes out at once, with that name and an empty list of paths.
  if (names.empty() || resourcePaths.empty()) {
    return sendElementUpdate(element, svgTag, resourceNames, resourcePaths, isSigned, std::move(completion));
  }
  uploadElementResourceWithResourceName(
      names.front(), resourcePaths.front(),
      WhileAlive(self(), [element, svgTag, resourceNames, resourcePaths, isSigned, completion](
                             QVSignPageModel& model, const QVErrorOpt& error) {
        if (error) {
          if (completion) completion(error);
          return;
        }
        // The update carries the complete lists, although only their first entries were uploaded.
        model.sendElementUpdate(element, svgTag, resourceNames, resourcePaths, isSigned, completion);
      }));
}

void QVSignPageModel::sendElementUpdate(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                                        const std::optional<Strings>& resourceNames, const Strings& resourcePaths,
                                        bool isSigned, Completion completion) {
  // The request names the paths returned by copiesOf, not the caller's. The object is then moved
  // into the wrapped completion, so it lasts beyond this call.
  QVRequestCopies copies;
  QVISDKRequest request = pageRequest("UPDATE_PAGE_SIGNATURE_ELEMENT", element->uuid());
  request.addDataWithKey("svg_tag", svgTag);
  // An absent list leaves the key out, whereas an empty one is sent as an empty list.
  if (resourceNames) request.addDataWithKey("resource_names", QVStringList(*resourceNames));
  request.addDataWithKey("resource_paths", QVStringList(copies.copiesOf(resourcePaths)));
  request.addDataWithKey("is_signed", isSigned);
  sendCommandRequest(std::move(request), std::move(copies).removingAtEnd(std::move(completion)));
}

void QVSignPageModel::signElement(const std::shared_ptr<QVSignPageElement>& element, const std::string& svgTag,
                                  const std::string& resourceName, const std::string& resourcePath,
                                  Completion completion) {
  QVMODEL_LOG_INFO("sign an element on page %s", uuid().c_str());
  if (!element) return refuse(completion, "sign element failed because some params is nil");
  const bool isSigned = element->needSignComplete();
  // Captures values, as it may run after the upload, when the caller's references are no longer
  // valid. The model comes in as an argument, so the step itself does not keep it alive.
  const auto send = [element, svgTag, resourceName, resourcePath, isSigned](QVSignPageModel& model,
                                                                           Completion done) {
    QVISDKRequest request = model.pageRequest("LOCAL_UPDATE_SIGNATURE_ELEMENT", element->uuid());
    // Empty values are left out and not sent as empty strings; is_signed always goes along.
    if (!resourceName.empty()) request.addDataWithKey("resource_name", resourceName);
    if (!resourcePath.empty()) request.addDataWithKey("resource_path", resourcePath);
    if (!svgTag.empty()) request.addDataWithKey("svg_tag", svgTag);
    request.addDataWithKey("is_signed", isSigned);
    model.sendCommandRequest(std::move(request), std::move(done));
  };
  // Nothing to upload unless both are given. A name alone is still sent, just without an upload
  // before it.
  if (resourceName.empty() || resourcePath.empty()) return send(*this, std::move(completion));
  uploadElementResourceWithResourceName(
      resourceName, resourcePath,
      WhileAlive(self(), [send, completion](QVSignPageModel& model, const QVErrorOpt& error) {
        // A failed upload ends the signing: the field is not marked signed with an image that
        // never arrived.
        if (error) {
          if (completion) completion(error);
          return;
        }
        send(model, completion);
      }));
}

void QVSignPageModel::uploadElementResourceWithResourceName(const std::optional<std::string>& resourceName,
                                                            const std::optional<std::string>& resourcePath,
                                                            Completion completion) {
  QVMODEL_LOG_INFO("upload a signature image for page %s", uuid().c_str());
  // Addressed to the page, not to a field, which is why no element is passed in; the model's own
  // id stands in when there is no page.
  QVISDKRequest request = pageRequest("UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", page() ? page()->uuid() : uuid());
  if (resourceName) request.addDataWithKey("resource_name", *resourceName);
  if (resourcePath) request.addDataWithKey("resource_path", *resourcePath);
  sendCommandRequest(std::move(request), std::move(completion));
}

// Unassigns each field with a request of its own, then deletes them all in one. Only the outcome
// of the deletion reaches the completion.
bool QVSignPageModel::deleteElements(const Elements& elements, Completion completion) {
  QVMODEL_LOG_INFO("delete signature elements on page %s", uuid().c_str());
  // An empty list is sent as it is: the core answers it.
  Json::Value ids(Json::arrayValue);
  for (const auto& element : elements) {
    if (!element) continue;
    // unAssignElement wants a QVSignPageElement but uses only its id, so one built from the ids
    // will do.
    unAssignElement(std::make_shared<QVSignPageElement>(element->uuid(), element->objectId()), nullptr);
    ids.append(element->uuid());
  }
  QVISDKRequest request = pageRequest("DELETE_PAGE_SIGNATURE_ELEMENT", uuid());
  request.addDataWithKey("elements", ids);
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), std::move(completion));
  // False only when the immediate answer is a failure. No answer yet, or a pending one, gives
  // true, so true does not mean deleted; the completion tells.
  return !(answer && answer->content() && answer->code() == QVISDKResponse::kCodeFailed);
}
