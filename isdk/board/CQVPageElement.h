// One element (annotation, signature field ...) of a page: a BoardPageElement
// of the page's record. The page makes and keeps it; the element holds the
// board and the page weakly.
//
// Held by CQVPageElementPtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/CQVBoardRecordItem.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class BoardPageElement;
class CQVBoard;
class CQVPage;
class CQVSignaturePage;

class CQVPageElement : public CQVBoardRecordItem,
                       public CQVResourcesMgrDelegateBase,
                       public std::enable_shared_from_this<CQVPageElement> {
 public:
  // The element of that key among the page's elements.
  CQVPageElement(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVPage>& page, uint64_t sequence,
                 std::string client_uuid);
  ~CQVPageElement() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  // The element as the model layer sees it: the own copy while changes
  // wait, else the page's record; null when the page or the element is gone.
  const BoardPageElement* GetBoardPageElement();
  // Rebuilds the own copy: the page's record with each waiting change's
  // first element of its first page merged over it by key.
  void UpdateCurrentObject() override;
  // Follows the record of that key (a push brought or numbered it).
  void OnObjectUpdate(const BoardPageElement& record);

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVPage> m_page;
  // The page's record with the waiting changes; null while none waits.
  std::shared_ptr<const BoardPageElement> m_localElement;
  // Names and local paths of the resources of the last local update.
  std::vector<std::string> m_resourceNames;
  std::vector<std::string> m_resourcePaths;
  bool m_signed = false;  // local state of a signature field
  std::weak_ptr<CQVSignaturePage> m_signaturePage;
  std::string m_signedSvg;
  bool m_onSignaturePage = false;
};

using CQVPageElementPtr = std::shared_ptr<CQVPageElement>;
