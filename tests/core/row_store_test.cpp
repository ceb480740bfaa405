#include "core/list/row_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/window_model/window_layout.h"
#include "core/window_model/window_port.h"

namespace vendrel {
namespace {

TEST(RowStoreTest, CellsReadWriteAndSurviveRewrites) {
  RowStore rows;
  EXPECT_EQ(rows.AppendRow(), 0);
  EXPECT_EQ(rows.AppendRow(), 1);
  EXPECT_EQ(rows.CellText(0, ColumnId), "");
  rows.SetCellText(0, ColumnId, "1");
  rows.SetCellText(1, ColumnId, "7");  // not its sequence number: kept as written
  rows.SetCellText(1, ColumnOriginalOpenId, "orig");
  EXPECT_EQ(rows.CellText(0, ColumnId), "1");
  EXPECT_EQ(rows.CellText(1, ColumnId), "7");

  // Outside the rows: empty reads, ignored writes.
  rows.SetCellText(2, 1, "x");
  rows.SetCellText(-1, 1, "x");
  rows.SetCellText(0, 3, "x");
  EXPECT_EQ(rows.RowCount(), 2);
  EXPECT_EQ(rows.CellText(5, 1), "");
  EXPECT_EQ(rows.CellText(0, -1), "");
  EXPECT_EQ(rows.OriginalView(9), "");

  // Many growing rewrites of one cell leave the other cells intact.
  for (int i = 0; i < 3000; ++i) {
    rows.SetCellText(0, 2, std::string(static_cast<std::size_t>(i % 1000) + 1, 'a' + i % 26));
  }
  EXPECT_EQ(rows.CellText(0, 2), std::string(1000, 'a' + 2999 % 26));
  EXPECT_EQ(rows.CellText(1, 1), "orig");
  // A cell written from a view of another keeps its own bytes.
  rows.SetCellText(1, 2, rows.OriginalView(1));
  rows.SetCellText(1, 1, "o");
  EXPECT_EQ(rows.NewOpenIdView(1), "orig");
  EXPECT_EQ(rows.CellText(1, 1), "o");

  const std::vector<std::string_view> ids = {"p", "", "r"};
  rows.ReplaceRows(ids);
  EXPECT_EQ(rows.RowCount(), 3);
  EXPECT_EQ(rows.CellText(2, ColumnId), "3");
  EXPECT_EQ(rows.CellText(2, ColumnOriginalOpenId), "r");
  EXPECT_EQ(rows.CellText(0, ColumnNewOpenId), "");
  rows.DeleteAllRows();
  EXPECT_EQ(rows.RowCount(), 0);
}

TEST(RowStoreTest, ReplacedListKeepsBuffersOfItsSizeAndStartsExported) {
  RowStore rows;
  const std::string id(28, 'o');
  const std::vector<std::string_view> many(100'000, id);
  rows.ReplaceRows(many);
  for (int row = 0; row < 100'000; ++row) rows.SetCellText(row, ColumnNewOpenId, id);
  EXPECT_GT(rows.MemoryBytes(), 5'600'000u);
  EXPECT_TRUE(rows.HasUnexportedNewOpenIds());
  EXPECT_EQ(rows.NewOpenIdCount(), 100'000);
  rows.MarkAllDataExported();
  EXPECT_FALSE(rows.HasUnexportedNewOpenIds());
  rows.SetCellText(5, ColumnNewOpenId, id);  // the same value again: nothing new to save
  EXPECT_FALSE(rows.HasUnexportedNewOpenIds());
  rows.SetCellText(5, ColumnNewOpenId, "changed");
  EXPECT_TRUE(rows.HasUnexportedNewOpenIds());

  // The same list again: every buffer is reused, none grows.
  rows.ReplaceRows(many);
  const std::size_t full = rows.MemoryBytes();
  EXPECT_FALSE(rows.HasUnexportedNewOpenIds());
  rows.ReplaceRows(many);
  EXPECT_EQ(rows.MemoryBytes(), full);
  EXPECT_EQ(rows.CellText(99'999, ColumnId), "100000");
  EXPECT_EQ(rows.NewOpenIdView(99'999), "");

  // Far smaller, or emptied: the buffers go back.
  const std::vector<std::string_view> one = {"p"};
  rows.ReplaceRows(one);
  EXPECT_LT(rows.MemoryBytes(), 1'000u);
  rows.ReplaceRows(many);
  rows.DeleteAllRows();
  EXPECT_LT(rows.MemoryBytes(), 100u);
}

TEST(RowStoreTest, RestoredRowsAreNumberedAndTakeTheirWrites) {
  RowStore rows;
  rows.ReplaceRows(std::vector<std::string_view>(5, "old"));
  rows.SetCellText(1, ColumnNewOpenId, "old new");
  rows.StartRestore(3, 100);
  EXPECT_EQ(rows.RowCount(), 0);
  EXPECT_EQ(rows.NewOpenIdCount(), 0);
  EXPECT_FALSE(rows.HasUnexportedNewOpenIds());
  rows.RestoreOriginals(std::vector<std::string_view>{"a", ""});
  rows.RestoreOriginals(std::vector<std::string_view>{"ccc", "dddd"});  // past the room
  const std::vector<RowNewOpenId> first = {{2, "x"}, {9, "outside"}, {1, ""}};
  EXPECT_TRUE(rows.RestoreNewOpenIds(first));
  EXPECT_FALSE(rows.RestoreNewOpenIds(first));  // the same again changes nothing
  rows.MarkAllDataExported();
  const std::vector<RowNewOpenId> second = {{2, ""}, {0, "y"}, {0, "z"}};
  EXPECT_TRUE(rows.RestoreNewOpenIds(second));
  EXPECT_EQ(rows.RowCount(), 4);
  EXPECT_EQ(rows.CellText(3, ColumnId), "4");
  EXPECT_EQ(rows.OriginalView(0), "a");
  EXPECT_EQ(rows.OriginalView(1), "");
  EXPECT_EQ(rows.OriginalView(3), "dddd");
  EXPECT_EQ(rows.NewOpenIdView(2), "");
  EXPECT_EQ(rows.NewOpenIdView(0), "z");
  EXPECT_EQ(rows.NewOpenIdCount(), 1);
  EXPECT_TRUE(rows.HasUnexportedNewOpenIds());
  // Clearing a row is no new OPENID to export.
  rows.MarkAllDataExported();
  EXPECT_FALSE(rows.RestoreNewOpenIds(std::vector<RowNewOpenId>{{0, ""}}));
  EXPECT_EQ(rows.NewOpenIdCount(), 0);
}

// A row keeps a text's length in 24 bits; longer texts (a dropped file with no line ends) take
// another way, through every kind of write and the arena's compaction.
TEST(RowStoreTest, TextsOf16MiBAndMoreKeepTheirLength) {
  RowStore rows;
  const std::string huge = std::string(16 << 20, 'h') + "end";
  const std::vector<std::string_view> originals = {"a", huge, "c"};
  rows.ReplaceRows(originals);
  EXPECT_EQ(rows.OriginalView(1), huge);
  EXPECT_EQ(rows.OriginalView(2), "c");
  rows.SetCellText(0, ColumnNewOpenId, huge);
  rows.SetCellText(1, ColumnOriginalOpenId, huge.substr(1));  // shrinks in place, still long
  EXPECT_EQ(rows.OriginalView(1), huge.substr(1));
  rows.SetCellText(2, ColumnNewOpenId, rows.NewOpenIdView(0));
  // Rewrites leave more than half of the arena unused: it is compacted, long texts and all.
  for (int i = 1; i <= 4; ++i) rows.SetCellText(0, ColumnNewOpenId, huge + std::string(i, '+'));
  EXPECT_LT(rows.MemoryBytes(), 4 * huge.size());
  rows.SetCellText(1, ColumnOriginalOpenId, "b");
  EXPECT_EQ(rows.NewOpenIdView(0), huge + "++++");
  EXPECT_EQ(rows.OriginalView(1), "b");
  EXPECT_EQ(rows.NewOpenIdView(2), huge);
  EXPECT_EQ(rows.OriginalView(2), "c");
  EXPECT_EQ(rows.NewOpenIdCount(), 2);
}

TEST(RowStoreTest, WritesGatherIntoOneSpanOfRows) {
  RowStore rows;
  const std::vector<std::string_view> ids(10, "x");
  rows.ReplaceRows(ids);
  int cues = 0;
  rows.SetChangeListener([&] { ++cues; });
  EXPECT_FALSE(rows.TakeChangedRows());
  rows.SetCellText(6, ColumnNewOpenId, "a");
  rows.SetCellText(2, ColumnNewOpenId, "b");
  rows.SetCellText(4, ColumnNewOpenId, "c");
  EXPECT_EQ(cues, 1);
  const auto span = rows.TakeChangedRows();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->top, 2);
  EXPECT_EQ(span->bottom, 6);
  EXPECT_FALSE(rows.TakeChangedRows());

  // A span left behind by rows that no longer exist reports only what is left.
  rows.SetCellText(9, ColumnNewOpenId, "d");
  EXPECT_EQ(cues, 2);
  rows.ReplaceRows(std::vector<std::string_view>(3, "y"));
  EXPECT_FALSE(rows.TakeChangedRows());
}

TEST(WindowLayoutTest, EveryControlFitsItsParentAndParentsComeFirst) {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlLayout& control = kControls[i];
    SCOPED_TRACE(std::string(control.name));
    if (control.parent.empty()) continue;
    const ControlLayout& parent = Control(control.parent);
    EXPECT_LT(&parent, &control);
    EXPECT_LE(control.place.left + control.place.width, parent.place.width);
    EXPECT_LE(control.place.top + control.place.height, parent.place.height);
  }
  const Rect button = PlaceInWindow(Control("按钮_获取新openid"));
  EXPECT_EQ(button.left, 486 + 140);
  EXPECT_EQ(button.top, 143 + 136);
  EXPECT_TRUE(InstructionsText().starts_with("获取原来OPENID说明\r\n1："));
}

}  // namespace
}  // namespace vendrel
