// The editing model of a page of a signature document: everything of the
// page model, plus the work on its signature fields: assigning a field to a
// signee and taking it back, creating, updating and signing fields (with the
// upload of a field's image first), deleting fields, and the signee requests
// of the page. The document's status at the moment of a call decides how a
// field is updated: in progress it is signed in the core's local copy,
// otherwise it is updated on the server. Steps after the first reach the
// model weakly: a step due after the model has gone is not started.
// Item id: the page id; object id: the binder id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/page/QVPageModel.h"

class QVBaseMember;
class QVSignFile;
class QVSignPageElement;
class QVSigneeMember;

class QVSignPageModel : public QVPageModel {
 public:
  // The error, or the new field.
  using ElementCompletion =
      std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>& element)>;

  using QVPageModel::QVPageModel;
  // initWithPage:delegate: (delegate may be null), already subscribed.
  static std::shared_ptr<QVSignPageModel> initWithPage(const std::shared_ptr<QVPage>& page,
                                                       const std::shared_ptr<QVPageModelDelegate>& delegate);

  std::shared_ptr<QVPageModel> signPageModel() override { return std::static_pointer_cast<QVPageModel>(shared_from_this()); }

  // Error 400 "element and signee can't be nil".
  void assignElement(const std::shared_ptr<QVSignPageElement>& element, const std::shared_ptr<QVSigneeMember>& signee,
                     Completion completion);
  // Error 400 "element can't be nil".
  void unAssignElement(const std::shared_ptr<QVSignPageElement>& element, Completion completion);
  // Gives the field to the member's signee (made when missing); no member
  // takes the assignment back. The delegate hears of the field after the
  // completion, failures included.
  void modifyElementSignee(const std::shared_ptr<QVSignPageElement>& element,
                           const std::shared_ptr<QVBaseMember>& member, Completion completion);
  void modifyElementSignee(const std::shared_ptr<QVSignPageElement>& element,
                           const std::shared_ptr<QVSigneeMember>& signee, Completion completion);
  // elements: sent when not empty; orderNumber when given.
  void updateSigneeWithElements(const Json::Value& elements, const std::optional<std::string>& orderNumber,
                                Completion completion);
  // Error 400 "signees' count should bigger than 0" without signee ids.
  void deleteSignees(const Strings& signeeIds, Completion completion);
  // Creates a field and then fills it through updateElement. Error 400 "svg
  // can't be nil" without SVG text.
  void createSignElementWithSvg(const std::optional<std::string>& svg, unsigned type, const Strings& resourceNames,
                                const Strings& resourcePaths, bool needComplete, ElementCompletion completion);
  // Signs the field of a document in progress (with the first name and path
  // only), else uploads the first resource and updates the field on the
  // server. Error 400 "element is nil" without a field.
  void updateElement(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                     const std::optional<Strings>& resourceNames, const Strings& resourcePaths,
                     Completion completion) override;
  // Uploads the image first when both name and path are given. Error 400
  // "sign element failed because some params is nil" without a field.
  void signElement(const std::shared_ptr<QVSignPageElement>& element, const std::string& svgTag,
                   const std::string& resourceName, const std::string& resourcePath, Completion completion);
  void uploadElementResourceWithResourceName(const std::optional<std::string>& resourceName,
                                             const std::optional<std::string>& resourcePath, Completion completion);
  // Unassigns each field, then deletes them all. No when the core refused at
  // once; error 400 "elements can't be nil" without fields.
  bool deleteElements(const Elements& elements, Completion completion) override;

 private:
  std::shared_ptr<QVSignPageModel> self() {
    return std::static_pointer_cast<QVSignPageModel>(shared_from_this());
  }
  std::shared_ptr<QVSignFile> signFile() const;
  // The update of a field on the server, the paths copied.
  void sendElementUpdate(const std::shared_ptr<QVPageElement>& element, const std::string& svgTag,
                         const std::optional<Strings>& resourceNames, const Strings& resourcePaths, bool isSigned,
                         Completion completion);
  // Then, while the model lives: the completion, and the delegate told of the field.
  void tellModified(const std::shared_ptr<QVSignPageElement>& element, const QVErrorOpt& error,
                    const Completion& completion);
};
