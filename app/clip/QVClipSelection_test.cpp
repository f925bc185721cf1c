// The selection's rules without a window: handles and anchors, resizes from
// every handle, moves, drawn rectangles, the enlargement and the accidental
// drag at release, toolbar and hint placement, the states and what the owner
// hears; and the border's handle rectangles and pointer shapes.
#include "app/clip/QVClipSelection.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/clip/GKCropBorderGeometry.h"
#include "app/clip/SnipUtil.h"
#include "testing/fakes/TestClock.h"

namespace {

using namespace std::chrono_literals;

// The view and the main display share this size and the origin (0, 0), so a rectangle covering the
// view equals the main display's frame at release.
const QSizeF kDisplay(1440, 900);
const QSizeF kToolbar(160, 36);
// The measured hint text: the hint is 130 × 15 with its margin.
const QSizeF kHintText(120, 15);

// Records what the view tells its owner; a pointer move picks "hover".
class RecordingOwner final : public QVClipViewDelegate {
 public:
  void clipViewClipCurrentWindow(QVClipSelection&) override { calls.push_back("clipCurrentWindow"); }
  void clipViewClipFullScreen(QVClipSelection&) override { calls.push_back("clipFullScreen"); }
  void clipViewMouseDoubleClick(QVClipSelection&) override { calls.push_back("doubleClick"); }
  void clipViewCancleSelected(QVClipSelection&) override { calls.push_back("cancelSelected"); }
  void clipViewMouseMoved(QVClipSelection& view, const QPointF&) override {
    calls.push_back("moved");
    // Done inside the callback, as mouseMoved copies contentRect_ to lastContentRect_ once the
    // delegate returns.
    view.setFrameForContentView(hover);
  }
  void recordViewDidShowToolBar(QVClipSelection&) override { calls.push_back("showToolBar"); }

  // In order of arrival. Make keeps the owner, so calls pile up across selections until a test
  // clears them.
  std::vector<std::string> calls;
  // Larger than 64 both ways and different from the display, so a release neither enlarges it nor
  // reports a full screen.
  QRectF hover = QRectF(300, 300, 400, 250);
};

class ClipSelectionRules : public ::testing::Test {
 protected:
  void SetUp() override { Make(QVClipSelection::kClip); }

  // Replaces the selection with a fresh one that hovers over the whole display, while the clock
  // and the owner carry on. Tests call it again inside their loops because a selection that has
  // been released no longer draws a new rectangle; its presses move or resize.
  void Make(QVClipSelection::Type type) {
    selection_ = std::make_unique<QVClipSelection>(kDisplay, type, [this] { return clock_->Now(); });
    selection_->setDelegate(&owner_);
    selection_->setToolbarSize(kToolbar);
    selection_->setHintTextSize(kHintText);
    selection_->setMainDisplayFrame(QRectF(QPointF(0, 0), kDisplay));
    selection_->showClipViewWithFrame(QRectF(QPointF(0, 0), kDisplay));
  }

