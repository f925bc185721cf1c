// The open panel of a page's file input: files and folders chosen together in
// one dialog, several when the page allows, starting in the user's home. Qt's
// own dialog (never the desktop's, which takes one kind or the other): a
// folder chosen with its button is taken, not entered (a double click still
// enters it), and the button reads "Choose" whatever is selected. Main
// thread.
#pragma once

#include <QFileDialog>

class QVOpenPanel final : public QFileDialog {
 public:
  QVOpenPanel(QWidget* parent, bool allowsMultipleSelection);

  void accept() override;

 private:
  // The dialog renames its button when a folder is selected; back to ours.
  void keepButtonTitle();

  QString acceptTitle_;
};
