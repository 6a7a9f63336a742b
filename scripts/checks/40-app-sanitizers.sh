#!/usr/bin/env bash
# Every application and kit test program under AddressSanitizer and UBSan.
# The coroutine-heavy ones (runner client, kit texts, engine channels, the
# lifecycle handler, the HTTP clients) are resumed from inside their own
# signals, from timers and through the event loop, where lifetime and binding
# mistakes would hide. One build serves them all.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-app-asan
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

programs=(
  tests/app/runner/tarnwick_runner_tests
  tests/kest/src/i18n/kest_i18n_tests
  tests/kest/src/i18n/kest_i18n_loading_tests
  tests/engine/tarnwick_engine_tests
  tests/app/platform/host_channels/tarnwick_host_channels_tests
  tests/app/platform/tarnwick_platform_net_tests
  tests/core/host/tarnwick_host_tests
  tests/app/platform/tarnwick_platform_win32_tests
  tests/app/platform/preferences/tarnwick_preferences_tests
  tests/app/platform/system_requirements/tarnwick_system_requirements_tests
  tests/app/analytics/tarnwick_analytics_tests
  tests/app/util/tarnwick_util_tests
  tests/app/platform/linux/tarnwick_desktop_entry_tests
  tests/app/process/tarnwick_process_tests
  tests/app/process/tarnwick_tool_command_tests
  tests/app/toolchain/tarnwick_toolchain_tests
  tests/app/update/tarnwick_update_tests
  tests/app/update/linux/tarnwick_linux_updater_tests
  tests/kest/src/utils/kest_utils_tests
  tests/kest/src/theme/kest_theme_tests
  tests/kest/src/raw_components/kest_raw_components_tests
  tests/kest/src/components/kest_components_tests
  tests/core/async/tarnwick_async_tests
  tests/ptyrelay/tarnwick_ptyrelay_tests
  tests/app/agent/tarnwick_agent_tests
  tests/app/toolchain/tarnwick_toolchain_controller_tests
  tests/app/toolchain/tarnwick_toolchain_installer_tests
  tests/app/uninstall/tarnwick_uninstall_tests
  tests/app/dev_server/tarnwick_dev_server_tests
  tests/app/session/tarnwick_session_tests
  tests/app/session/editors/tarnwick_editors_tests
  tests/app/dev_server/tarnwick_project_creator_tests
  tests/standins/file_dialog/tarnwick_file_dialog_tests
)
targets=(fake_runner fake_process)
for program in "${programs[@]}"; do targets+=("$(basename "$program")"); done
cmake --build "$dir" -j "${CHECK_JOBS:-$(nproc)}" --target "${targets[@]}"

# Qt keeps a few process-lifetime allocations; leaks are not what this looks for.
for program in "${programs[@]}"; do
  echo "== $dir: $(basename "$program")"
  ASAN_OPTIONS=detect_leaks=0 "$dir/$program"
done
