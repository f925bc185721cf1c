// The base of the application's view controllers: a view whose derived class
// builds its children in setUPUI, which it calls itself once it is ready
// (this toolkit needs no early call from the constructor). Main thread.
#pragma once

#include <QWidget>

class QVBaseViewController : public QWidget {
 public:
  explicit QVBaseViewController(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual void setUPUI() {}
};
