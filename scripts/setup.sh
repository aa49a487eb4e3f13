# Shared by scripts/run and scripts/test: installs missing Debian packages, once.
# Sourced, not run.
#   ZANDOLO_NO_INSTALL=1   install nothing; build with what is there

# What building and starting the studio needs.
zandolo_packages_studio=(cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins libqt6svg6 libgl-dev libgl1-mesa-dri fonts-dejavu-core
  rapidjson-dev libsimdjson-dev libdragonbox-dev libpng-dev)
# The whole build: the studio, its tests and its benchmarks.
zandolo_packages_build=("${zandolo_packages_studio[@]}" libgtest-dev libgmock-dev libbenchmark-dev)
zandolo_packages_test=(clang-16 libclang-rt-16-dev clang-format-16 xvfb xauth desktop-file-utils xdotool
  appstream man-db groff-base gzip python3 time)

# ensure_packages NAME...: installs the ones not yet installed (non-interactive; sudo unless
# root). Without root and without sudo it prints the one command to run and exits 1.
ensure_packages() {
  if [ "${ZANDOLO_NO_INSTALL:-}" = 1 ]; then
    return 0
  fi
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "Cannot tell which packages are installed without dpkg; install these, then run again with ZANDOLO_NO_INSTALL=1:" >&2
    echo "  $*" >&2
    exit 1
  fi
  local missing=()
  local name
  for name in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$name")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Packages are missing and installing them needs root (ZANDOLO_NO_INSTALL=1 skips this). As root, run:" >&2
      echo "  apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

zandolo_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  echo "$cores"
}
