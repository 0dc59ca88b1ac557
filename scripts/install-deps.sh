#!/usr/bin/env bash
# Installs the Debian 12 packages Lumor builds, tests and runs with; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev
  libpulse-dev                 # the sound server's device names (headers; loaded at run time)
  pulseaudio pulseaudio-utils  # the capture-device tests run a server of their own
  libsystemd-dev               # the session bus client's headers (loaded at run time)
  dbus dbus-daemon dbus-bin playerctl   # the media-player tests run a session bus of their own
  libgl-dev libegl-dev libgl1-mesa-dri
  libturbojpeg0-dev
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libimgui-dev
  nlohmann-json3-dev           # what the host writes as JSON
  libfreetype-dev libfontconfig-dev  # the overlay's text
  fonts-dejavu-core fonts-wqy-zenhei  # fonts with Latin, Greek, Cyrillic and CJK for its tests
  xvfb xauth
  openbox xdotool x11-utils libx11-dev libxfixes-dev libxtst-dev
  ffmpeg
  # the GStreamer element: its build, gst-inspect-1.0 and gst-launch-1.0, and the elements
  # its tests and the README's pipelines use (wavparse, mp4mux, x264enc, avenc_aac,
  # pulsesrc, the X video sinks)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-x
  binutils
  man-db
  parallel   # scripts/parallel-render.sh, which the tests run
  procps util-linux  # pgrep, setsid, setpriv and flock: the farm script and its test
  # scripts/package.sh and its test: the icon's sizes, the .deb, its checks
  librsvg2-bin file fakeroot dpkg-dev lintian appstream desktop-file-utils
)
# 32-bit layout check of the plug-in's records; optional where multilib is unavailable.
optional=(g++-multilib)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing_optional+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" \
    || echo "install-deps: optional ${missing_optional[*]} not installed; the 32-bit layout check is skipped"
fi
