/*
 * Keeps the record of installed tools as a JSON file and answers whether a given tool was put
 * there by this program. load() reads the bytes and decode() builds the record from them, falling
 * back to an empty record when the file is missing, unreadable or of another schema. save() goes
 * the other way through encode(), writing a temporary file that then takes the place of the old
 * one. Records are changed by copying: withTool() and without() return a new record, which reaches
 * the disk only through save().
 */
#include "app/toolchain/install_record.h"
#include "core/util/fs_path.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

using namespace std::chrono;

// UTC, with milliseconds, and microseconds only when they are not zero.
QString timeText(InstallTime time) {
  // floor rounds towards the past, also before 1970, so the time of day left over is never
  // negative.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  const int year = int(date.year());
  // Years outside 0 to 9999 take a sign and six digits, so 12345 becomes +012345 and -5 becomes
  // -000005.
  const QString yearText = year >= 0 && year <= 9999
                               ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'))
                               : (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                                     QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
  const auto micros = clock.subseconds().count();
  QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                     .arg(yearText)
                     .arg(unsigned(date.month()), 2, 10, QLatin1Char('0'))
                     .arg(unsigned(date.day()), 2, 10, QLatin1Char('0'))
                     .arg(clock.hours().count(), 2, 10, QLatin1Char('0'))
                     .arg(clock.minutes().count(), 2, 10, QLatin1Char('0'))
                     .arg(qint64(clock.seconds().count()), 2, 10, QLatin1Char('0'))
                     .arg(qint64(micros / 1000), 3, 10, QLatin1Char('0'));
  // 123456 microseconds end up as .123456, while 120000 stay .120.
  if (micros % 1000)
    text += QStringLiteral("%1").arg(qint64(micros % 1000), 3, 10, QLatin1Char('0'));
  return text + QLatin1Char('Z');
}

// An ISO-8601 date-time, kept to the microsecond (QDateTime holds
// milliseconds, so the fraction is read here); a time without a zone is
// local.
std::optional<InstallTime> parseTime(const QString &text) {
  static const QRegularExpression fraction(QStringLiteral(R"((\d\d:?\d\d:?\d\d)[.,](\d+))"));
  QString rest = text;
  microseconds micros(0);
  if (const auto match = fraction.match(text); match.hasMatch()) {
    // Brings the fraction to exactly six digits, so that it reads as microseconds: "5" becomes
    // 500000, and "1234567" is cut to 123456.
    const QString digits = match.captured(2).left(6).leftJustified(6, QLatin1Char('0'));
    micros = microseconds(digits.toLongLong());
    // Takes the fraction out but leaves any zone behind it: "10:20:30.5Z" becomes "10:20:30Z".
    // QDateTime then yields whole seconds, and adding the fraction below does not count it twice.
    rest.replace(match.capturedStart(0), match.capturedLength(0), match.captured(1));
  }
  const QDateTime parsed = QDateTime::fromString(rest, Qt::ISODate);
  if (!parsed.isValid())
    return std::nullopt;
  return InstallTime(milliseconds(parsed.toMSecsSinceEpoch())) + micros;
}

// A text field: none when absent or null, a format error for another type.
std::optional<QString> textField(const OrderedJsonObject &object, const QString &key) {
  const OrderedJsonValue *value = object.find(key);
  if (!value || value->isNull())
    return std::nullopt;
  if (const QString *text = value->as<QString>())
    return *text;
  throw InstallRecordFormatError(QStringLiteral("Install record field \"%1\" is not a text").arg(key));
}

// flush() only hands the data to the operating system; this asks for it to reach the disk. save()
// does so before the rename, so that the final name does not come to stand for contents still
// waiting to be written.
bool syncToDisk(QFile &file) {
#if defined(_WIN32)
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}


} // namespace

OrderedJsonObject RecordedPathLine::toJson() const {
  OrderedJsonObject out;
  out.set(QStringLiteral("file"), file);
  out.set(QStringLiteral("line"), line);
  return out;
}

// An absent argument keeps the old value, so a version cannot be cleared this way. An empty list
// of path lines is a given value and does clear them.
RecordedInstall RecordedInstall::copyWith(std::optional<QString> newVersion,
                                          std::optional<std::vector<RecordedPathLine>> newPathLines) const {
  RecordedInstall out = *this;
  if (newVersion)
    out.version = std::move(newVersion);
  if (newPathLines)
    out.pathLines = std::move(*newPathLines);
  return out;
}

OrderedJsonObject RecordedInstall::toJson() const {
  OrderedJsonObject out;
  // Absent fields are left out rather than written as null; textField() reads both the same way.
  if (path)
    out.set(QStringLiteral("path"), *path);
  if (version)
    out.set(QStringLiteral("version"), *version);
  out.set(QStringLiteral("installedAt"), timeText(installedAt));
  if (!pathLines.empty()) {
    OrderedJsonArray lines;
    for (const auto &line : pathLines)
      lines.emplace_back(line.toJson());
    out.set(QStringLiteral("pathLines"), std::move(lines));
  }
  return out;
}

