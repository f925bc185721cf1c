/*
 * Runs queued uploads one at a time and keeps their progress windows in a column. enqueue()
 * appends a task, shows its window and starts it if the queue was empty; later starts come from
 * runHead(). A task reports back as its delegate's caller, and success or cancel leads through
 * leave(), moveUpWindowsAfter() and removeTask(), each step waiting for the animation before it.
 * taskArray_ holds the tasks and their order, while leaving_ and placed_ are keyed by plain task
 * pointers and must lose their entries with the task.
 */
#include "app/transfer/QVUploadManager.h"

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <algorithm>

#include "base/QvTracerClient.h"

QVUploadManager::Services QVUploadManager::Services::standard() {
  Services services;
  services.task = QVUploadTask::Services::standard();
  // The effect plays in the background, so it has to outlive the call to play(); the lambda's
  // shared pointer keeps it alive as long as the services.
  auto sound = std::make_shared<QSoundEffect>();
  sound->setSource(QUrl(QStringLiteral("qrc:/sounds/upload.wav")));
  services.playSound = [sound] { sound->play(); };
  services.primaryScreen = [] {
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? QRect() : screens.front()->geometry();
  };
  services.titleBars = [] {
    std::vector<QRect> bars;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->isMinimized()) continue;
      const QRect frame = window->frameGeometry();
      // The title bar is the strip between the frame's top and the content's top: a frame at 100
      // with content at 130 gives 30. Windows without a frame give 0 and are left out.
      const int height = window->geometry().top() - frame.top();
      if (height > 0) bars.emplace_back(frame.left(), frame.top(), frame.width(), height);
    }
    return bars;
  };
  return services;
}

QVUploadManager::QVUploadManager(Services services) : services_(std::move(services)) {}

QVUploadManager::~QVUploadManager() {
  // A task may still be held elsewhere, and its delegate pointer would then dangle.
  for (const auto& task : taskArray_) task->setDelegate(nullptr);
}

QVUploadManager& QVUploadManager::sharedInstance() {
  // Deliberately not deleted, so no destructor touches tasks or widgets at exit, when QApplication
  // may already be gone.
  static QVUploadManager* const manager = new QVUploadManager(Services::standard());
  return *manager;
}

std::shared_ptr<QVUploadTask> QVUploadManager::nextUploadTask() const {
  return taskArray_.empty() ? nullptr : taskArray_.front();
}

QRect QVUploadManager::slotFrame(const QRect& screen, const QSize& window, size_t n) {
  const int step = window.height() + kSlotGap;
  // kColumnTop is where the window of slot 0 ends, as its height is subtracted. On a 1920 wide
  // screen a 320 by 70 window gets x = 1920 - 320 - 15 = 1585 and y = 150 - 70 = 80; slot 1 lies
  // 80 lower, at 160.
  return QRect(screen.x() + screen.width() - window.width() - kColumnRight,
               screen.y() + kColumnTop - window.height() + static_cast<int>(n) * step, window.width(),
               window.height());
}

QRect QVUploadManager::placedFrame(const QRect& screen, const QSize& window, size_t n, const QRect& above,
                                  const std::vector<QRect>& titleBars) {
  QRect slot = slotFrame(screen, window, n);
  // QRect::bottom() is the last row inside, hence the + 1. A window above at top 140 and height 70
  // ends on row 209, so this one starts at 220 or lower.
  if (!above.isNull()) slot.moveTop(std::max(slot.top(), above.bottom() + 1 + kSlotGap));
  // Each move takes the window below one bar for good, so this ends.
  QRect clear = slot;
  // The bars come in no set order, and stepping below one may land on another, so the list is gone
  // through again until nothing moves. From top 80, bars on rows 100 to 129 and 150 to 174 push
  // the window to 140 and then to 185.
  for (bool moved = true; moved;) {
    moved = false;
    for (const QRect& bar : titleBars) {
      if (!clear.intersects(bar)) continue;
      clear.moveTop(bar.bottom() + 1 + kSlotGap);
      moved = true;
    }
  }
  // If clearing the bars would leave the screen, the slot is used even though it covers a bar: a
  // bar ending on row 1074 would put a 70 high window on rows 1085 to 1154 of a 1080 high screen.
  return clear.bottom() <= screen.bottom() ? clear : slot;
}

void QVUploadManager::uploadFiles(const std::vector<std::string>& files, const Binders& binders) {
  if (files.empty() || binders.empty()) return;
  enqueue(QVUploadTask::initWithFiles(files, binders, services_.task));
}

void QVUploadManager::uploadImage(const QImage& image, const std::string& comment, const Binders& binders) {
  enqueue(QVUploadTask::initImage(image, comment, binders, services_.task));
}

void QVUploadManager::uploadMedia(const std::string& mediaFile, QVUploadTask::MediaHold hold,
                                  const std::string& comment, uint64_t duration, const Binders& binders) {
  enqueue(QVUploadTask::initMedia(mediaFile, std::move(hold), comment, duration, binders, services_.task));
}

void QVUploadManager::enqueue(const std::shared_ptr<QVUploadTask>& task) {
  isRunning_ = true;
  // Has to be read before push_back, after which the queue is not empty. A task that is still
  // fading out counts as present; the new one then waits for removeTask() to start it.
  const bool first = isFirstUploadTask();
  task->setDelegate(this);
  taskArray_.push_back(task);
  showProgressWinodwForTask(*task);
  if (first) task->run();
}

