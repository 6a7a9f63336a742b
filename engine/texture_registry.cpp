#include "engine/texture_registry.h"

namespace tarnwick::engine {

std::int64_t TextureRegistry::registerSurface(QObject *surface) {
  const std::int64_t id = _nextId++;
  _surfaces.insert(id, surface);
  return id;
}

void TextureRegistry::unregisterSurface(std::int64_t id) { _surfaces.remove(id); }

QObject *TextureRegistry::surface(std::int64_t id) const { return _surfaces.value(id).data(); }

TextureRegistry &textureRegistry() {
  static TextureRegistry registry;
  return registry;
}

} // namespace tarnwick::engine
