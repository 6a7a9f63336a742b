// Preloaded (LD_PRELOAD) into a Qt program by ui_responsiveness_bench: a
// timer on the UI thread times every turn of its event loop, and the thread's
// CPU clock gives its busy share, per phase. With UI_PROBE_WALK=studio it also
// walks the studio as a user would: Help > About on the start page, a new
// project, its preview live, About again, the project closed, quit. With
// UI_PROBE_WALK=bare it only watches a bare window for a while.
// Each phase is a line in the file UI_PROBE_OUT:
//   phase <TAB> name <TAB> wall ms <TAB> busy ms <TAB> longest gap ms <TAB> gaps over 100 ms
// The walk leaves the project's start-up notice open, as a user who reads it
// while waiting; the time it is open is a line of the same form, with the
// name "starting notice" and gaps over 50 ms.
// With UI_PROBE_PAINTS set, each phase is followed by the widget classes that
// painted in it, most pixels first, and the frames the windows made:
//   paints <TAB> phase <TAB> class <TAB> paint events <TAB> pixels
//   paints <TAB> phase <TAB> (window frames) <TAB> frames <TAB> 0
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <QHash>
#include <QPaintEvent>

#include <algorithm>
#include <ctime>

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The calling thread's time waiting on a run queue, ready but not running.
double runQueueWaitMs() {
  QFile file(QStringLiteral("/proc/thread-self/schedstat"));
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QList<QByteArray> fields = file.readAll().split(' ');
  return fields.size() >= 2 ? fields[1].toDouble() / 1e6 : 0;
}

double monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The showing widget that tells assistive technology this name (and role).
QWidget *showingNamed(const QString &name, QAccessible::Role role = QAccessible::NoRole) {
  for (QWidget *w : QApplication::allWidgets()) {
    if (!w->isVisible() || !w->window()->isVisible())
      continue;
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    if (a && a->text(QAccessible::Name) == name && (role == QAccessible::NoRole || a->role() == role))
      return w;
  }
  return nullptr;
}

// A press and release in the middle of `w`, sent to its window as the
// platform sends them, so Qt does its own hit test.
void click(QWidget *w) {
  QWidget *top = w->window();
  QWindow *window = top->windowHandle();
  if (!window)
    return;
  // No window manager on the virtual display activates it.
  QApplication::setActiveWindow(top);
  const QPointF at = QRectF(w->mapTo(top, QPoint(0, 0)), QSizeF(w->size())).center();
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
  };
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

// Keys with their text to the focus widget, as typing sends them.
void type(const QString &text) {
  for (const QChar c : text) {
    QWidget *target = QApplication::focusWidget();
    if (!target)
      return;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &release);
  }
}

