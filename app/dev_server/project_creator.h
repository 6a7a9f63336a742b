#pragma once

// Creates a project with the framework's command-line tool (`brevix
// create`), switches its web app to the device the studio's preview needs,
// records the chosen coding tools and writes the instructions file for
// coding agents.

#include "app/process/ide_integration.h"
#include "app/toolchain/toolchain_source.h"
#include "core/host/errors.h"

#include <QString>
#include <QStringDecoder>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <set>

namespace tarnwick {

// None for an empty or valid name (the dialog treats empty as not ready);
// otherwise what to change.
std::optional<QString> validateProjectName(const QString &name);

class ProjectCreationException : public AppException {
public:
  explicit ProjectCreationException(QString message, std::optional<QString> detail = std::nullopt,
                                    std::optional<QString> output = std::nullopt,
                                    std::optional<QString> projectDirectory = std::nullopt);

  // The command's failure paragraph as the message, the end of its output as
  // the detail.
  static ProjectCreationException fromCliOutput(const QString &output, std::optional<QString> projectDirectory,
                                                int exitCode);

  // More lines: the end of the command's output, or why it did not start.
  const std::optional<QString> &detail() const { return _detail; }
  // The command's whole output as display lines.
  const std::optional<QString> &output() const { return _output; }
  // The project folder when it exists despite the failure.
  const std::optional<QString> &projectDirectory() const { return _projectDirectory; }

private:
  std::optional<QString> _detail;
  std::optional<QString> _output;
  std::optional<QString> _projectDirectory;
};

// The server pubspec with the first web app's device set to "web-server",
// or none when it lists no app to change. Line ends stay as they were.
std::optional<QString> patchFlutterAppForPreview(const QString &pubspec);

// The text of a packaged asset ("assets/AGENTS_template.md"); throws when
// there is none.
using AssetTextLoader = std::function<QString(const QString &asset)>;
// From the application's resources, each asset read once.
QString packagedAssetText(const QString &asset);

using ProgressCallback = std::function<void(const QString &line)>;

class ProjectCreator {
public:
  explicit ProjectCreator(const ToolchainSource &toolchains, AssetTextLoader loadAsset = packagedAssetText);

  // Creates `parent`/`name` and answers that folder. The progress callback
  // gets the tool's latest status line as it comes, then "Configuring
  // preview…". Fails with ProjectCreationException (or, for a fault none of
  // the steps expects, another error).
  QCoro::Task<QString> create(std::set<IdeIntegration> ides, QString name, ProgressCallback onProgress,
                              QString parent);

  // A file-system error is ignored.
  static void recordProjectSettings(const std::set<IdeIntegration> &ides, const QString &target);
  // Replaces CLAUDE.md with AGENTS.md from the packaged template; any
  // failure is ignored.
  void applyAgentInstructions(const QString &target, const QString &name) const;

private:
  const ToolchainSource *_toolchains;
  AssetTextLoader _loadAsset;
};

namespace detail {

// The last line of an output piece that ends with "..." or "…", with that
// run replaced by one "…"; none when no line does.
std::optional<QString> lastStatusLine(const QString &piece);

// The command's two streams, each decoded on its own (a character split
// across reads stays whole), into one text and the progress callback.
class CreateOutput {
public:
  explicit CreateOutput(ProgressCallback onProgress) : _onProgress(std::move(onProgress)) {}
  void standardOutput(const QByteArray &bytes) { consume(_out(bytes)); }
  void standardError(const QByteArray &bytes) { consume(_err(bytes)); }
  const QString &text() const { return _text; }

private:
  void consume(const QString &piece);

  ProgressCallback _onProgress;
  QStringDecoder _out{QStringDecoder::Utf8};
  QStringDecoder _err{QStringDecoder::Utf8};
  QString _text;
};

} // namespace detail

} // namespace tarnwick
