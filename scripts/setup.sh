# Shared by scripts/run and scripts/test: installs missing Debian packages, once.
# Sourced, not run.

zandolo_packages_build=(cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins libqt6svg6 libgl-dev libgl1-mesa-dri fonts-dejavu-core
  rapidjson-dev libsimdjson-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev)
zandolo_packages_test=(clang-16 libclang-rt-16-dev clang-format-16 xvfb xauth desktop-file-utils xdotool
  appstream man-db groff-base gzip python3 time)

# ensure_packages NAME...: installs the ones not yet installed (non-interactive; sudo unless root).
ensure_packages() {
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
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

zandolo_jobs() {
  local cores
  cores=$(nproc 2>/dev/null || echo 2)
  echo "$cores"
}