void QVUploadManager::showProgressWinodwForTask(QVUploadTask& task) {
  QWidget& window = task.progressWindowController();
  // Relies on the task having just been appended: the last index is its slot.
  const size_t n = taskArray_.size() - 1;
  // The target frame is used, not the window's current position, since the window above may still
  // be moving.
  const QRect above = n == 0 ? QRect() : placed_[taskArray_[n - 1].get()];
  const QRect slot = placedFrame(services_.primaryScreen(), window.size(), n, above, titleBars());
  placed_[&task] = slot;
  // A later window rises from one slot lower into its own.
  const QPoint start = n == 0 ? slot.topLeft() : slot.topLeft() + QPoint(0, slot.height() + kSlotGap);
  window.move(start);
  // Made transparent before show(), so the window does not flash up. The animations set no start
  // value and begin from the current opacity and position.
  window.setWindowOpacity(0);
  window.show();
  auto* group = new QParallelAnimationGroup(&window);
  auto* fade = new QPropertyAnimation(&window, "windowOpacity", group);
  fade->setDuration(animationMilliseconds_);
  fade->setEndValue(1.0);
  if (n > 0) {
    auto* rise = new QPropertyAnimation(&window, "pos", group);
    rise->setDuration(animationMilliseconds_);
    rise->setEndValue(slot.topLeft());
  }
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

std::vector<QRect> QVUploadManager::titleBars() const {
  // The callback may be left unset, and calling an empty std::function throws.
  return services_.titleBars ? services_.titleBars() : std::vector<QRect>();
}

void QVUploadManager::uploadTaskSuccess(QVUploadTask& task) { leave(task, true); }

void QVUploadManager::uploadTaskCancle(QVUploadTask& task) { leave(task, false); }

void QVUploadManager::uploadTaskFialed(QVUploadTask&, const std::string& message) {
  QV_LOG_ERROR("upload task failed: %s", message.c_str());
}

void QVUploadManager::leave(QVUploadTask& task, bool finished) {
  const std::shared_ptr<QVUploadTask> held = task.shared_from_this();
  // Marked before the fade starts, so that runHead(), called when another task is removed
  // meanwhile, passes this one over though it is still in taskArray_.
  leaving_.insert(&task);
  QWidget& window = task.progressWindowController();
  auto* fade = new QPropertyAnimation(&window, "windowOpacity", this);
  fade->setDuration(animationMilliseconds_);
  fade->setEndValue(0.0);
  // The callbacks hold the task weakly: if cancelAllTask() drops it during the animation, they do
  // not keep it alive.
  const std::weak_ptr<QVUploadTask> weak = held;
  connect(fade, &QPropertyAnimation::finished, this, [this, weak, finished] {
    const auto task = weak.lock();
    if (!task) return;
    moveUpWindowsAfter(task, [this, weak, finished] {
      if (const auto task = weak.lock()) removeTask(task, finished);
    });
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVUploadManager::moveUpWindowsAfter(const std::shared_ptr<QVUploadTask>& task, std::function<void()> then) {
  const auto at = std::find(taskArray_.begin(), taskArray_.end(), task);
  if (at == taskArray_.end()) return;  // dropped meanwhile
  if (taskArray_.size() <= 1) return then();
  auto* group = new QParallelAnimationGroup(this);
  const QRect screen = services_.primaryScreen();
  const std::vector<QRect> bars = titleBars();
  // The windows behind take over slots starting with the leaving one's: if index 1 of three
  // leaves, the task at index 2 goes to slot 1. The first of them is placed against the window
  // before the leaving one.
  size_t n = at - taskArray_.begin();
  QRect above = n == 0 ? QRect() : placed_[(at - 1)->get()];
  for (auto later = at + 1; later != taskArray_.end(); ++later, ++n) {
    QWidget& window = (*later)->progressWindowController();
    // Each new frame is recorded and becomes the upper neighbour of the next, so a window pushed
    // down by a title bar pushes those after it too.
    above = placed_[later->get()] = placedFrame(screen, window.size(), n, above, bars);
    auto* move = new QPropertyAnimation(&window, "pos", group);
    move->setDuration(animationMilliseconds_);
    move->setEndValue(above.topLeft());
  }
  // Connected before start(), because a group without animations ends at once; this happens when
  // the leaving task is the last in the queue.
  connect(group, &QParallelAnimationGroup::finished, this, std::move(then));
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVUploadManager::removeTask(const std::shared_ptr<QVUploadTask>& task, bool finished) {
  const auto at = std::find(taskArray_.begin(), taskArray_.end(), task);
  if (at == taskArray_.end()) return;
  if (!finished) task->close();
  task->progressWindowController().close();
  task->setDelegate(nullptr);
  taskArray_.erase(at);
  // The caller's own shared pointer keeps the task alive past the erase above. These entries must
  // go as well, since a later task could be created at the same address and inherit them.
  leaving_.erase(task.get());
  placed_.erase(task.get());
  if (finished && services_.playSound) services_.playSound();
  if (taskArray_.empty()) {
    isRunning_ = false;
    return;
  }
  // A waiting task that leaves does not disturb the running head.
  runHead();
}

// A task cancelled while its window still fades out is passed over as well.
void QVUploadManager::runHead() {
  // The running head is found again when a waiting task leaves, and run() does not start it twice.
  // If task 1 finishes and task 2 is cancelled while 1 fades out, the search goes on to task 3.
  const auto head = std::find_if(taskArray_.begin(), taskArray_.end(),
                                 [this](const auto& task) {
                                   return !leaving_.contains(task.get()) && !task->isCancelled();
                                 });
  if (head != taskArray_.end()) (*head)->run();
}

void QVUploadManager::cancelAllTask() {
  for (const auto& task : taskArray_) {
    task->close();
    task->setDelegate(nullptr);
    task->progressWindowController().close();
  }
  // Animations under way are not stopped. When they end, their callbacks find the task expired or
  // no longer in taskArray_ and return without effect.
  taskArray_.clear();
  leaving_.clear();
  placed_.clear();
  isRunning_ = false;
}
