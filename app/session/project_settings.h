#pragma once

// The coding tools a project is set up for, kept in
// `<project root>/.tarnwick/settings.json`.

#include "app/process/ide_integration.h"

#include <QString>

#include <set>

namespace tarnwick {

struct ProjectSettings {
  std::set<IdeIntegration> editors;

  static QString fileIn(const QString &root);

  // The settings file's tools; when the file is missing, unreadable or not
  // JSON, the tools whose configuration files the project holds.
  static ProjectSettings load(const QString &root);
  // Writes {"version": 1, "editors": [...]} over any earlier file, making
  // `.tarnwick` first. Throws FileSystemException when that fails.
  void save(const QString &root) const;

  bool operator==(const ProjectSettings &) const = default;
};

} // namespace tarnwick
