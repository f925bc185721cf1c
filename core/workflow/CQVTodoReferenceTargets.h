// What a to-do's reference points at: the files and pages of the board that
// its BoardReference names (a top-level file, a file at the end of a folder
// chain, or a page), each found as the board's item object.
#pragma once

#include <memory>
#include <vector>

#include "core/object/QVItemObject.h"

class BoardReference;
class IQVBoardHost;

class CQVTodoReferenceTargets {
 public:
  // The files, then the pages; empty when the board holds none of them.
  static std::vector<QVItemObjectPtr> Resolve(const std::shared_ptr<IQVBoardHost>& board,
                                              const BoardReference& reference);
};
