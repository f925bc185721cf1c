// test-label: gui
// Text fields on the offscreen platform: the grey line always there, the blue
// line growing to the full width while editing and gone at once after it,
// the delegate told of each change; the rounded grey border of the plain
// and password fields.
#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "app/uikit/KBTextField.h"
#include "app/uikit/QVTextField.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVTextField_test"));

class ChangeCounter final : public QVTextFieldDelegate {
 public:
  std::vector<QString> texts;
  void textFieldDidChange(QVTextField* field) override { texts.push_back(field->text()); }
};

void SendFocus(QWidget& widget, QEvent::Type type) {
  QFocusEvent event(type, Qt::OtherFocusReason);
  QApplication::sendEvent(&widget, &event);
}

TEST(KitUnderlinedField, BlueLineGrowsWhileEditingAndGoesAtOnce) {
  QVTextField field;
  field.resize(200, 30);
  field.show();
  EXPECT_EQ(field.inactiveBorderLine()->geometry(), QRect(0, 29, 200, 1));
  EXPECT_TRUE(field.inactiveBorderLine()->isVisible());
  EXPECT_FALSE(field.activeBorderLine()->isVisible());

  SendFocus(field, QEvent::FocusIn);
  EXPECT_TRUE(field.isEditing());
  EXPECT_TRUE(field.activeBorderLine()->isVisible());
  EXPECT_LT(field.activeBorderLine()->width(), 200);  // starts at the left edge
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return field.activeBorderLine()->geometry() == QRect(0, 28, 200, 2); },
                                QVTextField::kGrowMilliseconds * 10));

  SendFocus(field, QEvent::FocusOut);
  EXPECT_FALSE(field.isEditing());
  EXPECT_FALSE(field.activeBorderLine()->isVisible());
  EXPECT_TRUE(field.inactiveBorderLine()->isVisible());

  // Losing focus in the middle of the growth stops it.
  SendFocus(field, QEvent::FocusIn);
  SendFocus(field, QEvent::FocusOut);
  QTest::qWait(QVTextField::kGrowMilliseconds + 50);
  EXPECT_FALSE(field.activeBorderLine()->isVisible());
  EXPECT_EQ(field.activeBorderLine()->width(), 0);
}

TEST(KitUnderlinedField, DelegateToldOfEachChange) {
  QVTextField field;
  ChangeCounter counter;
  field.setText("before");
  field.setQvDelegate(&counter);
  field.setText("a");
  field.insert("b");
  field.setQvDelegate(nullptr);
  field.setText("after");
  EXPECT_EQ(counter.texts, (std::vector<QString>{"a", "ab"}));
}

TEST(KitRoundedField, GreyBorderAroundTheBase) {
  for (const auto mode : {QLineEdit::Normal, QLineEdit::Password}) {
    KBTextField field;
    field.setEchoMode(mode);
    field.resize(120, 28);
    QImage image(field.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor border = image.pixelColor(0, 14);
    EXPECT_NEAR(border.red(), 128, 20) << mode;
    EXPECT_EQ(border.red(), border.blue());
    EXPECT_EQ(image.pixelColor(60, 14).rgb(), qRgb(255, 255, 255));
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);  // a rounded corner
  }
}

}  // namespace
