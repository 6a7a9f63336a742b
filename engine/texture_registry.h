#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <cstdint>

namespace tarnwick::engine {

// Texture ids the engine hands to views: an id names the native widget that
// renders a surface, for the view that shows it to adopt. The registry only
// watches the object; an id of a destroyed object names nothing.
//
// Zoom: a view that shows a surface smaller or larger than the size its
// content lays out at sets the surface's dynamic property `surfaceZoom`
// (double; 1 when unset). The surface's owner applies it to its content,
// after every load too, and maps input positions by it: a position given in
// content pixels lands at position x zoom on the surface.
class TextureRegistry {
public:
  // A new id for `surface`; ids start at 1 and are never reused.
  std::int64_t registerSurface(QObject *surface);
  void unregisterSurface(std::int64_t id);
  // The surface, or null when the id is unknown or its object is gone.
  QObject *surface(std::int64_t id) const;

private:
  std::int64_t _nextId = 1;
  QHash<std::int64_t, QPointer<QObject>> _surfaces;
};

// The process-wide registry: the one installed with setTextureRegistry, else
// this module's own. The host program and the application it loads each
// carry the engine, so the application installs the host's, where the
// plug-ins register their surfaces.
TextureRegistry &textureRegistry();
void setTextureRegistry(TextureRegistry *registry);

} // namespace tarnwick::engine
