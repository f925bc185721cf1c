// The "Upload File" window: a file chooser on it first; chosen files checked
// against the user's upload limit (the first too large is refused with an
// alert, and the chooser comes back); then the user ticks binders and
// presses Save, which slides the window away and queues one upload per
// binder and file, binder by binder. Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/transfer/QVBinderPicker.h"

class QLineEdit;
class QPushButton;

class QVUploadLocalWindowController final : public QWidget {
 public:
  using Binders = std::vector<std::shared_ptr<QVBinder>>;
  using Files = std::vector<std::string>;

  struct Services {
    QVBinderPickerFactory makePicker;
    // The largest upload in bytes, read at each opening of the chooser.
    std::function<uint64_t()> userCap;
    // The chooser, on the window: chosen hears the files, or none when the
    // user cancelled.
    std::function<void(QWidget* window, std::function<void(const std::optional<Files>& files)> chosen)> chooseFiles;
    // Queues one upload.
    std::function<void(const Files& files, const Binders& binders)> uploadFiles;
    int slideMilliseconds = 250;
    // The binder picker, the user's limit, a file dialog and the shared
    // upload queue.
    static Services standard();
  };

  explicit QVUploadLocalWindowController(Services services);
  ~QVUploadLocalWindowController() override;

  // Opens the window and its chooser.
  void uploadFile();
  // Brings the window to the front when it shows.
  void showUploadWindowToFront();

  void saveButtonClick();
  void cancleButtonClick() { close(); }
  void topicNewButtonClick() { topicSelectionViewController_->createNewTopic(); }

  const Files& filesArray() const { return filesArray_; }
  QVBinderPicker& topicSelectionViewController() const { return *topicSelectionViewController_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* cancleButton() const { return cancleButton_; }
  QPushButton* topicNewButton() const { return topicNewButton_; }

  // The index of the first size above the limit; none when all fit.
  static std::optional<size_t> firstOverLimit(const std::vector<uint64_t>& sizes, uint64_t limit);
  // "You have exceeded the limit on file size, maxsize is <MB> MB", whole
  // megabytes rounded down.
  static QString limitMessage(uint64_t limit);
  // A folder's size is the sum of all below it.
  static uint64_t sizeOfItem(const std::string& path);

 private:
  void upload();
  void chosen(const std::optional<Files>& files);

  Services services_;
  std::unique_ptr<QVBinderPicker> topicSelectionViewController_;
  Files filesArray_;
  QPushButton* saveButton_;
  QPushButton* cancleButton_;
  QPushButton* topicNewButton_;
  // Takes the keyboard focus when the window opens.
  QLineEdit* hidenTextField_;
};
