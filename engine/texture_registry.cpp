/*
 * Hands out increasing ids for QObjects and resolves them through guarded pointers; a module-level
 * pointer decides which registry textureRegistry() returns.
 */
#include "engine/texture_registry.h"

namespace tarnwick::engine {

std::int64_t TextureRegistry::registerSurface(QObject *surface) {
  const std::int64_t id = _nextId++;
  _surfaces.insert(id, surface);
  return id;
}

void TextureRegistry::unregisterSurface(std::int64_t id) { _surfaces.remove(id); }

QObject *TextureRegistry::surface(std::int64_t id) const { return _surfaces.value(id).data(); }

namespace {
TextureRegistry *installedRegistry = nullptr;
} // namespace

TextureRegistry &textureRegistry() {
  if (installedRegistry)
    return *installedRegistry;
  static TextureRegistry registry;
  return registry;
}

// Passing null brings back the module's own registry, with the ids it already holds.
void setTextureRegistry(TextureRegistry *registry) { installedRegistry = registry; }

} // namespace tarnwick::engine