  // A slow drag from "from" to "to" and its release.
  void Draw(const QPointF& from, const QPointF& to) {
    // Starts a rectangle only while the selection is hovering, so Draw needs a selection fresh
    // from Make.
    selection_->mouseDown(from, 1);
    selection_->mouseDragged(to);
    // One second is past the 500 ms limit, so even a tiny rectangle counts as meant.
    clock_->Advance(1s);
    selection_->mouseUp();
  }

  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  RecordingOwner owner_;
  // Declared last and so destroyed first, before the owner and the clock it refers to.
  std::unique_ptr<QVClipSelection> selection_;
};

TEST(ClipSelectionHandles, PositionsAnchorsAndMultipliers) {
  const QSizeF border(100, 80);
  // Starting at the origin and going counterclockwise, as y points up: the bottom edge, the right
  // middle, the top edge, the left middle. Later tests use these indices as handle numbers.
  const std::array<QPointF, 8> positions = {QPointF(0, 0),    QPointF(50, 0),  QPointF(100, 0), QPointF(100, 40),
                                            QPointF(100, 80), QPointF(50, 80), QPointF(0, 80),  QPointF(0, 40)};
  EXPECT_EQ(QVClipSelection::handlePositions(border), positions);

  struct AnchorCase {
    QPointF point;
    QPointF anchor;
  };
  // The last point is more than 6900 away from its nearest corner (100, 80), so no position beats
  // the starting limit and the anchor stays at its initial (0, 0).
  const AnchorCase anchors[] = {
      {QPointF(3, 4), QPointF(0, 0)},      {QPointF(48, 2), QPointF(50, 0)},
      {QPointF(25, 0), QPointF(50, 0)},    // as near (0, 0) as (50, 0): the later one
      {QPointF(0, 20), QPointF(0, 40)},    // as near (0, 0) as (0, 40): the last in order
      {QPointF(97, 79), QPointF(100, 80)}, {QPointF(5000, 5000), QPointF(0, 0)},  // none within 3000
  };
  for (const AnchorCase& c : anchors) {
    EXPECT_EQ(QVClipSelection::anchorFrom(c.point, border), c.anchor) << c.point.x() << "," << c.point.y();
  }

  using M = QVClipSelection::Multiplyer;
  // The values are width, height, x and y. At the bottom-left handle both dragged edges hold the
  // origin, so x and y are 1; at the top-right handle the size changes and the origin stays, so
  // they are 0. A middle handle has 0 for the axis it leaves alone.
  const std::pair<QPointF, M> multipliers[] = {
      {QPointF(0, 0), M{1, -1, 1, 1}},   {QPointF(50, 0), M{0, -1, 0, 1}}, {QPointF(100, 0), M{-1, -1, 0, 1}},
      {QPointF(100, 40), M{-1, 0, 0, 0}}, {QPointF(100, 80), M{-1, 1, 0, 0}}, {QPointF(50, 80), M{0, 1, 0, 0}},
      {QPointF(0, 80), M{1, 1, 1, 0}},   {QPointF(0, 40), M{1, 0, 1, 0}},
  };
  for (const auto& [anchor, expected] : multipliers) {
    EXPECT_EQ(QVClipSelection::multiplyerFor(anchor, border), expected) << anchor.x() << "," << anchor.y();
  }
}

TEST_F(ClipSelectionRules, ADrawnRectangleIsTheSameFromAnyCorner) {
  // The two diagonals of one rectangle, each in both directions. The smaller coordinate becomes
  // the origin and the absolute difference the size, so the four results agree.
  const std::pair<QPointF, QPointF> corners[] = {{QPointF(200, 200), QPointF(500, 400)},
                                                 {QPointF(500, 400), QPointF(200, 200)},
                                                 {QPointF(200, 400), QPointF(500, 200)},
                                                 {QPointF(500, 200), QPointF(200, 400)}};
  for (const auto& [from, to] : corners) {
    Make(QVClipSelection::kClip);
    Draw(from, to);
    EXPECT_EQ(selection_->contentRect(), QRectF(200, 200, 300, 200));
    EXPECT_EQ(selection_->borderFrame(), QRectF(194, 194, 312, 212));
    EXPECT_EQ(selection_->contentFrame(), selection_->borderFrame());
    EXPECT_EQ(selection_->clipState(), QVClipSelection::kSelected);
    EXPECT_FALSE(selection_->onlyClipCurrentWindow());
  }
}

TEST_F(ClipSelectionRules, AResizeFromEachHandleKeepsTheOppositeEdges) {
  struct Case {
    size_t handle;
    QRectF border;
  };
  // The border (194, 194, 312, 212), each handle dragged by (−20, −30).
  const Case cases[] = {
      {0, QRectF(174, 164, 332, 242)}, {1, QRectF(194, 164, 312, 242)}, {2, QRectF(194, 164, 292, 242)},
      {3, QRectF(194, 194, 292, 212)}, {4, QRectF(194, 194, 292, 182)}, {5, QRectF(194, 194, 312, 182)},
      {6, QRectF(174, 194, 332, 182)}, {7, QRectF(174, 194, 332, 212)},
  };
  for (const Case& c : cases) {
    Make(QVClipSelection::kClip);
    Draw(QPointF(200, 200), QPointF(500, 400));
    const QRectF border = selection_->borderFrame();
    // Two points inside the border, towards its middle.
    const QPointF handle = QVClipSelection::handlePositions(border.size())[c.handle];
    // Two points in from the edge is still outside the hole, which begins 6 points in, so the
    // press resizes instead of moving. A middle handle is shifted on one axis only.
    const QPointF inward(handle.x() == 0 ? 2 : handle.x() == border.width() ? -2 : 0,
                         handle.y() == 0 ? 2 : handle.y() == border.height() ? -2 : 0);
    const QPointF press = border.topLeft() + handle + inward;
    selection_->mouseDown(press, 1);
    EXPECT_EQ(selection_->dragMode(), QVClipSelection::kResize) << c.handle;
    EXPECT_EQ(selection_->theAnchor(), handle) << c.handle;
    // The change is measured from the press, so the 2 point offset does not show in the result.
    // For the top-right handle the width is 312 - 20 = 292 and the height 212 - 30 = 182. No
    // pointer position here comes within 12 points of the display's edges, so nothing is clamped.
    selection_->mouseDragged(press + QPointF(-20, -30));
    EXPECT_EQ(selection_->borderFrame(), c.border) << c.handle;
    EXPECT_EQ(selection_->contentViewFrame(), c.border.adjusted(6, 6, -6, -6)) << c.handle;
    EXPECT_EQ(selection_->contentRect(), QRectF(200, 200, 300, 200)) << "a resize leaves the picked rectangle";
  }
}

TEST_F(ClipSelectionRules, AResizeStopsAtTheMinimumAndTheDisplaysMargin) {
  Draw(QPointF(200, 200), QPointF(500, 400));
  // The right edge pulled past the left one: the width stays, the height
  // (unchanged by this handle) too.
  selection_->mouseDown(QPointF(504, 300), 1);
  // The width would be 312 - 284 = 28, under 64, so the border keeps its x and width.
  selection_->mouseDragged(QPointF(220, 300));
  EXPECT_EQ(selection_->borderFrame(), QRectF(194, 194, 312, 212));
  // The left edge pulled off the display stops with the pointer 12 points in.
  selection_->mouseUp();
  selection_->mouseDown(QPointF(196, 300), 1);
  selection_->mouseDragged(QPointF(-50, 300));
  // The pointer is clamped from -50 to 12, a change of 196 - 12 = 184, so x is 194 - 184 = 10 and
  // the width 312 + 184 = 496. The edge ends at 10 and not 12 because the press was 2 points
  // inside it.
  EXPECT_EQ(selection_->borderFrame(), QRectF(10, 194, 496, 212));
  // The top edge pulled down to 42 points above the bottom one: the height
  // would go below 64 and stays.
  selection_->mouseUp();
  selection_->mouseDown(QPointF(300, 404), 1);
  // The height would be 212 - 170 = 42. The refused resize leaves the border as the previous drag
  // set it.
  selection_->mouseDragged(QPointF(300, 234));
  EXPECT_EQ(selection_->borderFrame(), QRectF(10, 194, 496, 212));
}

TEST_F(ClipSelectionRules, AMoveKeepsTheSizeAndMayLeaveTheDisplay) {
  Draw(QPointF(200, 200), QPointF(500, 400));
  selection_->mouseDown(QPointF(300, 300), 1);
  EXPECT_EQ(selection_->dragMode(), QVClipSelection::kMove);
  selection_->mouseDragged(QPointF(-1000, 310));
  // The pointer went by (-1300, 10) and the border follows by the same amount, as a move has no
  // clamping: 194 - 1300 = -1106 and 194 + 10 = 204.
  EXPECT_EQ(selection_->borderFrame(), QRectF(-1106, 204, 312, 212));
  EXPECT_EQ(selection_->contentViewFrame(), QRectF(-1100, 210, 300, 200));
  // A press outside the border drags nothing.
  selection_->mouseUp();
  selection_->mouseDown(QPointF(1400, 800), 1);
  EXPECT_EQ(selection_->dragMode(), QVClipSelection::kNoDrag);
  selection_->mouseDragged(QPointF(1300, 700));
  EXPECT_EQ(selection_->borderFrame(), QRectF(-1106, 204, 312, 212));
}

// Offered to a caller that keeps a border on its display; no flow uses it.
TEST_F(ClipSelectionRules, ABorderKeptAtTheMinimumAndInsideTheView) {
  Draw(QPointF(200, 200), QPointF(500, 400));
  // The expected values below are worked out from this border's origin and size, so a different
  // border would make them meaningless. The method is const, so no case affects the next.
  ASSERT_EQ(selection_->borderFrame(), QRectF(194, 194, 312, 212));
  struct Case {
    const char* what;
    QRectF rect;
    QRectF kept;
  };
  // Past the left, for example, x becomes 0 and the width 200 + 194 = 394, the 194 being the
  // current border's x. The height of 63 is one short of the minimum.
  const Case cases[] = {
      {"inside and large enough", QRectF(100, 100, 200, 200), QRectF(100, 100, 200, 200)},
      {"too narrow keeps the border's x and width", QRectF(100, 100, 30, 200), QRectF(194, 100, 312, 200)},
      {"too low keeps the border's y and height", QRectF(100, 100, 200, 63), QRectF(100, 194, 200, 212)},
      {"past the left", QRectF(-20, 100, 200, 200), QRectF(0, 100, 394, 200)},
      {"past the bottom", QRectF(100, -20, 200, 200), QRectF(100, 0, 200, 394)},
      {"past the right", QRectF(1300, 100, 300, 200), QRectF(1300, 100, 1246, 200)},
      {"past the top", QRectF(100, 800, 200, 200), QRectF(100, 800, 200, 706)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_->preventBorderFrameFromGettingTooSmallOrTooBig(c.rect), c.kept) << c.what;
  }
  // The points are 3 and 4 apart, so the squared distance is 25 and its root exactly 5.
  EXPECT_EQ(QVClipSelection::calcuateDistanceOfTwoPoints(QPointF(1, 2), QPointF(4, 6)), 5);
  EXPECT_EQ(QVClipSelection::calcuateDistanceOfTwoPoints(QPointF(-3, 0), QPointF(-3, 0)), 0);
}

TEST_F(ClipSelectionRules, ATinyDrawnSelectionGrowsTo64UpAndRight) {
  struct Case {
    QPointF to;
    QRectF selection;
  };
  // The growth starts from the rectangle's lower left corner, not from the press: dragging down to
  // y 90 gives 200 × 10 at (100, 90), which becomes 200 × 64 there. Exactly 64 is large enough and
  // stays.
  const Case cases[] = {{QPointF(130, 110), QRectF(100, 100, 64, 64)},
                        {QPointF(130, 300), QRectF(100, 100, 64, 200)},
                        {QPointF(300, 90), QRectF(100, 90, 200, 64)},
                        {QPointF(164, 164), QRectF(100, 100, 64, 64)}};
  for (const Case& c : cases) {
    Make(QVClipSelection::kClip);
    Draw(QPointF(100, 100), c.to);
    EXPECT_EQ(selection_->contentRect(), c.selection) << c.to.x() << "," << c.to.y();
  }
}

TEST_F(ClipSelectionRules, AQuickTinyFirstDragRestoresTheHoveredWindow) {
  struct Case {
    std::chrono::milliseconds held;
    QPointF to;
    QRectF selection;
  };
  const Case cases[] = {
      {499ms, QPointF(130, 110), QRectF(300, 300, 400, 250)},  // accidental: the hovered window again
      {500ms, QPointF(130, 110), QRectF(100, 100, 64, 64)},    // slow enough: meant, enlarged
      {100ms, QPointF(170, 110), QRectF(100, 100, 70, 64)},    // wide enough: meant
  };
  for (const Case& c : cases) {
    Make(QVClipSelection::kClip);
    // The hover has to come first, since lastContentRect_ is filled by mouseMoved and is what an
    // accidental drag restores.
    selection_->mouseMoved(QPointF(10, 10));
    EXPECT_EQ(selection_->lastContentRect(), owner_.hover);
    selection_->mouseDown(QPointF(100, 100), 1);
    selection_->mouseDragged(c.to);
    // The time counts from press to release, and the limit itself is already slow enough. The
    // third case is quick, but 70 wide; a drag is accidental only when both sides are under 64, so
    // its height alone grows from 10 to 64.
    clock_->Advance(c.held);
    selection_->mouseUp();
    EXPECT_EQ(selection_->contentRect(), c.selection) << c.held.count();
  }
}

TEST_F(ClipSelectionRules, ToolbarCentredAtTheBottomAndTheHintOnlyWhereItFits) {
  Draw(QPointF(200, 200), QPointF(500, 400));
  EXPECT_TRUE(selection_->toolbarShown());
  // From the border (194, 194, 312, 212): x is 194 + 156 - 80 = 270 and y is 194 + 10 = 204.
  EXPECT_EQ(selection_->toolbarFrame(), QRectF(270, 204, 160, 36));
  EXPECT_TRUE(selection_->hintVisible());
  // The border's right edge is 506, and 506 - 130 = 376; y is 194 - 15 + 5 = 184.
  EXPECT_EQ(selection_->hintFrame(), QRectF(376, 184, 130, 15));

  // Border 122 wide: narrower than the hint.
  Make(QVClipSelection::kClip);
  Draw(QPointF(200, 200), QPointF(310, 300));
  EXPECT_FALSE(selection_->hintVisible());
  // The toolbar is centred without regard to fit: 160 on a border of 122 sticks out 19 points on
  // either side, so x is 194 - 19 = 175.
  EXPECT_EQ(selection_->toolbarFrame(), QRectF(175, 204, 160, 36));
  // Resized to 132: the hint shows again, under the new right edge.
  selection_->mouseDown(QPointF(314, 250), 1);
  selection_->mouseDragged(QPointF(324, 250));
  EXPECT_TRUE(selection_->hintVisible());
  // The right edge is now 194 + 132 = 326, and 326 - 130 = 196.
  EXPECT_EQ(selection_->hintFrame(), QRectF(196, 184, 130, 15));
}

TEST_F(ClipSelectionRules, StatesAndWhatTheOwnerHears) {
  struct Case {
    const char* name;
    QVClipSelection::Type type;
    std::function<void(QVClipSelection&)> events;
    QVClipSelection::ClipState state;
    std::vector<std::string> calls;
    bool toolbar;
  };
  const Case cases[] = {
      {"hover then click on a clip", QVClipSelection::kClip,
       [](QVClipSelection& s) {
         // Moves the selection off the whole display it starts with. Without this hover the
         // release would also report clipFullScreen, because contentRect_ would still equal the
         // main display's frame.
         s.mouseMoved(QPointF(1, 1));
         s.mouseDown(QPointF(400, 400), 1);
         s.mouseUp();
       },
       QVClipSelection::kSelected, {"moved", "clipCurrentWindow"}, false},
      {"click on a recording shows the toolbar", QVClipSelection::kRecord,
       [](QVClipSelection& s) {
         // No time passes between this press and its release, so it is the size of the hovered
         // rectangle, 400 × 250, that keeps it from counting as an accidental drag.
         s.mouseMoved(QPointF(1, 1));
         s.mouseDown(QPointF(400, 400), 1);
         s.mouseUp();
       },
       QVClipSelection::kSelected, {"moved", "showToolBar"}, true},
      {"a press alone", QVClipSelection::kClip, [](QVClipSelection& s) { s.mouseDown(QPointF(5, 5), 1); },
       QVClipSelection::kPressed, {}, false},
      {"a double click changes nothing", QVClipSelection::kClip,
       [](QVClipSelection& s) { s.mouseDown(QPointF(5, 5), 2); }, QVClipSelection::kHovering, {"doubleClick"},
       false},
      {"moves reach the owner only while hovering", QVClipSelection::kClip,
       [](QVClipSelection& s) {
         // This press ends the hovering, so neither of the moves below reaches the owner, whether
         // the state is pressed or drawing.
         s.mouseDown(QPointF(5, 5), 1);
         s.mouseMoved(QPointF(6, 6));
         s.mouseDragged(QPointF(100, 100));
         s.mouseMoved(QPointF(6, 6));
       },
       QVClipSelection::kDrawing, {}, false},
      {"the right button cancels", QVClipSelection::kClip, [](QVClipSelection& s) { s.rightMouseUp(); },
       QVClipSelection::kHovering, {"cancelSelected"}, false},
      {"a whole-display selection at release", QVClipSelection::kClip,
       [](QVClipSelection& s) {
         // The drag covers exactly the main display's frame. The toolbar is reported first, as
         // mouseUp compares the rectangle with the display after showing it.
         s.mouseDown(QPointF(0, 0), 1);
         s.mouseDragged(QPointF(1440, 900));
         s.mouseUp();
       },
       QVClipSelection::kSelected, {"showToolBar", "clipFullScreen"}, true},
  };
  for (const Case& c : cases) {
    // Cleared for each case, since the owner outlives the selection that Make replaces.
    owner_.calls.clear();
    Make(c.type);
    clock_->Advance(1s);
    c.events(*selection_);
    EXPECT_EQ(selection_->clipState(), c.state) << c.name;
    EXPECT_EQ(owner_.calls, c.calls) << c.name;
    EXPECT_EQ(selection_->toolbarShown(), c.toolbar) << c.name;
  }
}

TEST_F(ClipSelectionRules, APickStaysOnlyTheCurrentWindowUntilADrag) {
  selection_->mouseMoved(QPointF(1, 1));
  selection_->mouseDown(QPointF(400, 400), 1);
  EXPECT_TRUE(selection_->onlyClipCurrentWindow());
  EXPECT_TRUE(selection_->borderShown());
  selection_->mouseUp();
  EXPECT_TRUE(selection_->onlyClipCurrentWindow());
  // The release left the selection chosen, so this press inside the hovered rectangle starts a
  // move and not a new drawing. A drag of a single point is enough to clear the flag.
  selection_->mouseDown(QPointF(400, 400), 1);
  selection_->mouseDragged(QPointF(401, 400));
  EXPECT_FALSE(selection_->onlyClipCurrentWindow());
}

TEST(ClipBorderHandles, RectanglesDotsAndPointerShapes) {
  const auto handles = GKCropBorderGeometry::handleRects(100, 80);
  // Squares of 10 lying inside the border, in the order of handlePositions: the corner ones touch
  // its corners, and the middle ones are centred along their edge, 50 - 5 = 45 and 40 - 5 = 35.
  const std::array<QRectF, 8> expectedHandles = {
      QRectF(0, 0, 10, 10),   QRectF(45, 0, 10, 10),  QRectF(90, 0, 10, 10), QRectF(90, 35, 10, 10),
      QRectF(90, 70, 10, 10), QRectF(45, 70, 10, 10), QRectF(0, 70, 10, 10), QRectF(0, 35, 10, 10)};
  EXPECT_EQ(handles, expectedHandles);
  // Each dot is its handle's square shrunk by 2 on every side, which leaves 6 × 6.
  const std::array<QRectF, 8> expectedDots = {
      QRectF(2, 2, 6, 6),   QRectF(47, 2, 6, 6),  QRectF(92, 2, 6, 6), QRectF(92, 37, 6, 6),
      QRectF(92, 72, 6, 6), QRectF(47, 72, 6, 6), QRectF(2, 72, 6, 6), QRectF(2, 37, 6, 6)};
  EXPECT_EQ(GKCropBorderGeometry::dotRects(100, 80), expectedDots);
  EXPECT_EQ(GKCropBorderGeometry::contentTrackRect(100, 80), QRectF(10, 10, 80, 60));

  // In handle order. As y points up, the bottom-left and top-right handles share the rising
  // diagonal, and the bottom-right and top-left ones the falling diagonal.
  const Qt::CursorShape perHandle[] = {Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor,
                                       Qt::SizeHorCursor,   Qt::SizeBDiagCursor, Qt::SizeVerCursor,
                                       Qt::SizeFDiagCursor, Qt::SizeHorCursor};
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(GKCropBorderGeometry::cursorAt(handles[i].center(), 100, 80, false, false), perHandle[i]) << i;
  }
  EXPECT_EQ(GKCropBorderGeometry::cursorAt(QPointF(50, 40), 100, 80, false, false), Qt::OpenHandCursor);
  EXPECT_EQ(GKCropBorderGeometry::cursorAt(QPointF(50, 40), 100, 80, true, false), Qt::ClosedHandCursor);
  // The same point got a diagonal resize shape in the loop above; the last argument alone takes it
  // away.
  EXPECT_EQ(GKCropBorderGeometry::cursorAt(QPointF(5, 5), 100, 80, false, true), std::nullopt);
  // Between the handles at 0 to 10 and 45 to 55 along the bottom, and below the inner area that
  // starts at y 10, so no shape applies.
  EXPECT_EQ(GKCropBorderGeometry::cursorAt(QPointF(20, 5), 100, 80, false, false), std::nullopt);
  // Half a point inside the far corner belongs to its handle, while the corner point itself does
  // not.
  EXPECT_TRUE(GKCropBorderGeometry::isInResizeRect(QPointF(99.5, 79.5), 100, 80));
  EXPECT_FALSE(GKCropBorderGeometry::isInResizeRect(QPointF(100, 80), 100, 80));
  // Under 20 points the inner area is negative and tracks nothing.
  const QRectF inner = GKCropBorderGeometry::contentTrackRect(19, 19);
  EXPECT_EQ(inner, QRectF(10, 10, -1, -1));
  // The point lies between 9 and 10 on both axes, which a test that normalised the rectangle
  // first, as QRectF::contains does, would report as inside.
  EXPECT_FALSE(SnipUtil::isPointInRect(QPointF(9.5, 9.5), inner));
}

}  // namespace
