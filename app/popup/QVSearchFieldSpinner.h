// A small spinner in place of a search field's clear button while a search
// runs. Works on any line edit that sits in a parent widget: the spinner is
// the parent's child, placed above the field. Main thread.
#pragma once

#include <QRect>

class QLineEdit;
class QVLineSpinnerView;

class QVSearchFieldSpinner {
 public:
  // Removes a spinner already there, takes the clear button away and shows
  // a new, animating spinner over the field's right end.
  static void showProgressIndicator(QLineEdit& field);
  // Removes the spinner, if any, and gives the clear button back.
  static void hideProgressIndicator(QLineEdit& field);
  // The spinner among the field's siblings; none without one.
  static QVLineSpinnerView* progressIndicator(const QLineEdit& field);
  // Where the spinner stands for a field of that frame: 18 pt in from the
  // right end, 6 pt above the middle (whole points), 13 x 14.
  static QRect spinnerFrame(const QRect& fieldFrame);
};