class Probe : public QObject {
public:
  Probe() : QObject(qApp), _out(qEnvironmentVariable("UI_PROBE_OUT")), _files(qEnvironmentVariable("UI_PROBE_FILES")) {
    _walk = qEnvironmentVariable("UI_PROBE_WALK");
    _phaseStartWall = monotonicMs();
    _phaseStartCpu = threadCpuMs();
    _lastTurn = _phaseStartWall;
    _phase = QStringLiteral("start-up");
    qApp->installEventFilter(this);
    _ticks.setTimerType(Qt::PreciseTimer);
    _ticks.setInterval(10);
    connect(&_ticks, &QTimer::timeout, this, [this] { turn(); });
    _ticks.start();
    _steps.setInterval(200);
    connect(&_steps, &QTimer::timeout, this, [this] { step(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { endPhase(QString()); });
    write(QStringLiteral("start\t%1\n").arg(_phaseStartWall, 0, 'f', 1));
  }

protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    if (_paints && event->type() == QEvent::Paint && object->isWidgetType()) {
      qint64 pixels = 0;
      for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
        pixels += qint64(r.width()) * r.height();
      Painted &p = _painted[QString::fromLatin1(object->metaObject()->className())];
      ++p.events;
      p.pixels += pixels;
    }
    // Each repaint of a window is one frame it composes and shows.
    if (_paints && event->type() == QEvent::UpdateRequest && object->isWidgetType() &&
        static_cast<QWidget *>(object)->isWindow())
      ++_painted[QStringLiteral("(window frames)")].events;
    if (!_firstFrame && event->type() == QEvent::Paint && object->isWidgetType()) {
      _firstFrame = true;
      // The phase ends at the first turn after the frame is on screen.
      QTimer::singleShot(0, this, [this] {
        endPhase(_walk == QLatin1String("bare") ? QStringLiteral("shown") : QStringLiteral("start page"));
        _steps.start();
      });
    }
    return false;
  }

private:
  void turn() {
    const double now = monotonicMs();
    const double gap = now - _lastTurn;
    _lastTurn = now;
    if (_gaps && _notice.opened > 0) {
      const double cpu = threadCpuMs(), waited = runQueueWaitMs();
      if (gap > 30 && _gapCpu > 0)
        write(QStringLiteral("gap\t%1\t%2\t%3\t%4\n")
                  .arg(now - gap - _notice.opened, 0, 'f', 1)
                  .arg(gap, 0, 'f', 1)
                  .arg(cpu - _gapCpu, 0, 'f', 1)
                  .arg(waited - _gapWaited, 0, 'f', 1));
      _gapCpu = cpu;
      _gapWaited = waited;
    }
    _longest = qMax(_longest, gap);
    if (gap > 100)
      ++_over100;
    if (_notice.opened > 0) {
      // A gap in which the notice closed began while it was open.
      _notice.longest = qMax(_notice.longest, gap);
      if (gap > 50)
        ++_notice.over50;
      if (!_notice.title || !_notice.title->isVisible()) {
        write(QStringLiteral("phase\tstarting notice\t%1\t%2\t%3\t%4\n")
                  .arg(now - _notice.opened, 0, 'f', 1)
                  .arg(threadCpuMs() - _notice.cpu, 0, 'f', 1)
                  .arg(_notice.longest, 0, 'f', 1)
                  .arg(_notice.over50));
        _notice = {};
        _notice.opened = -1;
      }
    }
  }

  void write(const QString &line) {
    QFile file(_out);
    if (file.open(QIODevice::Append))
      file.write(line.toUtf8());
  }

  void endPhase(const QString &next) {
    if (_phase.isEmpty())
      return;
    turn();
    const double wall = monotonicMs() - _phaseStartWall;
    const double cpu = threadCpuMs() - _phaseStartCpu;
    write(QStringLiteral("phase\t%1\t%2\t%3\t%4\t%5\n")
              .arg(_phase)
              .arg(wall, 0, 'f', 1)
              .arg(cpu, 0, 'f', 1)
              .arg(_longest, 0, 'f', 1)
              .arg(_over100));
    writePaints();
    _phase = next;
    _phaseStartWall = monotonicMs();
    _phaseStartCpu = threadCpuMs();
    _longest = 0;
    _over100 = 0;
    _stepStart = _phaseStartWall;
  }

  void writePaints() {
    std::vector<std::pair<QString, Painted>> rows(_painted.keyValueBegin(), _painted.keyValueEnd());
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second.pixels > b.second.pixels; });
    for (const auto &[name, p] : rows)
      write(QStringLiteral("paints\t%1\t%2\t%3\t%4\n").arg(_phase, name).arg(p.events).arg(p.pixels));
    _painted.clear();
  }

  double inPhase() const { return monotonicMs() - _stepStart; }
  bool exists(const char *name) const { return QFile::exists(_files + QLatin1Char('/') + QLatin1String(name)); }

  // One look at the screen every 200 ms; acts when the walk's next control
  // is there.
  void step() {
    if (_walk == QLatin1String("bare")) {
      if (inPhase() > 3000) {
        endPhase(QString());
        QCoreApplication::quit();
      }
      return;
    }
    if (_walk != QLatin1String("studio"))
      return;
    if (qEnvironmentVariableIsSet("UI_PROBE_DEBUG")) {
      QStringList names;
      for (QWidget *w : QApplication::allWidgets())
        if (w->isVisible())
          if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w))
            if (!a->text(QAccessible::Name).isEmpty())
              names << a->text(QAccessible::Name);
      write(_phase + QStringLiteral(": ") + names.join(QStringLiteral(" | ")) + QLatin1Char('\n'));
      for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->width() > 600)
          if (w->grab().save(_files + QStringLiteral("/screen.part.png"), "PNG")) {
            QFile::remove(_files + QStringLiteral("/screen.png"));
            QFile::rename(_files + QStringLiteral("/screen.part.png"), _files + QStringLiteral("/screen.png"));
          }
    }
    // The start-up notice stays open until it closes itself as the preview
    // goes live; other notices are dismissed as a user does.
    QWidget *starting = showingNamed(QStringLiteral("Starting your project"));
    if (starting && _notice.opened == 0) {
      _notice.title = starting;
      _notice.opened = monotonicMs();
      _notice.cpu = threadCpuMs();
    }
    if (!starting)
      if (QWidget *dismiss = showingNamed(QStringLiteral("Dismiss"), QAccessible::Button))
        click(dismiss);

    if (_phase == QLatin1String("start page")) {
      if (inPhase() > 1500 && showingNamed(QStringLiteral("Build your full-stack app")) && openAbout())
        endPhase(QStringLiteral("about, start page"));
    } else if (_phase == QLatin1String("about, start page")) {
      if (inPhase() > 1500 && closeAbout())
        endPhase(QStringLiteral("new project"));
    } else if (_phase == QLatin1String("new project")) {
      // New Project, a name and an editor, Create.
      if (!_asked) {
        if (showingNamed(QStringLiteral("Build your full-stack app")))
          if (QWidget *create = showingNamed(QStringLiteral("New Project"), QAccessible::Button)) {
            click(create);
            _asked = true;
          }
      } else if (!_chosen) {
        QWidget *name = showingNamed(QStringLiteral("Project name"), QAccessible::EditableText);
        if (!name)
          name = showingNamed(QStringLiteral("Project name"), QAccessible::Client);
        QWidget *editor = showingNamed(QStringLiteral("OpenCode"), QAccessible::RadioButton);
        if (name && editor) {
          click(name);
          type(qEnvironmentVariable("UI_PROBE_NAME"));
          click(editor);
          _chosen = true;
        }
      } else if (QWidget *create = showingNamed(QStringLiteral("Create"), QAccessible::Button)) {
        click(create);
        endPhase(QStringLiteral("project opens"));
      }
    } else if (_phase == QLatin1String("project opens")) {
      // Create may have waited for the name's check.
      if (inPhase() > 1000 && _createRetries < 10)
        if (QWidget *create = showingNamed(QStringLiteral("Create"), QAccessible::Button)) {
          click(create);
          ++_createRetries;
        }
      if (exists("served"))
        endPhase(QStringLiteral("preview loads"));
    } else if (_phase == QLatin1String("preview loads")) {
      if (exists("live") && showingNamed(QStringLiteral("Server: Running")))
        endPhase(QStringLiteral("live"));
    } else if (_phase == QLatin1String("live")) {
      if (inPhase() > 3000 && openAbout())
        endPhase(QStringLiteral("about, live"));
    } else if (_phase == QLatin1String("about, live")) {
      if (inPhase() > 1500 && !_aboutClosed)
        _aboutClosed = closeAbout();
      else if (_aboutClosed && !showingNamed(QStringLiteral("OK"), QAccessible::Button))
        if (QWidget *close = showingNamed(QStringLiteral("Close project"), QAccessible::Button)) {
          click(close);
          endPhase(QStringLiteral("closing"));
        }
    } else if (_phase == QLatin1String("closing")) {
      if (!showingNamed(QStringLiteral("Close project"), QAccessible::Button) && showingNamed(QStringLiteral("Build your full-stack app")))
        endPhase(QStringLiteral("start page again"));
    } else if (_phase == QLatin1String("start page again")) {
      if (inPhase() > 1500) {
        if (QWidget *quit = showingNamed(QStringLiteral("Quit"), QAccessible::MenuItem))
          click(quit);
        else if (QWidget *file = showingNamed(QStringLiteral("File"), QAccessible::MenuItem))
          click(file);
      }
    }
  }

  // Help > About: answers true once About was chosen.
  bool openAbout() {
    if (QWidget *about = showingNamed(QStringLiteral("About Tarnwick"), QAccessible::MenuItem)) {
      click(about);
      return true;
    }
    if (QWidget *help = showingNamed(QStringLiteral("Help"), QAccessible::MenuItem))
      click(help);
    return false;
  }
  bool closeAbout() {
    QWidget *ok = showingNamed(QStringLiteral("OK"), QAccessible::Button);
    if (ok)
      click(ok);
    return ok;
  }

  struct Painted {
    int events = 0;
    qint64 pixels = 0;
  };
  // The start-up notice while it is open (opened 0: not yet seen, -1:
  // closed and written).
  struct Notice {
    QPointer<QWidget> title;
    double opened = 0, cpu = 0, longest = 0;
    int over50 = 0;
  } _notice;
  QHash<QString, Painted> _painted;
  const bool _paints = qEnvironmentVariableIsSet("UI_PROBE_PAINTS");
  // UI_PROBE_GAPS: each gap over 30 ms while the notice is open, with the
  // UI thread's CPU in it and its wait on a run queue:
  //   gap <TAB> ms after the notice showed <TAB> gap ms <TAB> cpu ms <TAB> waited ms
  const bool _gaps = qEnvironmentVariableIsSet("UI_PROBE_GAPS");
  double _gapCpu = 0, _gapWaited = 0;
  QString _out, _files, _walk, _phase;
  QTimer _ticks, _steps;
  double _phaseStartWall = 0, _phaseStartCpu = 0, _lastTurn = 0, _longest = 0, _stepStart = 0;
  int _over100 = 0, _createRetries = 0;
  bool _firstFrame = false, _asked = false, _chosen = false, _aboutClosed = false;
};

void startProbe() {
  if (qEnvironmentVariableIsEmpty("UI_PROBE_OUT"))
    return;
  new Probe;
  // Only this program is probed, not what it starts (the browser's helpers).
  qunsetenv("LD_PRELOAD");
  qunsetenv("UI_PROBE_OUT");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
