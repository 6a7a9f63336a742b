#pragma once

// What the host program hands the application's entry point. Both modules
// are built from the same engine sources, so the struct may carry C++
// pointers; its version and size let each side refuse a build of another
// layout instead of reading past it.

#include <cstdint>

class QWidget;

namespace tarnwick::engine {
class BinaryMessenger;
class PluginRegistrar;
class TextureRegistry;
} // namespace tarnwick::engine

// Raised whenever a field is added, removed or changes meaning.
#define TARNWICK_ENGINE_HOST_VERSION 2u

extern "C" {

struct TarnwickEngineHost {
  std::uint32_t version;
  std::uint32_t size; // sizeof(TarnwickEngineHost) of the host's build
  void *context;      // the host's, passed back to the functions below

  // The application's end of the messenger; the host holds the other end.
  tarnwick::engine::BinaryMessenger *messenger;

  // The entry-point arguments, without the program name, each UTF-8 (an
  // argument that was not valid UTF-8 is empty). Valid until the host ends.
  int argumentCount;
  const char *const *arguments;

  // Hands the application's root to the host, which takes ownership and
  // fills its window with it.
  void (*setRootWidget)(void *context, QWidget *root);

  // The plug-in registrar of `name` (UTF-8), made at its first request.
  tarnwick::engine::PluginRegistrar *(*registrar)(void *context, const char *name);

  // The host's texture registry, where its plug-ins name the surfaces the
  // application's views adopt.
  tarnwick::engine::TextureRegistry *textures;
};

// The application's entry point and the engine version it was built for.
// Answers 0 when it has started; any other answer is a failed start.
typedef int (*TarnwickAppMain)(const TarnwickEngineHost *host);
}

// Defines the application's exports around `body`, the entry's code:
//   TARNWICK_APP_MAIN(host) { ...; return 0; }
#define TARNWICK_APP_MAIN(hostParameter)                                                           \
  extern "C" __attribute__((visibility("default")))                                               \
  const std::uint32_t tarnwick_app_engine_version = TARNWICK_ENGINE_HOST_VERSION;                  \
  extern "C" __attribute__((visibility("default"))) int tarnwick_app_main(                         \
      const TarnwickEngineHost *hostParameter)
