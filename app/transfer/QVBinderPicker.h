// What the upload windows use of the binder picker: its view, the binders
// ticked in it (in its order), clearing the choice, and the new-binder
// command. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class QVBinder;
class QWidget;

class QVBinderPicker {
 public:
  virtual ~QVBinderPicker() = default;
  virtual QWidget* view() = 0;
  virtual std::vector<std::shared_ptr<QVBinder>> selectedBinder() = 0;
  virtual void deselectAll() = 0;
  virtual void createNewTopic() = 0;
};

using QVBinderPickerFactory = std::function<std::unique_ptr<QVBinderPicker>()>;
