/*
 * Sets up Qt's own file dialog so that a folder can be accepted like a file, and puts the button's
 * title back after each selection or name change.
 */
#include "app/web/QVOpenPanel.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

#include "app/text/QVLocalizedText.h"

QVOpenPanel::QVOpenPanel(QWidget* parent, bool allowsMultipleSelection)
    : QFileDialog(parent), acceptTitle_(QVLocalizedText("Choose")) {
  // Must come first: the two child widgets looked up below belong to Qt's own dialog.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  setDirectory(QDir::homePath());
  setLabelText(QFileDialog::Accept, acceptTitle_);
  // Connected after the dialog's own handlers, so they run after them.
  if (auto* list = findChild<QListView*>(QStringLiteral("listView"))) {
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &QVOpenPanel::keepButtonTitle);
  }
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textChanged, this, &QVOpenPanel::keepButtonTitle);
  }
}

void QVOpenPanel::accept() {
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty()) return;
  for (const QString& path : chosen) {
    // The dialog says what is missing.
    if (!QFileInfo::exists(path)) return QFileDialog::accept();
  }
  // QFileDialog::accept() would enter a single chosen folder instead of returning it, so the plain
  // dialog's accept closes the panel.
  QDialog::accept();
}

void QVOpenPanel::keepButtonTitle() { setLabelText(QFileDialog::Accept, acceptTitle_); }
