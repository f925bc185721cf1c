// The page operations of a binder: pages and files found by sequence or id,
// the clone of a temporary binder's page into a new file here, rotation,
// rename and deletion of pages, and prepared page copies or moves. Each
// completion is called once, with the command's final answer.
#include <utility>

#include "model/binder/QVBinderModelImp.h"
#include "model/common/QVLog.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/page/QVPageModel.h"

// The result is a fresh QVPage built from the id and this binder's id, so two look-ups of one
// sequence give two objects. An empty id gives null, which callers must expect.
std::shared_ptr<QVPage> QVBinderModelImp::pageWithSequence(uint64_t sequence) {
  // The core looks the sequence up among all pages of the binder.
  const std::string itemId = itemIdWithSequence("page", sequence);
  return itemId.empty() ? nullptr : std::make_shared<QVPage>(itemId, objectId());
}

// The file look-up runs first and the page look-up is reached when it gives null, so the order
// decides which type an id resolves to.
std::shared_ptr<QVEntryBase> QVBinderModelImp::fileOrPageWithUUID(const std::string& itemId) {
  if (std::shared_ptr<QVEntryBase> file = fileWithUUID(itemId)) return file;
  return pageWithUUID(itemId);
}

// The page is dereferenced without a check, so it must not be null; clonePageFromTempBinderPage
// tests it beforehand. The page's type picks the create call, and a type without a case gives
// null, which the clone hands on as its own null.
std::shared_ptr<QVFile> QVBinderModelImp::newFileLike(const std::shared_ptr<QVPage>& page, const std::string& name,
                                                      const std::shared_ptr<QVFolder>& folder) {
  QVPage& from = *page;
  switch (from.type()) {
    case QVPage::kPageTypeWhiteboard:
      return createWhiteboardFile(from.width(), from.height(), name, folder, nullptr);
    case QVPage::kPageTypeImage: {
      // The original image is preferred as the source. With an empty original and a background of
      // "b.png", the file is made from "b.png" while the original argument stays empty.
      const std::string original = from.originalImagePath();
      return createImageFile(original.empty() ? from.backgroundPath() : original, name, from.width(), from.height(),
                             from.thumbnailPath(), original, folder, nullptr, nullptr);
    }
    // For video and audio the vector path is the media itself and the background path goes along
    // as an extra; audio passes no width or height.
    case QVPage::kPageTypeVideo:
      return createVideoFile(from.vectorPath(), name, from.width(), from.height(), from.thumbnailPath(),
                             from.backgroundPath(), from.vectorDuration(), folder, nullptr, nullptr);
    case QVPage::kPageTypeAudio:
      return createAudioFile(from.vectorPath(), name, from.thumbnailPath(), from.backgroundPath(),
                             from.vectorDuration(), folder, nullptr, nullptr);
    case QVPage::kPageTypeUrl:
      return createUrlFile(from.url(), name, folder, nullptr);
    case QVPage::kPageTypeNote:
      return createClipFile(from.vectorPath(), name, from.width(), from.height(), from.thumbnailPath(),
                            from.backgroundPath(), folder, nullptr, nullptr);
    default:
      return nullptr;
  }
}

// Works in two stages: a new file is made from the page's type and paths, then the elements drawn
// on the page are recreated on that file's first page. A missing page or name returns null before
// anything is created.
std::shared_ptr<QVPage> QVBinderModelImp::clonePageFromTempBinderPage(const std::shared_ptr<QVPage>& tempPage,
                                                                      const std::optional<std::string>& name,
                                                                      const std::shared_ptr<QVFolder>& folder) {
  QVMODEL_LOG_INFO("clone a temporary page into binder %s", objectId().c_str());
  if (!tempPage || !name) return nullptr;
  const std::shared_ptr<QVFile> file = newFileLike(tempPage, *name, folder);
  const std::shared_ptr<QVPage> page = file ? file->firstPage() : nullptr;
  if (!page) return nullptr;
  // Both page models are opened without a delegate, since they serve just to read the elements of
  // one page and create them on the other.
  const std::shared_ptr<QVPageModel> from = QVPageModel::initWithPage(tempPage, nullptr);
  const std::shared_ptr<QVPageModel> to = QVPageModel::initWithPage(page, nullptr);
  // Elements are created in the order they are read. An element without resource paths passes an
  // empty vector, because the create call takes a plain vector.
  for (const std::shared_ptr<QVPageElement>& element : from->elements()) {
    to->createElementWithSvgTag(element->svgTag(), element->type(), element->resourceNames(),
                                element->resourcePaths().value_or(std::vector<std::string>()), false, nullptr);
  }
  const std::string thumbnail = tempPage->thumbnailPath();
  if (!thumbnail.empty()) page->setTempThumbnail(thumbnail);
  return page;
}

// Null entries are skipped, yet the logged count includes them. The degree goes to each page
// unchanged.
void QVBinderModelImp::rotatePages(const QVEntityList<QVPage>& pages, uint64_t degree) {
  QVMODEL_LOG_INFO("rotate %zu pages of binder %s", pages.size(), objectId().c_str());
  for (const std::shared_ptr<QVPage>& page : pages) {
    if (page) page->rotateWidthDegree(degree);
  }
}

// The null test comes first, so a missing page answers false without a call. An absent name is not
// tested here but handed to the page as it is.
bool QVBinderModelImp::renamePage(const std::shared_ptr<QVPage>& page, const std::optional<std::string>& name) {
  return page && page->renameWithNewName(name);
}

// An absent list is refused, while an empty one still sends the command with no ids.
void QVBinderModelImp::deletePages(const std::optional<QVEntityList<QVEntryBase>>& entries, Completion completion) {
  QVMODEL_LOG_INFO("delete pages of binder %s", objectId().c_str());
  if (!entries) return refuse(completion);
  QVEntityList<QVPage> pages;
  std::vector<std::string> ids;
  for (const std::shared_ptr<QVEntryBase>& entry : *entries) {
    // The cast yields null both for a null entry and for one that is not a page, so a list of page
    // "a", a file and a null sends just "a".
    if (auto page = std::dynamic_pointer_cast<QVPage>(entry)) {
      // The id must be read before the next line moves the pointer away and leaves it null.
      ids.push_back(page->uuid());
      pages.push_back(std::move(page));
    }
  }
  QVISDKRequest remove = binderRequest("BOARD_DELETE_PAEG");
  remove.addDataWithKey("pages", QVStringList(ids));
  if (sendNotificationOff()) remove.setSilient(true);
  // A command: a pending answer keeps it open, so only the final answer
  // reports, and a success tells the handles which pages went.
  const std::shared_ptr<QVBinderModelImp> self = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  // The callback holds the binder strongly, so it lives until the command has answered. The
  // completion runs before the handles are told, and on an error the handles hear nothing.
  sendCommandRequest(std::move(remove), [self, pages, completion = std::move(completion)](const QVErrorOpt& error) {
    if (completion) completion(error);
    if (!error) self->pagesDidDelete(pages);
  });
}

// The request arrives complete and nothing is added here, so whether pages are copied or moved is
// settled by the caller who built it.
void QVBinderModelImp::copyOrMovePagesWithRequest(QVISDKRequest request, Completion completion) {
  sendCommandRequest(std::move(request), std::move(completion));
}
