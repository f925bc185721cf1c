// The page's small questions about itself: file, counts, resources, number,
// tags and creator. Each reads the current page and gives its empty value
// without one.
#include <json/json.h>

#include <utility>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/member/CQVBoardActor.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"

// A local file id overrides the stored one, and page_group from the page record is read when both
// are empty. The first two answers need no page record.
std::string CQVPage::GetFileId() {
  if (!m_localFileId.empty()) return m_localFileId;
  if (!m_fileId.empty()) return m_fileId;
  const BoardPage* page = GetBoardPage();
  return page ? page->page_group() : std::string();
}

CQVFilePtr CQVPage::GetFile() {
  IQVBoardHostPtr board = m_board.lock();
  // The record is required even when GetFileId could answer from a stored id, so a page without a
  // record has no file.
  if (!board || !GetBoardPage()) return nullptr;
  return board->GetFile(0, GetFileId());
}

bool CQVPage::IsFileFirstPage() {
  CQVFilePtr file = GetFile();
  // Compares object identity, not ids: this very page object must be the one the file holds as its
  // single page.
  return file && file->GetSinglePage().get() == this;
}

// m_boardId outlives the board, so the weak pointer is checked first and the id reads as empty
// once the board is gone.
std::string CQVPage::GetBoardId() { return m_board.expired() ? std::string() : m_boardId; }

// A page is deleted by its own mark or by the mark of the group behind its file. False is also the
// answer without a record, so it does not prove that the page exists.
bool CQVPage::IsDeleted() {
  const BoardPage* page = GetBoardPage();
  if (!page) return false;
  if (page->is_deleted()) return true;
  CQVFilePtr file = GetFile();
  const BoardPageGroup* group = file ? file->GetPageGroup() : nullptr;
  return group && group->is_deleted();
}

bool CQVPage::IsServerPage() {
  const BoardPage* page = GetBoardPage();
  // A page with sequence 0 is named by its client uuid in requests; see NewPageChange.
  return page && page->sequence() != 0;
}

int64_t CQVPage::GetElementsCount() {
  // Once the elements are built the map is the source. Before that the record is counted, leaving
  // out deleted entries and those without a sequence: sequences 5, 0 and 7, with 7 deleted, count
  // as 1.
  if (m_elementsBuilt) return static_cast<int64_t>(m_elements.size());
  const BoardPage* page = GetBoardPage();
  if (!page) return 0;
  int64_t count = 0;
  for (const BoardPageElement& element : page->contents()) {
    if (!element.is_deleted() && element.sequence() != 0) ++count;
  }
  return count;
}

int32_t CQVPage::GetCommentsCount() {
  // Has to come first, since the count is taken from m_comments.
  LoadComments();
  int32_t count = 0;
  for (const auto& [key, comment] : m_comments) {
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    // Here the record's own flag decides what a position comment is, while
    // GetPositionCommentsCount asks the comment object.
    if (record && !record->is_deleted() && !record->is_position_comment()) ++count;
  }
  return count;
}

int64_t CQVPage::GetPositionCommentsCount() {
  LoadComments();
  int64_t count = 0;
  for (const auto& [key, comment] : m_comments) {
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    if (record && !record->is_deleted() && comment->IsPositionComment()) ++count;
  }
  return count;
}

// Sequence 0 means no resource, so callers may pass an unset field straight in. An expired board
// gives null too, even if the record still lists the resource.
const BoardResource* CQVPage::FindPageResource(uint64_t sequence) {
  const BoardPage* page = GetBoardPage();
  if (!page || sequence == 0 || m_board.expired()) return nullptr;
  return CProtoBase::GetObjectFromRepeatedObjects(page->resources(), sequence);
}

int64_t CQVPage::GetThumbnailRotate() {
  const BoardPage* page = GetBoardPage();
  if (!page) return 0;
  // Sequence 0 means the thumbnail is known by its path alone, and the page's whole turn applies.
  if (page->thumbnail() == 0) return page->has_thumbnail_path() ? static_cast<int64_t>(page->rotate()) : 0;
  const BoardResource* thumbnail = FindPageResource(page->thumbnail());
  // The thumbnail may already carry a turn, so what remains is the difference: page 270 and
  // thumbnail 90 give 180. It is not reduced modulo 360: page 450 and thumbnail 90 give 360.
  return thumbnail ? static_cast<int64_t>(page->rotate() - thumbnail->rotate()) : 0;
}

