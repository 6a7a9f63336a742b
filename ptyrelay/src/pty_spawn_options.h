#pragma once

#include "core/host/host_platform.h"
#include "core/util/ordered_map.h"
#include "ptyrelay/src/pty_size.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>

namespace tarnwick::ptyrelay {

// The child's complete environment, replacing the parent's; in the order
// given.
class PtyReplacedEnvironment {
public:
  PtyReplacedEnvironment() = default;
  PtyReplacedEnvironment(std::initializer_list<std::pair<QString, QString>> variables);
  explicit PtyReplacedEnvironment(OrderedMap<QString, QString> variables)
      : _variables(std::move(variables)) {}

  const OrderedMap<QString, QString> &variables() const { return _variables; }

  // Per entry, the name first: not empty, no "=" or NUL; then the value: no
  // NUL. PtyArgumentError with the offending text.
  void validate() const;

private:
  OrderedMap<QString, QString> _variables;
};

struct PtySpawnOptions {
  QString executable;
  QStringList arguments;
  QString workingDirectory;
  PtyReplacedEnvironment environment;
  PtySize size;
  int64_t inputQueueCapacity = 1048576;
  int64_t outputCreditWindow = 262144;

  // In order: executable, arguments, working directory, size, environment.
  void validate() const;
};

// The environment as the library gets it, sorted by name in code-unit
// order. On Windows names are upper-cased (its names ignore case); elsewhere
// they are kept as given. A later entry with the same (resulting) name
// replaces an earlier one.
std::map<QString, QString> buildEnvironment(const PtyReplacedEnvironment &environment,
                                            const HostPlatform &host = currentHost());

} // namespace tarnwick::ptyrelay
