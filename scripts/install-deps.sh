#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velkor needs.
# Idempotent: when everything is present it only runs one dpkg query.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git clang
  # sanitizer and libFuzzer runtimes of clang (the fuzz build, fuzz/run.sh)
  libclang-rt-14-dev
  # Qt 5 modules
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev
  qtdeclarative5-dev qtdeclarative5-dev-tools
  qtquickcontrols2-5-dev libqt5svg5-dev
  qtconnectivity5-dev libqt5serialport5-dev
  libqt5charts5-dev libqt5datavisualization5-dev
  qt3d5-dev libqt5webview5-dev
  qttools5-dev qttools5-dev-tools
  libqt5virtualkeyboard5-dev
  # QML modules used by the screens and tests
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-controls2 qml-module-qtquick-templates2
  qml-module-qtquick-dialogs qml-module-qtquick-controls qml-module-qtgraphicaleffects
  qml-module-qtcharts qml-module-qtdatavisualization qml-module-qttest
  qml-module-qt-labs-folderlistmodel qml-module-qt-labs-settings
  qml-module-qtquick-virtualkeyboard qtvirtualkeyboard-plugin qml-module-qtwebview qml-module-qtwebengine
  qml-module-qt3d qml-module-qtquick-scene3d qml-module-qtquick-extras
  # Qt 3D's mesh loader: the 3-D plot items load their OBJ meshes through it
  qt3d-defaultgeometryloader-plugin
  qml-module-qtmultimedia
  # playback of the video plot item: Qt Multimedia's GStreamer media service, the demuxers and
  # decoders it plays through (base: playbin, conversion; good: AVI, MP4, Matroska, JPEG, VP8/9;
  # libav: H.264 and the other FFmpeg codecs of camera videos) and its ALSA sound output (the
  # tests play into ALSA's null device: no sound card needed)
  libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-alsa
  # the map of the cardio edition's expert page (QtLocation with its OpenStreetMap plugin)
  qml-module-qtlocation qml-module-qtpositioning libqt5location5-plugins
  qt5-image-formats-plugins libqt5svg5
  # libraries
  zlib1g-dev libquazip1-qt5-dev libbluetooth-dev
  # linear algebra (header-only) of the magnetometer calibration
  libeigen3-dev
  # test and benchmark tools
  libgtest-dev libbenchmark-dev
  xvfb xauth socat openssl python3 procps
  fonts-dejavu-core
  # NSS database tool: the web view test trusts its test CA through it
  libnss3-tools
  # WebDAV share of the cloud tests (rclone serve webdav) and the archive checks (zip, unzip -t)
  rclone zip unzip
  # connectivity check of the cloud worker (ping)
  iputils-ping
  # FTP server of the FTP client tests (run by /usr/bin/python3 -m pyftpdlib)
  python3-pyftpdlib
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