bool CQVPage::HasThumbnail() {
  const BoardPage* page = GetBoardPage();
  if (!page) return false;
  // A non-zero sequence must be found among the page's resources; the path is not a fallback when
  // it is missing. HasVector and HasBackground follow the same rule.
  return page->thumbnail() == 0 ? page->has_thumbnail_path() : FindPageResource(page->thumbnail()) != nullptr;
}

bool CQVPage::HasVector() {
  const BoardPage* page = GetBoardPage();
  if (!page) return false;
  return page->vector() == 0 ? page->has_vector_path() : FindPageResource(page->vector()) != nullptr;
}

bool CQVPage::HasBackground() {
  const BoardPage* page = GetBoardPage();
  if (!page) return false;
  return page->background() == 0 ? page->has_background_path() : FindPageResource(page->background()) != nullptr;
}

uint64_t CQVPage::GetVectorSequence() {
  const BoardPage* page = GetBoardPage();
  return page ? page->vector() : 0;
}

uint64_t CQVPage::GetThumbnailSequence() {
  const BoardPage* page = GetBoardPage();
  return page ? page->thumbnail() : 0;
}

uint64_t CQVPage::GetVectorDuration() {
  const BoardPage* page = GetBoardPage();
  if (!page) return 0;
  // The page's media length counts just for a vector without a sequence. If a sequence is set but
  // its resource is not found, the answer is 0, not the page's length.
  if (page->vector() == 0) return page->media_length();
  const BoardResource* vector = FindPageResource(page->vector());
  return vector ? vector->media_length() : 0;
}

int64_t CQVPage::GetVectorSize() {
  const BoardPage* page = GetBoardPage();
  if (!page) return 0;
  // Without a sequence the size is taken from the file at the vector path; otherwise it is the
  // length the resource record states, and no file is looked at.
  if (page->vector() == 0) return page->vector_path().empty() ? 0 : GetFileSize(page->vector_path());
  const BoardResource* vector = FindPageResource(page->vector());
  return vector ? static_cast<int64_t>(vector->content_length()) : 0;
}

std::string CQVPage::GetVectorResourceName() {
  // A vector known by path alone has sequence 0, so it finds no resource and its name is empty.
  // The content type below works alike.
  const BoardResource* vector = FindPageResource(GetVectorSequence());
  return vector ? vector->name() : std::string();
}

std::string CQVPage::GetVectorResourceContentType() {
  const BoardResource* vector = FindPageResource(GetVectorSequence());
  return vector ? vector->content_type() : std::string();
}

bool CQVPage::HasOriginalImage() {
  const BoardPage* page = GetBoardPage();
  // Field presence is tested, not the value. A path is enough here, but not for
  // HasOriginalResource, which in turn accepts other page types.
  return page && page->page_type() == PAGE_TYPE_IMAGE &&
         (page->has_original_resource_sequence() || page->has_original_path());
}

bool CQVPage::HasOriginalResource() {
  const BoardPage* page = GetBoardPage();
  return page && page->has_original_resource_sequence();
}

CQVBoardResourcePtr CQVPage::GetOriginalResource() {
  // The first resource found is kept and answered from then on, even after the board is gone. A
  // failed lookup is not kept, so the next call tries again.
  if (m_originalResource) return m_originalResource;
  IQVBoardHostPtr board = m_board.lock();
  const BoardPage* page = GetBoardPage();
  if (board && page) m_originalResource = board->GetResource(page->original_resource_sequence(), std::string());
  return m_originalResource;
}

std::string CQVPage::GetUrl() {
  const BoardPage* page = GetBoardPage();
  return page ? page->url() : std::string();
}

std::string CQVPage::GetOriginalResourceName() {
  const BoardPage* page = GetBoardPage();
  return page ? page->original_resource_name() : std::string();
}

