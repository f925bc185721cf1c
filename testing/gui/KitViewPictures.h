// The kit's buttons, fields, pictures and badges on one window, saved as
// "views.png" in the folder; done runs after. Needs a running QApplication.
#pragma once

#include <QString>
#include <functional>

void SaveViewPictures(const QString& folder, std::function<void()> done);
