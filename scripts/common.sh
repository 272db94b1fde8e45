# Shared by scripts/run and scripts/test: installs what the build needs, then configures and builds.
# Idempotent: a second run installs nothing and rebuilds only what changed.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"

DEBIAN_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libicu-dev libspdlog-dev libbrotli-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev
  # the HWP engine's WebAssembly build and its command-line tool
  emscripten libpango1.0-dev
  # scripts/fuzz: clang with its runtime libraries for libFuzzer and the sanitizers (only
  # recommended by clang, so --no-install-recommends would skip them)
  clang libclang-rt-14-dev
  # running without a display, end-to-end tests
  xvfb xauth openbox webkit2gtk-driver xdotool x11-utils qpdf
  # Korean fonts for documents and the page, and colour emoji for shortcodes; fc-list for the tests
  fonts-noto-cjk fonts-nanum fonts-noto-color-emoji fontconfig
  # the benchmarks: strace times the host's main loop
  strace
  # icons rendered and compiled in at build time
  librsvg2-bin libglib2.0-dev-bin
  # desktop integration at install time and its checks; the Debian package and its checks
  desktop-file-utils shared-mime-info gtk-update-icon-cache libglib2.0-bin dpkg-dev file lintian
)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_debian_packages() {
  local missing=()
  local pkg
  for pkg in "${DEBIAN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

ensure_npm_modules() {
  local stamp="$ROOT/node_modules/.lumadoc-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$ROOT/package-lock.json" "$stamp"; then
    log "installing npm modules"
    (cd "$ROOT" && npm ci --no-audit --no-fund)
    cp "$ROOT/package-lock.json" "$stamp"
  fi
}

configure_and_build() {
  local preset=default
  [ "${CI:-}" = true ] && preset=ci
  if [ ! -f "$BUILD/build.ninja" ] || [ "${CI:-}" = true ]; then
    log "configuring ($preset)"
    cmake --preset "$preset" -S "$ROOT" >/dev/null
  fi
  log "building"
  cmake --build "$BUILD" -j "$(nproc)"
}

# The AddressSanitizer + UndefinedBehaviorSanitizer build (preset asan, build-asan/): only the
# engine's and the host core's test executables and the fuzz corpus replays, with g++.
ASAN_BUILD="$ROOT/build-asan"
configure_and_build_asan() {
  if [ ! -f "$ASAN_BUILD/build.ninja" ] || [ "${CI:-}" = true ]; then
    log "configuring (asan)"
    cmake --preset asan -S "$ROOT" >/dev/null
  fi
  log "building the sanitizer tests"
  cmake --build "$ASAN_BUILD" --target engine_tests host_tests fuzz_targets -j "$(nproc)"
}

setup_all() {
  ensure_debian_packages
  ensure_npm_modules
  configure_and_build
}
