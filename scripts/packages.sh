# Installs the Debian packages the build and the tests need; quick when all are present.
kymar_packages=(
  build-essential cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-multimedia-dev libboost-dev libxerces-c-dev libusb-1.0-0-dev umockdev libumockdev-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev
  clang-14 libclang-rt-14-dev lld
  python3 python3-olefile libgsf-bin
  qt6-qpa-plugins xvfb xauth poppler-utils
  dbus-bin dbus-daemon python3-dbus
  xdotool xclip openbox python3-pil
)

kymar_install_packages() {
  local missing=()
  for p in "${kymar_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