uint64_t CQVPage::GetCreatedTime() {
  const BoardPage* page = GetBoardPage();
  return page ? page->created_time() : 0;
}

uint64_t CQVPage::GetUpdatedTime() {
  const BoardPage* page = GetBoardPage();
  return page ? page->updated_time() : 0;
}

float CQVPage::GetPageNumber() {
  const BoardPage* page = GetBoardPage();
  return page ? IQVBoardHost::ReadOrderNumber(page->page_number()) : 0.0f;
}

std::string CQVPage::GetPageTags() {
  const BoardPage* page = GetBoardPage();
  Json::Value tags;
  if (page) {
    // A tag name that occurs twice keeps its later value.
    for (const BoardTag& tag : page->tags()) tags[tag.name()] = tag.string_value();
  }
  // Without a page or without tags the value is still JSON null, so the text is "null" with a line
  // feed, not an empty object.
  return Json::FastWriter().write(tags);
}

std::shared_ptr<CQVBoardActor> CQVPage::GetCreator() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardPage* page = GetBoardPage();
  if (!board || !page) return nullptr;
  if (!page->has_creator()) {
    // A page made from a file's original names no creator of its own: the
    // original's creator made it.
    CQVFilePtr file = GetFile();
    CQVBoardResourcePtr original = file ? file->GetOriginalResource() : nullptr;
    return original ? original->GetCreator() : nullptr;
  }
  const std::string id = CCacheUtil::MakeSequenceObjectId(page->sequence(), 10);
  // An actor already filed with the board under this id is reused as it stands, without reading
  // the record's creator again, so repeated calls share one object.
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, page->creator());
  board->SaveItemObject(actor, id);
  return actor;
}

std::string CQVPage::GetFolderSequences(const CQVFolderPtr& folder, std::string& accumulated) {
  // Walks from the folder up to the root and puts each parent in front. Folder 12 in 7 in 3 gives
  // "3,7,12". Text already in accumulated stays at the end: starting with "99" gives "3,7,12,99".
  // A null folder leaves it unchanged.
  for (CQVFolderPtr current = folder; current; current = current->GetParent()) {
    const std::string sequence = std::to_string(current->GetSequence());
    accumulated = accumulated.empty() ? sequence : sequence + "," + accumulated;
  }
  return accumulated;
}

CQVBoardResourcePtr CQVPage::GetResource(uint64_t sequence) {
  if (sequence == 0) return nullptr;
  return KeepResource(std::to_string(sequence), FindPageResource(sequence));
}

CQVBoardResourcePtr CQVPage::GetResourceByName(const std::string& name) {
  const BoardPage* page = GetBoardPage();
  if (name.empty() || !page) return nullptr;
  const auto& resources = page->resources();
  // The last of that name wins.
  for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
    if (it->name() != name) continue;
    // The key has the same form as in GetResource, so a lookup by name and one by sequence share
    // one object. The client uuid stands in while there is no sequence.
    return KeepResource(it->sequence() != 0 ? std::to_string(it->sequence()) : it->client_uuid(), &*it);
  }
  return nullptr;
}

CQVBoardResourcePtr CQVPage::KeepResource(const std::string& key, const BoardResource* record) {
  // The lookup comes before the checks, so a resource kept earlier is still answered when the
  // record no longer lists it or the board is gone.
  if (auto found = m_resources.find(key); found != m_resources.end()) return found->second;
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !record) return nullptr;
  auto resource = std::make_shared<CQVBoardResource>(board, *record);
  m_resources[key] = resource;
  board->AddItemObject(resource);
  return resource;
}

void CQVPage::GetElements(std::vector<CQVPageElementPtr>& elements) {
  // Appends to what the caller passes in and builds nothing: before the elements are built,
  // GetElementsCount can count from the record what is not yet in this map.
  for (const auto& [key, element] : m_elements) {
    if (element) elements.push_back(element);
  }
}

// Drops the map entry alone; the page record is not marked.
bool CQVPage::RemoveElement(const std::string& element_id) { return m_elements.erase(element_id) != 0; }
