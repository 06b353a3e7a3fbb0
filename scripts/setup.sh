#!/usr/bin/env bash
# Installs every package the build, the tests and screenshots need. Safe to run again:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ g++-multilib pkg-config ccache git clang-format
    qemu-user clang libclang-rt-dev
    juce-modules-source catch2 libexpected-dev
    libcurl4-openssl-dev zlib1g-dev libicu-dev
    xvfb xauth x11-apps x11-utils imagemagick iproute2 libxtst-dev
    fonts-noto-cjk fonts-dejavu-core
    python3 python3-fonttools python3-pil
    libglib2.0-dev libxtst-dev dbus-daemon dbus-bin dunst
    valgrind
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
