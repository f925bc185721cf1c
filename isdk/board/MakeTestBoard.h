// Tests of the board: a board over a cached holder whose board is given in
// protobuf text format.
#pragma once

#include <memory>
#include <string>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "board/CQVBoard.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"

inline CQVBoardPtr MakeTestBoard(const std::string& board_text) {
  auto holder = std::make_shared<PBObject>("board");
  CacheObject object;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(board_text, object.mutable_board())) << board_text;
  holder->SetObject(object, true);
  return std::make_shared<CQVBoard>(holder);
}
