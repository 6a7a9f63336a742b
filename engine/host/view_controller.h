#pragma once

#include "engine/binary_messenger.h"
#include "engine/host/app_loader.h"
#include "engine/host/engine_project.h"
#include "engine/host/plugin_registrar.h"
#include "engine/tarnwick_engine_host.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::engine {

// The engine and its view: runs the application's entry point, holds the
// root it hands over (filling the view), the messenger's two ends and the
// plug-in registrars. Destroying it stops the engine: the root goes and
// messages still queued for either end are dropped.
class ViewController : public QWidget {
  Q_OBJECT
public:
  explicit ViewController(EngineProject project, QWidget *parent = nullptr);
  ~ViewController() override;

  // Loads the project's library and runs its entry point; none when the
  // application started and handed over its root, else why not.
  std::optional<AppLoadFailure> start();
  // The same with an entry point at hand (an application in this process).
  std::optional<AppLoadFailure> start(TarnwickAppMain entry);

  BinaryMessenger &messenger() { return _messengers->hostEnd(); }
  BinaryMessenger &appMessenger() { return _messengers->appEnd(); }
  PluginRegistrar &registrar(const QString &name);
  QWidget *rootWidget() const { return _root.data(); }

  // Paints again even when nothing changed.
  void forceRedraw();
  // Runs `callback` once, from the event loop, after the next paint.
  void setNextFrameCallback(std::function<void()> callback);

  // The host struct the entry point receives (valid while this lives).
  const TarnwickEngineHost &hostStruct() const { return _host; }

protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void setRoot(QWidget *root);
  void framePainted();

  EngineProject _project;
  std::unique_ptr<MessengerPair> _messengers;
  std::vector<QByteArray> _argumentBytes;
  std::vector<const char *> _argumentPointers;
  TarnwickEngineHost _host{};
  std::map<QString, std::unique_ptr<PluginRegistrar>> _registrars;
  QPointer<QWidget> _root;
  std::function<void()> _nextFrame;
};

} // namespace tarnwick::engine
