/*
 * Builds a two-column table widget, refills it from a list of folders, and lets the user pick
 * folders in a modal dialog. make() returns the table empty and fill() replaces its rows as a
 * whole. chooseFolders() touches no table: it hands back bare paths, so a caller has to turn them
 * into folders with names before fill() can show them.
 */
#include "app/agent/QVAgentFolderTable.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTableWidget>

#include "app/text/QVLocalizedText.h"

QTableWidget* QVAgentFolderTable::make(QWidget* parent) {
  auto* table = new QTableWidget(0, 2, parent);
  table->setHorizontalHeaderLabels({QVLocalizedText("Display name"), QVLocalizedText("Path")});
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return table;
}

void QVAgentFolderTable::fill(QTableWidget& table, const std::vector<QVRemoteAgent::Folder>& folders) {
  // Shrinking the row count drops the surplus rows with their items, and setItem() takes ownership
  // of a new item and deletes the one it replaces, so a refill needs no clearing first.
  table.setRowCount(static_cast<int>(folders.size()));
  for (size_t row = 0; row < folders.size(); ++row) {
    table.setItem(static_cast<int>(row), 0, new QTableWidgetItem(QString::fromStdString(folders[row].name)));
    table.setItem(static_cast<int>(row), 1, new QTableWidgetItem(QString::fromStdString(folders[row].path)));
  }
  table.clearSelection();
}

std::optional<std::vector<std::string>> QVAgentFolderTable::chooseFolders(QWidget* parent,
                                                                          const char* title) {
  QFileDialog dialog(parent, QVLocalizedText(title));
  dialog.setFileMode(QFileDialog::Directory);
  // The loop below depends on DontUseNativeDialog: Qt's own dialog has its item views as child
  // widgets, while a native one offers none to find, and Directory mode by itself picks a single
  // folder.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // Several folders at a time.
  for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> folders;
  for (const QString& folder : dialog.selectedFiles()) folders.push_back(folder.toStdString());
  return folders;
}
