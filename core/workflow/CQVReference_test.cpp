// A to-do's reference read through its own members: the ids of the files and
// pages it names, and its computed property beside the record's fields.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "core/board/CQVBoard.h"
#include "core/file/CQVFile.h"
#include "core/page/CQVPage.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Reference 91 names a file and a page the board has. Reference 92 names page group 99, which the
// board lacks, so it resolves to nothing and counts as deleted.
const char kReferences[] = R"(id: "B1"
  page_groups { sequence: 64 client_uuid: "G64" }
  pages { sequence: 12 client_uuid: "P12" page_group: "G64" }
  todos { sequence: 90 client_uuid: "T90"
          references { sequence: 91 board { page_groups { sequence: 64 client_uuid: "G64" }
                                            pages { sequence: 12 client_uuid: "P12" } } }
          references { sequence: 92 board { page_groups { sequence: 99 client_uuid: "G99" } } } })";

TEST(ReferenceMembers, FileIdsAndTheComputedPropertyOfAReference) {
  CQVBoardPtr board = MakeTestBoard(kReferences);
  CQVTodoPtr todo = board->GetTodo(90, "T90");
  ASSERT_NE(todo, nullptr);
  // Expected ids are taken from the board's own objects, so the test does not depend on how ids
  // are formed.
  const std::string file = board->GetFile(64, "G64")->GetId();
  const std::string page = board->GetPage(12, "P12")->GetId();
  struct Case {
    uint64_t reference;
    const char* name;
    std::list<std::string> files;
    std::list<std::string> pages;
    CQVVariant deleted;  // "is_original_file_deleted"
  } cases[] = {
      {91, "reference_files", {file}, {page}, CQVVariant(false)},
      {92, "reference_files", {}, {}, CQVVariant(true)},
      {91, "files", {}, {}, CQVVariant(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reference) + " " + c.name);
    // Built with an empty client uuid, so the record has to be found by its sequence alone.
    auto reference = std::make_shared<CQVReference>(board, todo, c.reference, "");
    // The seed entry shows that ids are appended. Were the list replaced, the pop below would take
    // a real id and the comparison would fail.
    std::list<std::string> files{"kept"};
    std::list<std::string> pages;
    EXPECT_EQ(reference->GetReferenceFileIds(c.name, files, pages), QV_RESULT_ANSWERED);
    files.pop_front();
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(pages, c.pages);
    // Starts as a string, so a boolean result proves the value was written.
    CQVVariant value("unset");
    EXPECT_EQ(reference->GetReferenceProperty("is_original_file_deleted", value), QV_RESULT_ANSWERED);
    EXPECT_TRUE(value == c.deleted);
    // A name the reference does not compute (a field, or nothing) leaves the value alone.
    for (const char* other : {"sequence", "", "nothing"}) {
      CQVVariant untouched("unset");
      EXPECT_EQ(reference->GetReferenceProperty(other, untouched), QV_RESULT_ANSWERED);
      EXPECT_TRUE(untouched == CQVVariant("unset")) << other;
    }
  }
  EXPECT_TRUE(CQVReference::IsReferenceProperty("is_original_file_deleted"));
  // A field of the record is readable as a property but is not a computed one.
  EXPECT_FALSE(CQVReference::IsReferenceProperty("sequence"));
}

}  // namespace
