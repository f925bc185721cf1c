/*
 * Builds a form from one table of rows and sends its texts back to the settings through the same
 * table. The constructor fills each line edit from its row's reader. A click on Save hands each
 * text to its row's setter, writes the file through reset(), closes the window and then runs the
 * restart callback, so the restart comes after the new values are stored.
 */
#include "app/settings/QVServerSettingWindowController.h"

#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/QVAppPaths.h"
#include "app/settings/QVSeverManager.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVTextField.h"

namespace {

// Each field's label, reader and setter, in the settings' order; the web
// socket and e-mail fields are plain line edits, the others the kit's field.
struct FieldRow {
  const char* label;
  bool kitField;
  const std::string& (QVSeverManager::*value)() const;
  void (QVSeverManager::*store)(const std::string&);
};

// A row's index is also its slot in fields_, and the header's accessors read fixed slots, so rows
// cannot be reordered here alone. fields_ has six slots, so a seventh row needs a seventh slot.
constexpr FieldRow kRows[] = {
    {"Domain URL:", true, &QVSeverManager::domainUrl, &QVSeverManager::setDomainUrl},
    {"Web Socket:", false, &QVSeverManager::domainWSS, &QVSeverManager::setDomainWSS},
    {"Email Domain:", false, &QVSeverManager::emailDomain, &QVSeverManager::setEmailDomain},
    {"Web API Version:", true, &QVSeverManager::webApiVersion, &QVSeverManager::setWebApiVersion},
    {"Resource Domain (CN):", true, &QVSeverManager::srcDomainCN, &QVSeverManager::setSrcDomainCN},
    {"Resource Domain (US):", true, &QVSeverManager::srcDomainUS, &QVSeverManager::setSrcDomainUS},
};

}  // namespace

QVServerSettingWindowController::QVServerSettingWindowController(QVSeverManager& settings,
                                                                 std::function<void()> restartCore)
    : QWidget(nullptr, Qt::Window), settings_(settings), restartCore_(std::move(restartCore)) {
  // close() then also schedules the deletion, so the window has to be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(QVStringExtension::stringWithFormat(
      QVLocalizedString("%@ Server Setting"), {QVAppPaths::appDisplayName()})));
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    fields_[i] = kRows[i].kitField ? new QVTextField(this) : new QLineEdit(this);
    fields_[i]->setText(QString::fromStdString((settings_.*kRows[i].value)()));
    fields_[i]->setMinimumWidth(320);
    form->addRow(QVLocalizedText(kRows[i].label), fields_[i]);
  }
  saveButton_ = new QPushButton(QVLocalizedText("Save"), this);
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, [this] { saveBtnClicked(); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->addLayout(form);
  column->addWidget(saveButton_, 0, Qt::AlignRight);
}

void QVServerSettingWindowController::saveBtnClicked() {
  for (size_t i = 0; i < std::size(kRows); ++i) (settings_.*kRows[i].store)(fields_[i]->text().toStdString());
  // All six texts have been handed to the setters by now, so one write covers them.
  settings_.reset();
  // The restart may outlive this window: take it before closing deletes it.
  const std::function<void()> restartCore = restartCore_;
  close();
  // Calling an empty function would throw, so a window without a callback just skips the restart.
  if (restartCore) restartCore();
}
