// The toolkit's progress bar, as the kit's windows show it. Main thread.
#pragma once

#include <QProgressBar>

class QVBlueProgressIndicator : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
};