// A value that is not an object gives no install, but a text field of the wrong type throws, and
// decode() does not catch that: one such field stops the whole record from being decoded, not just
// its tool.
std::optional<RecordedInstall> RecordedInstall::fromJson(ToolId id, const OrderedJsonValue &value) {
  const auto *object = value.as<OrderedJsonObject>();
  if (!object)
    return std::nullopt;
  const QString installedAtText = textField(*object, QStringLiteral("installedAt")).value_or(QString());
  RecordedInstall out{id, textField(*object, QStringLiteral("path")), textField(*object, QStringLiteral("version")),
                      parseTime(installedAtText).value_or(InstallTime()), {}};
  if (const OrderedJsonValue *lines = object->find(QStringLiteral("pathLines"))) {
    if (const auto *array = lines->as<OrderedJsonArray>()) {
      for (const auto &element : *array) {
        const auto *entry = element.as<OrderedJsonObject>();
        const OrderedJsonValue *file = entry ? entry->find(QStringLiteral("file")) : nullptr;
        const OrderedJsonValue *line = entry ? entry->find(QStringLiteral("line")) : nullptr;
        // An entry lacking either text is skipped on its own, and the other path lines are kept.
        if (file && line && file->as<QString>() && line->as<QString>())
          out.pathLines.push_back({*file->as<QString>(), *line->as<QString>()});
      }
    }
  }
  return out;
}

const InstallRecord &InstallRecord::empty() {
  static const InstallRecord record;
  return record;
}

QCoro::Task<InstallRecord> InstallRecord::load(QString file) {
  try {
    QFile in(file);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
      co_return empty();
    const QByteArray text = in.readAll();
    // readAll() reports no failure itself and may return just part of the file, so the error state
    // has to be asked for.
    if (in.error() != QFileDevice::NoError)
      co_return empty();
    co_return decode(text);
  } catch (const std::exception &) {
    // Anything decode() throws as a std::exception ends as an empty record as well, so callers see
    // no difference between a malformed file and an absent one.
    co_return empty();
  }
}

InstallRecord InstallRecord::decode(const QByteArray &text) {
  const auto document = parseOrderedJson(text);
  const auto *root = document ? document->as<OrderedJsonObject>() : nullptr;
  if (!root)
    return empty();
  const OrderedJsonValue *schema = root->find(QStringLiteral("schemaVersion"));
  const OrderedJsonValue *tools = root->find(QStringLiteral("tools"));
  // Must match the number encode() writes; a record with another schema version is not read in
  // part.
  if (!schema || schema->number() != 1.0 || !tools || !tools->as<OrderedJsonObject>())
    return empty();
  InstallRecord out;
  for (const auto &[name, value] : tools->as<OrderedJsonObject>()->entries()) {
    const auto id = toolIdFromManifestId(name);
    // Tools with an unknown name are dropped, so they will be missing when this record is saved
    // again.
    if (!id)
      continue;
    if (auto install = RecordedInstall::fromJson(*id, value))
      out._tools.put(*id, std::move(*install));
  }
  return out;
}

QByteArray InstallRecord::encode() const {
  OrderedJsonObject tools;
  for (const auto &[id, install] : _tools.entries())
    tools.set(manifestId(id), install.toJson());
  OrderedJsonObject root;
  root.set(QStringLiteral("schemaVersion"), 1);
  root.set(QStringLiteral("installedBy"), "Tarnwick");
  root.set(QStringLiteral("tools"), std::move(tools));
  return toIndentedJson(root);
}

QCoro::Task<> InstallRecord::save(QString file) const {
  const auto fail = [&file](const QString &why) {
    return AppException(QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(file), why));
  };
  // An empty record is stored as no file at all, which load() reads back as empty.
  if (isEmpty()) {
    if (QFile::exists(file)) {
      QFile old(file);
      if (!old.remove())
        throw fail(old.errorString());
    }
    co_return;
  }
  const QString folder = QFileInfo(file).absolutePath();
  if (!QDir().mkpath(folder))
    throw fail(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder)));

  // Placed beside the target so that the rename stays within one file system, where it can replace
  // the file in one step.
  const QString temporary = file + QStringLiteral(".tmp");
  // The user's alone, whatever the umask or a leftover's mode.
  constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  QFile out(temporary);
  // The mode given to open() applies only to a file it creates; setPermissions() covers a leftover
  // that already existed.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !out.setPermissions(ownerOnly))
    throw fail(out.errorString());
  const QByteArray text = encode();
  // Each step runs only if the one before succeeded, and a short write counts as a failure. The
  // old file is still untouched at this point.
  const bool written = out.write(text) == text.size() && out.flush() && syncToDisk(out);
  // Read before close(), which may reset the error text. Closing comes before the removal or
  // rename because Windows can refuse either on an open file.
  const QString writeError = out.errorString();
  out.close();
  if (!written) {
    QFile::remove(temporary);
    throw fail(writeError);
  }
  // Replaces the old file in one step (QFile::rename never overwrites).
  std::error_code error;
  std::filesystem::rename(fsPath(temporary), fsPath(file), error);
  if (error) {
    QFile::remove(temporary);
    throw fail(QString::fromStdString(error.message()));
  }
  co_return;
}

std::optional<RecordedInstall> InstallRecord::operator[](ToolId id) const {
  if (const RecordedInstall *install = _tools.find(id))
    return *install;
  return std::nullopt;
}

InstallRecord InstallRecord::withTool(RecordedInstall install) const {
  InstallRecord out = *this;
  // Copied out first because the install is moved from in the same call that needs its id as the
  // key.
  const ToolId id = install.id;
  out._tools.put(id, std::move(install));
  return out;
}

InstallRecord InstallRecord::without(ToolId id) const {
  InstallRecord out = *this;
  out._tools.erase(id);
  return out;
}

// A tool with no entry is never owned. With both paths known, the host's path comparison decides;
// if the caller has no path, the entry alone is enough.
bool InstallRecord::owns(ToolId id, const std::optional<QString> &path, const HostPlatform &host) const {
  const RecordedInstall *install = _tools.find(id);
  if (!install)
    return false;
  if (!install->path)
    return id != ToolId::flutter && id != ToolId::git && id != ToolId::brevixCli;
  return !path || host.pathEquals(*install->path, *path);
}

} // namespace tarnwick
